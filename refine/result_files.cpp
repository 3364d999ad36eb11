// Result files of a refinement: the writability check, the writing in one step and the
// clearing of stale temporaries.
#include "result_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "model_marks.h"
#include "safe_files.h"

namespace fs = std::filesystem;

namespace refine {
namespace {

// A bare file name has an empty parent, so "." stands in for the current folder; both mkstemp and
// directory_iterator then get a usable folder.
fs::path folder_of(const fs::path& p) {
  return p.parent_path().empty() ? fs::path(".") : p.parent_path();
}

// The six characters mkstemp puts at the end of a temporary's name.
bool is_temporary_suffix(const std::string& s) {
  // Exactly six letters or digits. Other files that share the ".NAME." prefix are rejected, such
  // as ".refine.xy.old".
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

}  // namespace

void check_outputs_writable(const std::vector<fs::path>& paths) {
  std::set<fs::path> tried;
  for (const fs::path& p : paths) {
    struct stat st {};
    // lstat looks at the path itself and does not follow a link. A folder standing at the path is
    // refused before any probe is made.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw RefineError("cannot write " + p.string() + ": " + std::strerror(EISDIR));
    // Each folder is probed only once, but the folder check above still runs for every path.
    if (!tried.insert(folder_of(p)).second) continue;
    // A probe named as the temporaries are, so that a killed check leaves nothing new.
    std::string probe = (folder_of(p) / ("." + p.filename().string() + ".XXXXXX")).string();
    // mkstemp overwrites the XXXXXX in probe's buffer, so the unlink below removes the file that
    // was actually created.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) throw RefineError("cannot write " + p.string() + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
  }
}

void write_outputs(const std::vector<OutputFile>& outputs) {
  std::vector<fs::path> temporaries;
  // Removes the temporaries from index `from` onwards. Those before it have already been renamed
  // into place.
  auto discard = [&](std::size_t from) {
    for (std::size_t i = from; i < temporaries.size(); ++i) ::unlink(temporaries[i].c_str());
  };
  try {
    // Every temporary is written before any rename, so a failure while writing leaves all the old
    // files untouched.
    for (const OutputFile& o : outputs) temporaries.push_back(safefiles::write_temporary(o.path, o.text));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      try {
        safefiles::replace_with(temporaries[i], outputs[i].path);
      } catch (...) {
        // A rename failed at i. The temporaries after i are removed, and the error is passed on to
        // the outer handler.
        discard(i + 1);
        throw;
      }
    }
  } catch (const safefiles::FileError& e) {
    // Only a failure while writing leaves fewer temporaries than outputs; a rename failure was
    // already cleaned up by the inner handler.
    if (temporaries.size() < outputs.size()) discard(0);
    throw RefineError(e.what());
  }
}

void remove_stale_temporaries(const std::vector<fs::path>& paths) {
  for (const fs::path& p : paths) {
    const std::string prefix = "." + p.filename().string() + ".";
    std::error_code ec;
    // An error opening or stepping through the folder ends its scan silently. Clearing stale
    // temporaries does not fail the run.
    for (auto it = fs::directory_iterator(folder_of(p), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
          !is_temporary_suffix(name.substr(prefix.size())))
        continue;
      std::error_code ignored;
      if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
    }
  }
}

std::string make_run_id() {
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // The process id separates two runs started in the same second.
  return std::string(text) + "-" + std::to_string(::getpid());
}

}  // namespace refine
