// How much work a model asks of the engine, estimated from its counts.
#include "work_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine_main.h"
#include "number_text.h"

namespace zerulan {

namespace {

// Rates of the vectorised kernels on one core, measured with the large benchmark model
// (a powder sample takes about 0.4 ns on AVX-512; narrower vector units take longer).
constexpr double kRodOperationsPerSecond = 2e10;
constexpr double kSecondsPerPowderSample = 1e-9;
constexpr double kPowderSamplesPerRod = 200;
constexpr double kLognormalRadii = 13;

double count(std::int32_t n) { return n > 0 ? double(n) : 0.0; }

WorkEstimate estimate(double rods, double rod_points, double csds_max, double states,
                      double pattern_points, double radii) {
  WorkEstimate w;
  // The same count the rod stage keeps for its timing: Q applied to a vector once per
  // layer beyond the first, 8 operations per complex cell and 4 per state.
  w.rod_operations = rods * rod_points * std::max(csds_max - 1, 0.0) *
                     (states * states * 8.0 + states * 4.0);
  w.powder_samples = pattern_points * radii * rods * kPowderSamplesPerRod;
  w.seconds = w.rod_operations / kRodOperationsPerSecond +
              w.powder_samples * kSecondsPerPowderSample;
  return w;
}

}  // namespace

WorkEstimate estimate_work(const GlobalModel& m) {
  return estimate(count(m.NB_RODS), count(m.NB_VALUES_RODS), count(m.CSDS_MAX),
                  count(m.MAT_SIZE), count(m.NB_VALUES_POW),
                  m.DISTRIB_CSD_AB ? kLognormalRadii : 1.0);
}

WorkEstimate large_bench_work() { return estimate(18, 13569, 40, 12, 3751, 1); }

bool far_beyond_normal(const WorkEstimate& work) {
  return work.seconds > kUnusualWorkFactor * large_bench_work().seconds;
}

std::string describe_work(const WorkEstimate& work) {
  const double times = work.seconds / large_bench_work().seconds;
  double amount = work.seconds;
  const char* unit = "seconds";
  if (amount >= 2 * 86400) {
    amount /= 86400;
    unit = "days";
  } else if (amount >= 2 * 3600) {
    amount /= 3600;
    unit = "hours";
  } else if (amount >= 120) {
    amount /= 60;
    unit = "minutes";
  }
  // Two significant digits: the estimate is no better.
  auto rounded = [](double v) {
    if (!(v >= 1) || !std::isfinite(v)) return numtext::format_shortest(v);
    const double scale = std::pow(10.0, std::floor(std::log10(v)) - 1);
    return numtext::format_fixed(std::round(v / scale) * scale, 0);
  };
  return "about " + rounded(times) + " times the work of a large model (roughly " +
         rounded(amount) + " " + unit + " on one processor core)";
}

}  // namespace zerulan
