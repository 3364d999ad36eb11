// Times the instrument mapping of a 5,000-point pattern, term by term and with every
// term at once, with each profile and with none (not a test: bench/run_instrument prints
// the times).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ctime>
#include <string>
#include <vector>

#include "instrument_kernels.h"
#include "instrument_model.h"
#include "memory_policy.h"

namespace {

// The medians of `repeats` timings of one mapping, milliseconds: wall-clock time, and the
// processor time of this thread, which a machine shared with other programs leaves
// steadier (time spent waiting for the core is not counted).
struct Timing {
  double wall, cpu;
};
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}
template <class F>
Timing median_ms(F&& run, int repeats = 21) {
  std::vector<double> wall, cpu;
  for (int r = 0; r < repeats; ++r) {
    const double c0 = thread_ms();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    cpu.push_back(thread_ms() - c0);
    wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  for (auto* t : {&wall, &cpu}) std::nth_element(t->begin(), t->begin() + repeats / 2, t->end());
  return {wall[std::size_t(repeats / 2)], cpu[std::size_t(repeats / 2)]};
}

}  // namespace

int main(int argc, char** argv) {
  // An argument keeps only the cases whose name holds it (after '=': the case of that
  // very name); a second one names the vector
  // unit of the loops (baseline, avx2, avx512; the widest the processor has by default).
  memory_policy::keep_freed_memory();  // as strativa and zerulan-refine do
  const std::string only = argc > 1 ? argv[1] : "";
  const std::string unit = argc > 2 ? argv[2] : "";
  if (!unit.empty()) {
    const instrument::VectorUnit u = unit == "baseline" ? instrument::VectorUnit::baseline
                                     : unit == "avx2"   ? instrument::VectorUnit::avx2
                                     : unit == "avx512" ? instrument::VectorUnit::avx512
                                                        : instrument::VectorUnit::widest;
    if (!instrument::use_vector_unit(u)) {
      std::fprintf(stderr, "instrument_bench: no vector unit %s here\n", unit.c_str());
      return 2;
    }
  }
  // A calculated pattern of 5,000 points from 2θ ≈ 3° to 100° (Cu) with sharp lines
  // every 0.7° on a broad hump, and 5,000 measured angles over the same range.
  const std::size_t n = 5000;
  std::vector<double> s(n), y(n), x(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = 0.035 + (1.0 - 0.035) * double(i) / double(n - 1);
    y[i] = 50 * std::exp(-std::pow((s[i] - 0.3) / 0.2, 2)) + (i % 50 == 0 ? 1000 : 0);
    x[i] = 3 + 97.0 * double(i) / double(n - 1);
  }
  instrument::Settings plain;
  plain.radiation = instrument::doublet("Cu");
  plain.profile.shape = instrument::ProfileShape::pseudo_voigt;
  plain.profile.caglioti = true;
  plain.profile.u = 0.004;
  plain.profile.v = -0.002;
  plain.profile.w = 0.003;
  plain.geometry.displacement = 0.05;
  plain.geometry.zero = 0.01;

  struct Case {
    std::string name;
    instrument::Settings settings;
  };
  std::vector<Case> cases;
  cases.push_back({"doublet, pseudo-Voigt, shifts, overspill", plain});
  Case thick{"+ transparency, mu 50 /cm, thick", plain};
  thick.settings.geometry.mu = 50;
  cases.push_back(thick);
  Case thin{"+ transparency, mu 5 /cm, 0.5 mm", plain};
  thin.settings.geometry.mu = 5;
  thin.settings.geometry.thickness = 0.5;
  cases.push_back(thin);
  Case axial{"+ axial divergence, Soller 2.5 deg", plain};
  axial.settings.geometry.soller_primary = axial.settings.geometry.soller_secondary = 2.5;
  cases.push_back(axial);
  Case all{"every term (mu 5 /cm 0.5 mm, Soller 2.5, variable slit)", thin.settings};
  all.settings.geometry.soller_primary = all.settings.geometry.soller_secondary = 2.5;
  all.settings.geometry.axial_sample_length = 15;
  all.settings.geometry.receiving_length = 12;
  all.settings.geometry.slit = instrument::Slit::variable;
  cases.push_back(all);

  // The same with a Gaussian profile, whose reach is bounded; the pseudo-Voigt's
  // Lorentzian tails reach every calculated piece from every angle.
  const std::size_t voigt_cases = cases.size();
  for (std::size_t k = 0; k < voigt_cases; ++k) {
    Case c = cases[k];
    c.settings.profile.shape = instrument::ProfileShape::gaussian;
    c.name = k == 0 ? "Gaussian: doublet, shifts, overspill" : "Gaussian " + c.name;
    cases.push_back(c);
  }
  // With a width of 0 the profile costs next to nothing: what remains is the placing,
  // the shifts and overspill, and the transparency and axial tails.
  for (const std::size_t k : {voigt_cases, cases.size() - 1}) {
    Case c = cases[k];
    c.settings.profile.caglioti = false;
    c.settings.profile.fwhm = 0;
    c.name = k == voigt_cases ? "width 0: doublet, shifts, overspill" : "width 0: every term";
    cases.push_back(c);
  }

  // A mapping kept for intensity after intensity, as a refinement of the structure maps
  // each model it evaluates: the pseudo-Voigt and the Gaussian with every term.
  const std::size_t kept_from = cases.size();
  for (const std::size_t k : {voigt_cases - 1, 2 * voigt_cases - 1}) {
    Case c = cases[k];
    c.name = "kept, new intensities: " + c.name;
    cases.push_back(c);
  }

  double sink = 0;
  std::size_t index = 0;
  for (const Case& c : cases) {
    if (!only.empty() && only[0] == '=' ? c.name != only.substr(1) : c.name.find(only) == std::string::npos) {
      ++index;
      continue;
    }
    if (index++ >= kept_from) {
      instrument::PatternMapping kept(c.settings, s, x);
      std::vector<double> other(y);
      for (std::size_t i = 0; i < n; ++i) other[i] = y[i] * (1 + 0.1 * std::sin(0.01 * double(i)));
      int call = 0;
      const Timing t = median_ms([&] {
        const auto out = kept(++call % 2 ? y : other);
        sink += out[n / 2];
      });
      std::printf("%-66s %7.2f ms  (processor %7.2f ms)\n", c.name.c_str(), t.wall, t.cpu);
      continue;
    }
    const Timing t = median_ms([&] {
      const auto out = instrument::map_pattern(c.settings, s, y, x);
      sink += out[n / 2];
    });
    std::printf("%-66s %7.2f ms  (processor %7.2f ms)\n", c.name.c_str(), t.wall, t.cpu);
  }
  return sink == std::numeric_limits<double>::infinity();
}
