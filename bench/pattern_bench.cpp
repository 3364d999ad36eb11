// Times loading a 100 000-point XRDML file and the agreement factors of 15 fits of
// 5 000 points each over it, the work a redraw adds (not a test; bench/run_patterns).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "agreement.h"
#include "instrument_data.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::string xrdml(int points) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.5\" status=\"Completed\">\n"
      "<xrdMeasurement measurementType=\"Scan\" status=\"Completed\">\n"
      "<scan appendNumber=\"0\" mode=\"Continuous\" scanAxis=\"Gonio\" status=\"Completed\">\n"
      "<dataPoints>\n<positions axis=\"2Theta\" unit=\"deg\">\n<startPosition>5.0000</startPosition>\n"
      "<endPosition>" + std::to_string(5 + 0.0007 * (points - 1)) + "</endPosition>\n</positions>\n"
      "<commonCountingTime unit=\"seconds\">1.0</commonCountingTime>\n<intensities unit=\"counts\">";
  for (int i = 0; i < points; ++i) {
    const double a = 5 + 0.0007 * i;
    s += std::to_string(static_cast<int>(100 + 5000 * std::exp(-std::pow(std::fmod(a, 10) - 5, 2) * 4)));
    s += i + 1 < points ? ' ' : '<';
  }
  s += "/intensities>\n</dataPoints>\n</scan>\n</xrdMeasurement>\n</xrdMeasurements>\n";
  return s;
}

}  // namespace

int main() {
  const auto path = std::filesystem::temp_directory_path() / "strativa_bench_100k.xrdml";
  std::ofstream(path, std::ios::binary) << xrdml(100000);

  double best_load = 1e9;
  Dataset measured;
  for (int r = 0; r < 5; ++r) {
    const auto t = std::chrono::steady_clock::now();
    const auto file = instrument::read(path);
    auto p = instrument::to_pattern(file, 0);
    best_load = std::min(best_load, ms_since(t));
    if (!p.data) {
      std::fprintf(stderr, "bench: %s\n", p.problem.c_str());
      return 1;
    }
    measured = std::move(*p.data);
  }
  std::filesystem::remove(path);

  std::vector<Dataset> fits(15);
  for (int k = 0; k < 15; ++k)
    for (int i = 0; i < 5000; ++i) {
      const double a = 5 + 70.0 * i / 4999;
      fits[k][0].push_back(a);
      fits[k][1].push_back(1 + k + 50 * std::exp(-std::pow(std::fmod(a, 10) - 5, 2) * 4));
    }
  double best_factors = 1e9;
  for (int r = 0; r < 20; ++r) {
    const auto t = std::chrono::steady_clock::now();
    double sum = 0;
    for (const auto& fit : fits)
      if (const auto f = agreement::compute(measured, fit, 5, 75, r % 2 == 1)) sum += f->rwp;
    best_factors = std::min(best_factors, ms_since(t));
    if (!(sum > 0)) return 1;
  }
  std::printf("load 100 000-point XRDML: %.1f ms (budget 200 ms)\n", best_load);
  std::printf("agreement factors, 15 fits x 5 000 points: %.2f ms (redraw budget 16 ms)\n", best_factors);
  return 0;
}
