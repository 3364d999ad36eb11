// Run sequence of the engine: open the model and the report, read, compute, write.
#include "engine_main.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>

#include "folder_lock.h"
#include "output_files.h"
#include "work_estimate.h"
#include "working_files.h"

namespace zerulan {

double stage_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

GlobalModel::GlobalModel() : own_state_(std::make_unique<RunState>()), state(*own_state_) {}

GlobalModel::GlobalModel(RunState& lent) : state(lent) {}

// No flush per line (it would cost more than some stages): the run flushes at the end of
// each stage, and the buffer also reaches the file when a failure unwinds the run.
void GlobalModel::report_line(const std::string& text) {
  *FICHIER_SORTIE << text << "\r\n";
  if (!*FICHIER_SORTIE) throw ModelError(write_failure("zerulan.res", *FICHIER_SORTIE));
}

void GlobalModel::flush_report() {
  if (FICHIER_SORTIE && !FICHIER_SORTIE->flush())
    throw ModelError(write_failure("zerulan.res", *FICHIER_SORTIE));
}

void GlobalModel::run(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  // Two runs in one folder would both truncate the report and write it at their own
  // positions: a second run stops before it writes anything.
  std::string refusal;
  const std::optional<folderlock::FolderLock> lock = folderlock::try_lock_folder(dir, &refusal);
  if (!lock) throw ModelError(refusal);
  // Temporaries of runs that were killed before renaming their pattern into place; with
  // the lock held none of them can belong to a running calculation.
  remove_stale_temporaries(dir / working_files::kPattern);
  const fs::path input = working_files::model_in(dir);
  std::error_code ec;
  // A folder opens like a file here and only fails on the first read, after the report
  // would have been created.
  if (fs::is_directory(input, ec)) throw ModelError("cannot open zerulan.dat: it is a folder");
  std::ifstream in(input, std::ios::binary);
  if (!in) throw ModelError("cannot open zerulan.dat");
  model_name = input.filename().string();
  std::unique_ptr<FdOutStream> report = open_report(dir / working_files::kReport);
  FICHIER_ENTREE = &in;
  FICHIER_SORTIE = report.get();
  const double t0 = stage_clock();
  READ_LAYERS();
  READ_STACKING();
  READ_RECIP_SPACE();
  READ_POWDER_INPUT();
  // The model is fully read; later stages only write.
  in.close();
  FICHIER_ENTREE = nullptr;
  flush_report();
  // A model asking for far more work than any usual one runs on, but the user hears of it
  // before minutes pass without a word. A small one runs on one thread.
  const WorkEstimate work = estimate_work(*this);
  if (state.warning_out && far_beyond_normal(work))
    std::fprintf(state.warning_out, "zerulan: warning: this model needs %s\n",
                 describe_work(work).c_str());
  struct ForgetEstimate {
    RunState& s;
    ~ForgetEstimate() { s.work_seconds = -1; }
  } forget{state};
  state.work_seconds = work.seconds;
  const double t1 = stage_clock();
  state.times.read = t1 - t0;
  CALC_ROD();
  flush_report();
  const double t2 = stage_clock();
  state.times.rods = t2 - t1;
  // CALC_POWDER closes the report and writes the pattern beside it.
  pattern_path = dir / working_files::kPattern;
  CALC_POWDER();
  state.times.write = stage_clock() - t2 - state.times.powder;
  progress(1.0);
  FICHIER_SORTIE = nullptr;
}

}  // namespace zerulan
