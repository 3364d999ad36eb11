// Project archives: ZIP files (deflate) holding the summary, the fits' calculated patterns
// with their structure models, and the measured pattern, all as plain top-level names;
// building one for saving, and unpacking and checking one before it replaces anything.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "error.h"
#include "fit_history.h"
#include "main_state.h"
#include "project_summary.h"

namespace project {

inline constexpr const char* kSummaryEntry = "summary";
// The folder of the working directory that holds the loaded project's measured pattern
// and summary.
inline constexpr const char* kWorkFolder = "tmpproj";
// No entry of a project comes near this; a larger one is refused rather than unpacked.
inline constexpr std::uint64_t kMaxEntrySize = std::uint64_t{1} << 30;
// Nor does a whole project (the measured pattern and fifteen fits with their models).
inline constexpr std::uint64_t kMaxTotalSize = std::uint64_t{512} << 20;
// A project holds the summary, the measured pattern and at most two files per fit slot;
// an archive with many more entries is not one of ours.
inline constexpr std::uint64_t kMaxEntries = 64;
// The summary is 24 short lines.
inline constexpr std::uint64_t kMaxSummarySize = std::uint64_t{1} << 20;
// Room left on the disk beyond what an archive unpacks.
inline constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{16} << 20;

// Anything that stops a project from being saved or opened; the text says what.
class ProjectError : public failure::Error {
 public:
  using failure::Error::Error;
};

// A name that can only mean a file directly inside a folder: not empty, not "." or
// "..", and without "/", "\", ":" (a drive letter) or control characters.
bool is_plain_entry_name(std::string_view name);

struct ArchiveEntry {
  std::string name;
  std::string bytes;
  std::time_t mtime = 0;
};

// The archive's bytes: the entries in this order, each compressed with deflate.
std::string build_archive(const std::vector<ArchiveEntry>& entries);

// The entries of a project: "summary", then for each occupied slot in slot order its
// pattern file from the save directory and, when the save directory holds one, the
// structure model of the same name with ".dat", and last the measured pattern file
// `raw_data` under the name `exp_filename`. Throws ProjectError when a file cannot be
// read or a name is not a plain file name.
std::vector<ArchiveEntry> project_entries(const MainState& s, const std::string& exp_filename,
                                          const std::filesystem::path& raw_data);

// Writes `bytes` to a new temporary file beside `target` and renames it into place, so
// `target` is either untouched or complete, and a link standing at `target` is replaced,
// never written through. Throws ProjectError.
void write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// Unpacks the entries of the ZIP file `archive` that `wanted` names (every entry when it
// is null) into the existing empty `folder`, and returns their names in archive order.
// Refuses (ProjectError), before writing anything, a file that is not a ZIP archive, one
// of more than kMaxEntries entries, an entry whose name is not a plain file name or
// repeats one, an unpacked entry declaring more than `max_entry_size`, unpacked entries
// declaring more than kMaxTotalSize together or more than the folder's free space (less
// kFreeSpaceMargin); and, while unpacking, an entry that inflates beyond the size it
// declares. Files are created new, never through a link.
std::vector<std::string> unpack_archive(const std::filesystem::path& archive,
                                        const std::filesystem::path& folder,
                                        std::uint64_t max_entry_size = kMaxEntrySize,
                                        const std::set<std::string>* wanted = nullptr);

// Makes `folder` an empty real folder: a link standing at its name is removed (not
// followed) and a folder created; what the folder holds is removed, links inside it as
// links. Throws ProjectError.
void empty_work_folder(const std::filesystem::path& folder);

// A project unpacked into a fresh folder of its own and read in full, ready to replace
// the window's state; the fresh folder is removed with this object.
class OpenedProject {
 public:
  // Unpacks the summary of `archive` into a new folder inside `work_dir`, then only the
  // entries it names (the measured pattern, each listed fit's pattern file and structure
  // model), under the limits of unpack_archive; reads the summary and the measured
  // pattern, and checks that every fit it lists came with its pattern file.
  // Throws ProjectError (the fresh folder is then gone) without touching anything else.
  OpenedProject(const std::filesystem::path& archive, const std::filesystem::path& work_dir,
                std::uint64_t max_entry_size = kMaxEntrySize);
  ~OpenedProject();
  OpenedProject(const OpenedProject&) = delete;
  OpenedProject& operator=(const OpenedProject&) = delete;

  const Summary& summary() const { return summary_; }
  const std::string& exp_filename() const { return exp_filename_; }
  const Dataset& exp_data() const { return exp_data_; }

  // Gives each fit of `fit_slots` (the summary's slots, or emptied slots when it has none)
  // new history files "zerulan" + N + ".tra" (and ".dat" when the archive holds the
  // model) in `save_dir` under the first free counters, and sets their column 5; then
  // empties `work_folder`, moves the measured pattern and the summary into it and
  // removes the fresh folder.
  // Returns the measured pattern's new path. When a fit file cannot be written, the
  // files already placed are removed again, `fit_slots` is unchanged, and ProjectError is
  // thrown before the work folder is touched.
  std::filesystem::path commit(fits::FitMatrix& fit_slots, const std::filesystem::path& save_dir,
                               const std::filesystem::path& work_folder);

 private:
  std::filesystem::path unpacked_;
  Summary summary_;
  std::string exp_filename_;
  Dataset exp_data_;
};

}  // namespace project
