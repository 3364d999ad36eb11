// The files a run writes: checked before the work, written together after it, and the
// temporaries of killed runs cleared away.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace refine {

struct OutputFile {
  std::filesystem::path path;
  std::string text;
};

// Checks, before any work, that each of `paths` can be written as `write_outputs` writes
// it: a file can be created (and is removed again) in each folder, and nothing that cannot
// be replaced by a file (a folder) stands at a path. Throws RefineError with the system's
// reason ("cannot write refine.xy: Is a directory").
void check_outputs_writable(const std::vector<std::filesystem::path>& paths);

// Writes every output to a temporary beside it first, then renames them into place one
// after the other, in the order given, so that the last one is replaced last: a failure
// while writing leaves all old files as they were, and the last file (the report, which
// names the run) is new only when all the others are. Throws RefineError; no temporary is
// left behind.
void write_outputs(const std::vector<OutputFile>& outputs);

// Removes the temporaries that `write_outputs` makes beside each of `paths`
// (".NAME.XXXXXX", regular files only) left by a run that was killed. Call it only while
// holding the folder's lock, as a running refinement's temporaries look the same.
void remove_stale_temporaries(const std::vector<std::filesystem::path>& paths);

// A name for this run, the same in all its files: the UTC time and the process id
// ("2024-05-01T12:34:56Z-4711").
std::string make_run_id();

}  // namespace refine
