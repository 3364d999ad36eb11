// The folder lock: flock on a lock file in the folder, shared within the process.
#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "model_marks.h"

namespace refine {
namespace {

struct Held {
  int fd = -1;
  ~Held() { ::close(fd); }  // closing the last descriptor releases the flock
};

// flock excludes every other open of the file, in this process too, so the locks this
// process holds are kept by folder identity and handed out again.
std::mutex g_mutex;
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Held>> g_held;

}  // namespace

FolderLock lock_folder(const std::filesystem::path& dir, bool lock_file_required) {
  const std::filesystem::path where = dir.empty() ? std::filesystem::path(".") : dir;
  std::error_code ec;
  const std::string shown = where == "." ? std::filesystem::current_path(ec).string() : where.string();
  struct stat st {};
  if (::stat(where.c_str(), &st) != 0)
    throw RefineError("cannot open " + shown + ": " + std::strerror(errno));
  const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};

  const std::lock_guard guard(g_mutex);
  FolderLock lock;
  if (auto existing = g_held[key].lock()) {
    lock.hold_ = std::move(existing);
    return lock;
  }
  const std::filesystem::path file = where / kLockFileName;
  // No link is followed: a lock file planted as a link elsewhere is refused.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Another user's lock file may be read-only to us; flock needs no write access.
  if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    if (!lock_file_required && (why == EACCES || why == EROFS || why == EPERM)) return lock;
    throw RefineError("cannot open " + file.string() + ": " + std::strerror(why));
  }
  auto held = std::make_shared<Held>();
  held->fd = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw RefineError(shown + ": another refinement is running in this folder; nothing "
                                "was written");
    throw RefineError("cannot lock " + file.string() + ": " + std::strerror(errno));
  }
  g_held[key] = held;
  lock.hold_ = std::move(held);
  return lock;
}

}  // namespace refine
