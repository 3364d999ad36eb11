// Writing a whole file safely: into a new temporary file beside it, renamed over it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace filewrite {

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` to `target`, replacing it. The bytes go to a freshly created hidden
// file in the same folder, which is then renamed to `target`; so a failed write leaves
// the old file whole, and a symbolic link standing at `target` is replaced, never
// written through. Throws WriteError naming the file on failure.
void write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace filewrite
