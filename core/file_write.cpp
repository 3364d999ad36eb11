// Writing a whole file through a temporary file renamed into place.
#include "file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& target, const std::string& why) {
  throw WriteError("cannot write " + target.string() + ": " + why);
}

}  // namespace

void write_replacing(const fs::path& target, std::string_view bytes) {
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".part");
  std::error_code ec;
  fs::remove(temp, ec);  // a leftover of an interrupted write, or a link planted there
  // "x": created afresh or not at all, so nothing planted at the temporary name is followed.
  std::FILE* f = std::fopen(temp.c_str(), "wbx");
  if (!f) fail(target, std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int saved_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    fs::remove(temp, ec);
    fail(target, std::strerror(written ? errno : saved_errno));
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    fail(target, ec.message());
  }
}

}  // namespace files
