// The folder lock: flock on a lock file in the folder, shared within the process.
#include "refine_lock.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "folder_lock.h"
#include "model_marks.h"

namespace refine {
namespace {

// flock excludes every other open of the file, in this process too, so the locks this
// process holds are kept by folder identity and handed out again.
struct Held {
  folderlock::FolderLock lock;
};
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
  // The engine's own lock, so a refinement and a calculation exclude each other too.
  std::string why;
  bool busy = false;
  auto taken = folderlock::try_lock_folder(where, &why, &busy);
  if (!taken) {
    if (busy)
      throw RefineError(shown + ": another refinement is running in this folder; nothing "
                                "was written");
    // A folder nothing can be written to cannot have its files mixed up either.
    if (!lock_file_required) return lock;
    throw RefineError(why);
  }
  auto held = std::make_shared<Held>(Held{std::move(*taken)});
  g_held[key] = held;
  lock.hold_ = std::move(held);
  return lock;
}

}  // namespace refine
