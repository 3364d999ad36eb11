// Copies, placements and folder emptying that never follow a link planted by someone else.
#include "safe_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace safefiles {

namespace fs = std::filesystem;

namespace {

std::string reason() { return std::strerror(errno); }

// A new, exclusively created file beside `target`: ".NAME.XXXXXX".
int create_temporary(const fs::path& target, fs::path& created) {
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw FileError("cannot create a file beside " + target.string() + ": " + reason());
  created = fs::path(name.data());
  // mkstemp gives 0600; the copy is an ordinary file of the user's.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

fs::path write_temporary(const fs::path& target, std::string_view bytes) {
  fs::path temp;
  const int fd = create_temporary(target, temp);
  const bool ok = write_all(fd, bytes.data(), bytes.size());
  const std::string why = reason();
  if (::close(fd) != 0 || !ok) {
    ::unlink(temp.c_str());
    throw FileError("cannot write " + target.string() + ": " + why);
  }
  return temp;
}

fs::path copy_to_temporary(const fs::path& from, const fs::path& target) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw FileError("cannot open " + from.string() + ": " + reason());
  fs::path temp;
  int out = -1;
  try {
    out = create_temporary(target, temp);
  } catch (...) {
    ::close(in);
    throw;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t r = ::read(in, buffer.data(), buffer.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!write_all(out, buffer.data(), static_cast<std::size_t>(r))) {
      ok = false;
      break;
    }
  }
  const std::string why = reason();
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    throw FileError("cannot copy " + from.string() + " to " + target.string() + ": " + why);
  }
  return temp;
}

void replace_with(const fs::path& temporary, const fs::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string why = reason();
    ::unlink(temporary.c_str());
    throw FileError("cannot write " + target.string() + ": " + why);
  }
}

bool place_new(const fs::path& temporary, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST) {
    ::unlink(temporary.c_str());
    return false;
  }
  // File systems without the no-replace rename: a hard link fails on an existing name too.
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
      return true;
    }
    if (errno == EEXIST) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  const std::string why = reason();
  ::unlink(temporary.c_str());
  throw FileError("cannot write " + target.string() + ": " + why);
}

void copy_replacing(const fs::path& from, const fs::path& to) {
  replace_with(copy_to_temporary(from, to), to);
}

void empty_folder(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  if (fs::is_symlink(status)) {
    fs::remove(path, ec);
    return;
  }
  if (!fs::is_directory(status)) return;
  std::vector<fs::path> entries;
  for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    std::error_code ignored;
    // remove_all removes a link as a link and never descends through one.
    fs::remove_all(entry, ignored);
  }
}

bool name_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace safefiles
