// Times the engine's stages in process on one thread, for each model folder named on the
// command line (not a test: bench/run_engine_stages prints the times). A run in process
// leaves out the start of the program and the machine's noise between processes, so the
// powder kernel's changes show in a few runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_main.h"

namespace {

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = std::getenv("BENCH_RUNS") ? std::max(1, std::atoi(std::getenv("BENCH_RUNS"))) : 25;
  std::printf("%-28s %9s %9s %9s %9s %14s\n", "model (ms, median)", "read", "rods", "powder", "write",
              "ns per sample");
  for (int a = 1; a < argc; ++a) {
    namespace fs = std::filesystem;
    // The runs write their report and pattern; a copy of the model keeps the folder as it was.
    const fs::path dir = fs::temp_directory_path() / ("zerulan_stage_bench_" + std::to_string(a));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    fs::copy_file(fs::path(argv[a]) / "zerulan.dat", dir / "zerulan.dat");
    zerulan::RunState state;
    state.threads = 1;
    std::vector<double> read, rods, powder, write;
    double samples = 0;
    try {
      for (int r = 0; r < repeats; ++r) {
        zerulan::GlobalModel model(state);
        model.run(dir);
        read.push_back(state.times.read * 1e3);
        rods.push_back(state.times.rods * 1e3);
        powder.push_back(state.times.powder * 1e3);
        write.push_back(state.times.write * 1e3);
        samples = state.times.powder_samples;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[a], e.what());
      return 1;
    }
    fs::remove_all(dir, ec);
    const double p = median(powder);
    std::printf("%-28s %9.3f %9.3f %9.3f %9.3f %14.3f\n", fs::path(argv[a]).filename().c_str(),
                median(read), median(rods), p, median(write), samples > 0 ? p * 1e6 / samples : 0.0);
  }
  return 0;
}
