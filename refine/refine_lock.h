// One refinement at a time in a folder: an advisory lock that a second run finds taken.
#pragma once

#include <filesystem>
#include <memory>

namespace refine {

// A held folder lock; the lock is released when the last handle to it goes (or the
// process ends). An empty handle holds nothing.
class FolderLock {
 public:
  FolderLock() = default;
  bool held() const { return static_cast<bool>(hold_); }

 private:
  friend FolderLock lock_folder(const std::filesystem::path& dir, bool lock_file_required);
  std::shared_ptr<void> hold_;
};

// The name of the lock file a refinement keeps in every folder it writes to.
inline constexpr const char* kLockFileName = ".zerulan.lock";  // the engine's lock file too

// Takes the lock of `dir` (flock on dir/.zerulan.lock, created when missing and never
// removed, so that every run locks the same file). Throws RefineError ("DIR: another
// refinement is running in this folder") when another process holds it. Within one process
// the lock is shared: a second call for the same folder returns a handle to the same lock.
// When the lock file cannot be created (a folder we may not write) the error says why,
// unless `lock_file_required` is false: then an empty handle comes back, as nothing can be
// written there to be mixed up.
FolderLock lock_folder(const std::filesystem::path& dir, bool lock_file_required = true);

}  // namespace refine
