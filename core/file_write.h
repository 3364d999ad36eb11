// Writing a whole file so that it is either replaced completely or left as it was.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace files {

// A file that could not be written; the text names it and says why.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` to a new hidden file beside `target` and renames it over `target`. A
// symbolic link standing at `target` is replaced, never written through, and a failure
// leaves `target` as it was and no temporary file behind. Throws WriteError.
void write_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace files
