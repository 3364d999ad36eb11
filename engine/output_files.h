// The engine's output files: the report, opened without following a planted link, and
// the pattern, written to a uniquely named temporary in its folder and renamed into place.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace zerulan {

// An output stream on a file descriptor that it owns; errors set the stream's badbit.
class FdOutStream : public std::ostream {
 public:
  explicit FdOutStream(int fd);
  ~FdOutStream() override;
  FdOutStream(const FdOutStream&) = delete;
  FdOutStream& operator=(const FdOutStream&) = delete;
  // Flushes and closes; false when a write or the close failed.
  bool close();
  bool is_open() const;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd);
    ~Buffer() override;
    bool close();
    int fd() const { return fd_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool drain();
    int fd_;
    char data_[1 << 16];
  };
  Buffer buffer_;
};

// Creates or truncates `path` for the report. A symbolic link at `path` is refused (its
// target is never written); the message names the file.
std::unique_ptr<FdOutStream> open_report(const std::filesystem::path& path);

// Writes `text` to a new file with a unique name beside `path` (created exclusively, so no
// link planted there is followed) and renames it to `path`. On failure the temporary is
// removed, the file at `path` is untouched and ModelError says what failed.
void replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zerulan
