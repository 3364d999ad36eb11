// The lock of a working folder, an flock() on a file inside it.
#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace folderlock {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

// Closing the only descriptor of the open file releases the flock().
FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderLock> try_lock_folder(const std::filesystem::path& folder,
                                          std::string* reason, bool* busy) {
  auto refuse = [&](std::string why, bool in_use) -> std::optional<FolderLock> {
    if (reason) *reason = std::move(why);
    if (busy) *busy = in_use;
    return std::nullopt;
  };
  const std::filesystem::path file = folder / kLockFileName;
  const std::string name(kLockFileName);
  // O_NOFOLLOW: a link planted at the name is never followed to create or truncate its
  // target; O_NONBLOCK: a FIFO planted there cannot hold the open up.
  const int fd =
      ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) return refuse("the lock file " + name + " is a symbolic link", false);
    return refuse("cannot open the lock file " + name + ": " + std::strerror(errno), false);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("the lock file " + name + " is not a regular file", false);
  }
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return refuse(std::string(kBusyReason), true);
    return refuse("cannot lock " + name + ": " + std::strerror(error), false);
  }
  return FolderLock(fd, folder);
}

}  // namespace folderlock
