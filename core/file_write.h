// Reading a whole file, and writing one so that it is either replaced completely or left
// as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error.h"

namespace files {

// A file that could not be written; the text names it and says why.
class WriteError : public failure::Error {
 public:
  using failure::Error::Error;
};

// Writes `bytes` to a new hidden file beside `target` and renames it over `target`. A
// symbolic link standing at `target` is replaced, never written through, and a failure
// leaves `target` as it was and no temporary file behind. Throws WriteError.
void write_replacing(const std::filesystem::path& target, std::string_view bytes);

// Why a whole file could not be read: at opening it or while reading, with errno.
struct ReadFailure {
  bool at_open = false;
  int error = 0;
};

// The bytes of `file`; nothing when it cannot be opened or read (`failure` says which).
std::optional<std::string> read_whole_file(const std::filesystem::path& file,
                                           ReadFailure* failure = nullptr);

}  // namespace files
