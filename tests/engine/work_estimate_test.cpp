// The work a model asks for, estimated from its counts, and the warning a run gives when
// that is far beyond any usual model.
#include "work_estimate.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine_main.h"
#include "run_folder.h"

namespace fs = std::filesystem;

namespace {

struct Counts {
  const char* what;
  std::int32_t rods, rod_points, csds_max, states, pattern_points;
  bool lognormal;
  double rod_operations, powder_samples;  // by hand
  bool far;
};

TEST(WorkEstimate, CountsOfTheModel) {
  const Counts cases[] = {
      // 2·3 points, 4 powers of a 2×2 matrix: 8·4 + 4·2 = 40 operations each.
      {"small by hand", 2, 3, 5, 2, 7, false, 2 * 3 * 4 * 40.0, 7 * 1 * 2 * 200.0, false},
      {"one-layer domains need no powers", 2, 3, 1, 2, 7, true, 0, 7 * 13 * 2 * 200.0, false},
      {"negative counts are empty tables", -2, 3, 5, 2, -7, false, 0, 0, false},
      {"the large benchmark model", 18, 13569, 40, 12, 3751, false,
       18 * 13569 * 39 * (144 * 8.0 + 48), 3751 * 18 * 200.0, false},
      {"a million layers per domain", 18, 13569, 1000000, 12, 3751, false,
       18.0 * 13569 * 999999 * (144 * 8.0 + 48), 3751 * 18 * 200.0, true},
      {"ten million pattern points", 18, 849, 40, 1, 10000000, true,
       18 * 849 * 39 * 12.0, 1e7 * 13 * 18 * 200.0, true},
  };
  for (const Counts& c : cases) {
    SCOPED_TRACE(c.what);
    zerulan::GlobalModel m;
    m.NB_RODS = c.rods;
    m.NB_VALUES_RODS = c.rod_points;
    m.CSDS_MAX = c.csds_max;
    m.MAT_SIZE = c.states;
    m.NB_VALUES_POW = c.pattern_points;
    m.DISTRIB_CSD_AB = c.lognormal;
    const zerulan::WorkEstimate w = zerulan::estimate_work(m);
    EXPECT_DOUBLE_EQ(w.rod_operations, c.rod_operations);
    EXPECT_DOUBLE_EQ(w.powder_samples, c.powder_samples);
    EXPECT_EQ(zerulan::far_beyond_normal(w), c.far);
  }
  // The large benchmark model runs in under a second on one core.
  EXPECT_GT(zerulan::large_bench_work().seconds, 0.1);
  EXPECT_LT(zerulan::large_bench_work().seconds, 2);
}

// A run of such a model says so on stderr before it computes; here the model then fails
// at once (a scattering-factor step of 0), so the test does not wait for the work itself.
TEST(WorkEstimate, RunWarnsBeforeComputing) {
  const std::string model =
      RunFolder::slurp(fs::path(SOURCE_DIR) / "tests/engine/data/faulted_small.dat");
  std::istringstream in(model);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.at(2), "0.100  27");        // step and count of the scattering factors
  ASSERT_EQ(lines.at(20), "40");               // CSDS_MAX
  ASSERT_EQ(lines.at(28), "101  0.0  0.005");  // points, start and step along the rods
  lines[2] = "0  27";
  lines[20] = "1000000";
  lines[28] = "100000  0.0  0.00001";
  std::string edited;
  for (const std::string& l : lines) edited += l + "\n";

  RunFolder f;
  f.write("zerulan.dat", edited);
  EXPECT_NE(f.run(), 0);
  const std::string warning = "zerulan: warning: this model needs about ";
  EXPECT_EQ(f.stderr_text.rfind(warning, 0), 0u) << f.stderr_text;
  const auto end = f.stderr_text.find('\n');
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(f.stderr_text.find("times the work of a large model"), std::string::npos);
  EXPECT_EQ(f.stderr_text.find("zerulan: warning", end), std::string::npos);
  EXPECT_NE(f.stderr_text.find("zerulan: ", end + 1), std::string::npos) << f.stderr_text;

  // The unedited model is an ordinary one: no warning.
  RunFolder plain;
  plain.write("zerulan.dat", model);
  ASSERT_EQ(plain.run(), 0) << plain.stderr_text;
  EXPECT_EQ(plain.stderr_text, "");
}

}  // namespace
