// File operations for folders the user shares with us: copies made through temporaries of
// our own, history files that never replace an existing one, and emptying a folder
// without ever following a link out of it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "error.h"

namespace safefiles {

// A failed operation; the text names the file and the reason.
class FileError : public failure::Error {
 public:
  using failure::Error::Error;
};

// Copies `from` to a new file with a unique hidden name beside `target`, created
// exclusively (nothing planted there is followed), with the mode of an ordinary new file.
// Returns its path; on failure nothing is left behind.
std::filesystem::path copy_to_temporary(const std::filesystem::path& from,
                                        const std::filesystem::path& target);

// Writes `bytes` the same way.
std::filesystem::path write_temporary(const std::filesystem::path& target, std::string_view bytes);

// Renames `temporary` to `target`, replacing whatever is there (a link there is replaced,
// not followed). On failure the temporary is removed.
void replace_with(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Renames `temporary` to `target` only when nothing of that name exists; false (and the
// temporary removed) when something does. Other failures throw.
bool place_new(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Copies `from` over `to` through a temporary of our own (`to` is never written through a
// link, and stays as it was on failure).
void copy_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes what the folder `path` holds and keeps the folder. When `path` itself is a
// symbolic link, the link is removed and its target left alone; links inside are removed,
// not followed. Nothing happens when `path` does not exist.
void empty_folder(const std::filesystem::path& path);

// True when something (a file, a folder, a link, even a dangling one) has this name.
bool name_taken(const std::filesystem::path& path);

}  // namespace safefiles
