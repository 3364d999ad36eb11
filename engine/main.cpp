// zerulan: one run in the current directory; failures become one stderr line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <utility>

#include "engine_main.h"
#include "number_text.h"
#include "strativa_version.h"
#include "wait_policy.h"

namespace {

constexpr const char* kUsage =
    "Usage: zerulan [-h | --help | -v | --version]\n"
    "\n"
    "Calculates the X-ray powder pattern of a layered structure with stacking faults.\n"
    "Started without arguments, zerulan reads the structure model zerulan.dat (or, when\n"
    "that does not exist, Zerulan.dat) of the current folder and writes the report\n"
    "zerulan.res and the calculated pattern zerulan.tra there.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  ZERULAN_THREADS  number of threads (else OMP_NUM_THREADS, else one per processor,\n"
    "                   or one for a small model; never more than one per processor)\n"
    "  ZERULAN_TIMING   when set and not 0, write the time of each stage on stderr\n"
    "\n"
    "Exit status: 0 after a complete run, 1 when the run failed, 2 for a bad command line.\n";

bool is_help(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}
bool is_version(const char* arg) {
  return std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0;
}

// The answer to a command line with arguments; the calculation itself takes none.
int answer_arguments(int argc, char** argv) {
  if (argc == 2 && is_help(argv[1])) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && is_version(argv[1])) {
    std::printf("zerulan %s\n", kStrativaVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i)
    if (!is_help(argv[i]) && !is_version(argv[i])) {
      std::fprintf(stderr, "zerulan: unknown argument '%s' (see zerulan --help)\n", argv[i]);
      return 2;
    }
  std::fprintf(stderr, "zerulan: one option at most (see zerulan --help)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Threads that wait for work sleep rather than spin: the machine is often busy with other
  // work. A policy in the environment wins.
  zerulan::prefer_passive_waiting(argv);
  // With arguments nothing is read or written: a mistyped option never starts a run
  // that would overwrite the folder's results.
  if (argc > 1) return answer_arguments(argc, argv);
  zerulan::GlobalModel model;
  try {
    // The front end reads progress lines from stdout; nothing else is written there.
    model.state.progress_out = stdout;
    model.state.warning_out = stderr;
    model.run(std::filesystem::current_path());
    if (const char* t = std::getenv("ZERULAN_TIMING"); t && *t && *t != '0') {
      const auto& s = model.state.times;
      const std::pair<const char*, double> rows[] = {
          {"read", s.read}, {"rods", s.rods}, {"powder", s.powder}, {"write", s.write},
          {"rod_flops", s.rod_flops}, {"powder_samples", s.powder_samples},
          {"rods_folded", double(s.rods_folded)}, {"rods_real", double(s.rods_real)},
          {"powder_rods_shared", double(s.powder_rods_shared)}, {"threads", double(s.threads)}};
      for (const auto& [name, value] : rows)
        std::fprintf(stderr, "timing %s %s\n", name, numtext::format_fixed(value, 6).c_str());
    }
    return 0;
  } catch (const zerulan::ModelError& e) {
    if (e.line() > 0)
      std::fprintf(stderr, "zerulan: %s:%d: %s\n", model.model_name.c_str(), static_cast<int>(e.line()), e.what());
    else
      std::fprintf(stderr, "zerulan: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zerulan: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zerulan: %s\n", e.what());
  }
  return 1;
}
