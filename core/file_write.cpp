// Writing a whole file through a temporary file renamed into place.
#include "file_write.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "safe_files.h"

namespace files {

void write_replacing(const std::filesystem::path& target, std::string_view bytes) {
  try {
    safefiles::replace_with(safefiles::write_temporary(target, bytes), target);
  } catch (const safefiles::FileError& e) {
    throw WriteError(e.what());
  }
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file, ReadFailure* failure) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (failure) *failure = {true, errno};
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    if (failure) *failure = {false, errno};
    return std::nullopt;
  }
  return std::move(bytes).str();
}

}  // namespace files
