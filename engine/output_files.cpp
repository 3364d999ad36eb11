// Output files written without following links and without partial results in place.
#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine_main.h"

namespace zerulan {

FdOutStream::Buffer::Buffer(int fd) : fd_(fd) { setp(data_, data_ + sizeof data_); }

FdOutStream::Buffer::~Buffer() { close(); }

bool FdOutStream::Buffer::write_all(const char* p, std::size_t left) {
  bool ok = fd_ >= 0;
  while (ok && left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error would never finish.
      if (error_ == 0) error_ = n < 0 ? errno : EIO;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return ok;
}

bool FdOutStream::Buffer::drain() {
  const bool ok = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(data_, data_ + sizeof data_);
  return ok;
}

FdOutStream::Buffer::int_type FdOutStream::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize FdOutStream::Buffer::xsputn(const char* s, std::streamsize n) {
  // A block as large as the buffer goes to the file from where it is: copying it through
  // the buffer would cost as much as the write and touch every page of the buffer.
  if (n >= static_cast<std::streamsize>(sizeof data_)) {
    if (!drain() || !write_all(s, static_cast<std::size_t>(n))) return 0;
    return n;
  }
  std::streamsize done = 0;
  while (done < n) {
    std::streamsize room = epptr() - pptr();
    if (room == 0) {
      if (!drain()) return done;
      room = epptr() - pptr();
    }
    const std::streamsize take = std::min(room, n - done);
    std::memcpy(pptr(), s + done, static_cast<std::size_t>(take));
    pbump(static_cast<int>(take));
    done += take;
  }
  return done;
}

int FdOutStream::Buffer::sync() { return drain() ? 0 : -1; }

bool FdOutStream::Buffer::close() {
  if (fd_ < 0) return true;
  bool ok = drain();
  if (::close(fd_) != 0) {
    if (error_ == 0) error_ = errno;
    ok = false;
  }
  fd_ = -1;
  return ok;
}

FdOutStream::FdOutStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

FdOutStream::~FdOutStream() { buffer_.close(); }

bool FdOutStream::close() {
  if (!buffer_.close()) setstate(std::ios::badbit);
  return good();
}

bool FdOutStream::is_open() const { return buffer_.fd() >= 0; }

std::string write_failure(std::string_view name, int error) {
  std::string what = std::string(name) + ": write failed";
  if (error != 0) what += std::string(": ") + std::strerror(error);
  return what;
}

std::string write_failure(std::string_view name, const std::ostream& stream) {
  const auto* file = dynamic_cast<const FdOutStream*>(&stream);
  return write_failure(name, file ? file->error() : 0);
}

std::unique_ptr<FdOutStream> open_report(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) throw ModelError(name + " is a symbolic link; it was not written");
    throw ModelError("cannot create " + name + ": " + std::strerror(errno));
  }
  return std::make_unique<FdOutStream>(fd);
}

void replace_file(const std::filesystem::path& path, std::string_view text) {
  const std::string name = path.filename().string();
  std::string pattern = path.string() + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw ModelError("cannot create a temporary file for " + name + ": " + std::strerror(errno));
  // mkstemp gives 0600; the pattern is an ordinary file the user shares like the report.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  FdOutStream out(fd);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  const bool written = out.good() && out.close();
  if (!written) {
    ::unlink(temporary.data());
    throw ModelError(write_failure(name, out.error()));
  }
  if (std::rename(temporary.data(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.data());
    throw ModelError("cannot replace " + name + ": " + why);
  }
}

void remove_stale_temporaries(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::string prefix = path.filename().string() + ".";
  constexpr std::size_t kUniquePart = 6;  // the XXXXXX of mkstemp
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kUniquePart || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (!std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }))
      continue;
    std::error_code status_error;
    if (!fs::is_regular_file(it->symlink_status(status_error)) || status_error) continue;
    std::error_code remove_error;
    fs::remove(it->path(), remove_error);
  }
}

}  // namespace zerulan
