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
  // The errno of the first write or close that failed; 0 when none did.
  int error() const { return buffer_.error(); }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd);
    ~Buffer() override;
    bool close();
    int fd() const { return fd_; }
    int error() const { return error_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool drain();
    bool write_all(const char* p, std::size_t n);
    int fd_;
    int error_ = 0;
    char data_[1 << 16];
  };
  Buffer buffer_;
};

// "NAME: write failed", followed by the system's reason ("No space left on device") when
// `error` is an errno value other than 0, or when `stream` is an FdOutStream that
// recorded one.
std::string write_failure(std::string_view name, int error);
std::string write_failure(std::string_view name, const std::ostream& stream);

// Creates or truncates `path` for the report. A symbolic link at `path` is refused (its
// target is never written); the message names the file.
std::unique_ptr<FdOutStream> open_report(const std::filesystem::path& path);

// Writes `text` to a new file with a unique name beside `path` (created exclusively, so no
// link planted there is followed) and renames it to `path`. On failure the temporary is
// removed, the file at `path` is untouched and ModelError says what failed.
void replace_file(const std::filesystem::path& path, std::string_view text);

// Removes what killed runs left of replace_file's temporaries for `path`: regular files
// beside it named exactly as it names them (the file's name, ".", six letters or digits).
// Links and anything else are left alone; errors are ignored. Only a run holding the
// folder's lock may call it, since another run's temporary looks the same.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace zerulan
