// The lock of a working folder: one calculation at a time writes the files of a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folderlock {

// The lock file inside the working folder. It is left in place after the lock is
// released: removing it would let a process that opened the old file and one that
// creates a new one both believe they hold the lock.
inline constexpr std::string_view kLockFileName = ".zerulan.lock";

class FolderLock;

// Takes the lock of `folder` without waiting. On failure returns nothing, puts one
// sentence into `*reason` (when given) and sets `*busy` (when given) to true when another
// process holds the lock, false when the lock file could not be opened (a read-only
// folder, a link planted at its name, ...). The lock is advisory: it keeps out only
// programs that take it too. Within one process a second lock of the same folder is
// refused as well.
std::optional<FolderLock> try_lock_folder(const std::filesystem::path& folder,
                                          std::string* reason = nullptr, bool* busy = nullptr);

// An exclusive flock() on the lock file of a folder, held until this object is destroyed
// (or the process ends, however it ends, so a killed run never leaves the folder busy).
// Movable, not copyable.
class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  friend std::optional<FolderLock> try_lock_folder(const std::filesystem::path&, std::string*,
                                                   bool*);
  FolderLock(int fd, std::filesystem::path folder) : fd_(fd), folder_(std::move(folder)) {}
  int fd_ = -1;
  std::filesystem::path folder_;
};

// The sentence try_lock_folder gives for a folder in use.
inline constexpr std::string_view kBusyReason =
    "the folder is busy: another calculation is running in it";

}  // namespace folderlock
