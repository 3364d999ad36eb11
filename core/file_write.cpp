// Writing a whole file through a temporary file renamed into place.
#include "file_write.h"

#include "safe_files.h"

namespace files {

void write_replacing(const std::filesystem::path& target, std::string_view bytes) {
  try {
    safefiles::replace_with(safefiles::write_temporary(target, bytes), target);
  } catch (const safefiles::FileError& e) {
    throw WriteError(e.what());
  }
}

}  // namespace files
