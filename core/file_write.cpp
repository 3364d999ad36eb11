// Writing a whole file through a temporary beside it.
#include "file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace filewrite {

namespace fs = std::filesystem;

void write_file_replacing(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto fail = [&](const std::string& what) {
    return WriteError("cannot write " + target.string() + ": " + what);
  };
  std::random_device seed;
  fs::path temp;
  int fd = -1;
  // O_EXCL with O_NOFOLLOW: the temporary is a new file of ours, whatever lies there.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + "." + std::to_string(seed()) + ".part");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throw fail(std::strerror(errno));
  }
  if (fd < 0) throw fail("no temporary name is free");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      throw fail(why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw fail(why);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw fail(why);
  }
}

}  // namespace filewrite
