// Tests of refinements over several patterns of one sample, and of tied scales.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "orientation_table.h"
#include "refine_program.h"
#include "run_folder.h"
#include "refinement.h"
#include "statistics.h"

namespace fs = std::filesystem;

namespace {

const std::string kExample = SOURCE_DIR "/examples/montmorillonite";

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The measured pattern and the marked example model in each of `folders`.
void set_up(const fs::path& dir, std::initializer_list<const char*> folders) {
  fs::copy_file(kExample + "/montmorillonite_Wyoming_RockJock_CuKa.xy", dir / "measured.xy");
  for (const char* f : folders) {
    fs::create_directory(dir / f);
    fs::copy_file(kExample + "/zerulan.dat", dir / f / "zerulan.dat");
  }
}

// The number after "KEY\t" in `text` (from position `from`).
double value_after(const std::string& text, const std::string& key, std::size_t from = 0) {
  const std::size_t at = text.find(key + "\t", from);
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + key.size() + 1));
}

// The data rows of a refine.xy, without the run and the column names.
std::string rows_of(const std::string& xy) {
  const std::size_t run = xy.find('\n');
  return xy.substr(xy.find('\n', run + 1) + 1);
}

}  // namespace

// Two patterns that are copies of one give, at the same values, the one-pattern agreement
// for each and overall; their stacked Jacobian holds every residual twice, so the
// uncertainties shrink by sqrt(2); each pattern gets its own refine.N.xy.
TEST(SeveralPatterns, PoolTheAgreementAndStackTheJacobian) {
  RunFolder f;
  set_up(f.path(), {"a", "b", "c"});
  const std::string common = "--range 15 65 --max-evaluations 1 ";
  const Program one = refine_in(f.path(), common + "measured.xy a");
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string res1 = RunFolder::slurp(f.path() / "refine.res");
  const std::string xy1 = RunFolder::slurp(f.path() / "refine.xy");
  fs::remove(f.path() / "refine.xy");

  const Program two = refine_in(f.path(), common + "--pattern measured.xy b --pattern measured.xy c");
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_FALSE(fs::exists(f.path() / "refine.xy"));
  for (const char* xy : {"refine.1.xy", "refine.2.xy"})
    EXPECT_TRUE(rows_of(RunFolder::slurp(f.path() / xy)) == rows_of(xy1)) << xy;
  const std::string res2 = RunFolder::slurp(f.path() / "refine.res");
  EXPECT_NE(res2.find("Refinement against 2 measured patterns"), std::string::npos) << res2;
  const std::size_t p1 = res2.find("Pattern 1: measured.xy"), p2 = res2.find("Pattern 2: measured.xy");
  const std::size_t all = res2.find("Overall agreement over 2 patterns");
  ASSERT_TRUE(p1 != std::string::npos && p2 != std::string::npos && all != std::string::npos) << res2;
  for (const std::size_t at : {p1, p2, all}) EXPECT_EQ(value_after(res2, "  Rwp", at), value_after(res1, "  Rwp"));
  EXPECT_NE(res2.find("(Rwp/Rexp; 5002 points"), std::string::npos);
  // The parameters' lines: name, start, refined, uncertainty.
  for (const char* name : {"\n  b\t", "\n  radius\t"}) {
    SCOPED_TRACE(name);
    auto sigma = [&](const std::string& res) {
      std::size_t at = res.find(name);
      for (int tab = 0; tab < 3; ++tab) at = res.find('\t', at) + 1;
      return std::stod(res.substr(at));
    };
    EXPECT_NEAR(sigma(res2) * std::sqrt(2.0) / sigma(res1), 1, 2e-3);
  }
  const std::string json = RunFolder::slurp(f.path() / "refine.json");
  EXPECT_NE(json.find("\"patterns\": ["), std::string::npos);
  EXPECT_NE(json.find("{\"component\": \"c/zerulan.dat\", \"pattern\": 2"), std::string::npos) << json;
}

// One name is one parameter in every pattern: bounds that differ are refused, and
// options after a --pattern belong to that pattern.
TEST(SeveralPatterns, RefusesMismatchedParametersAndMisplacedArguments) {
  RunFolder f;
  set_up(f.path(), {"a", "b"});
  std::string model = RunFolder::slurp(f.path() / "b" / "zerulan.dat");
  model.replace(model.find("@1 radius 100 400"), 17, "@1 radius 100 500");
  write_file(f.path() / "b" / "zerulan.dat", model);
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--pattern measured.xy a --pattern measured.xy b", 1,
       "b/zerulan.dat:150: radius has other bounds than at a/zerulan.dat:150"},
      {"measured.xy a --pattern measured.xy b", 2, "give every pattern with --pattern"},
      {"--pattern measured.xy --pattern measured.xy a", 2, "--pattern measured.xy: give at least one model folder"},
      {"--pattern measured.xy a --refine-instrument zero", 2, "--refine-instrument needs --instrument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Program p = refine_in(f.path(), "--max-evaluations 1 " + c.args);
    EXPECT_EQ(p.status, c.status);
    EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
  }
  EXPECT_FALSE(fs::exists(f.path() / "refine.res"));
}

// Residuals of two patterns are two series: the last point of one is no neighbour of the
// first of the next.
TEST(SerialCorrelation, NeighboursStayWithinTheirSeries) {
  const std::vector<std::vector<double>> series{{1, 1, 1}, {-1, -1, -1}};
  EXPECT_DOUBLE_EQ(refine::stats::durbin_watson_series(series), 0.0);
  EXPECT_DOUBLE_EQ(refine::stats::serial_correlation_series(series), 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(refine::stats::durbin_watson(std::vector<double>{1, 1, 1, -1, -1, -1}), 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(refine::stats::serial_correlation(std::vector<double>{1, 1, 1, -1, -1, -1}), 3.0 / 6.0);
}

// Tied components have one scale: two copies of one model tied give each half the scale
// of the model alone, at the same fit; the report and refine.json say which are tied.
TEST(TiedScales, OneScaleForTheGroup) {
  RunFolder f;
  set_up(f.path(), {"a", "b", "c"});
  const std::string common = "--range 15 65 --max-evaluations 1 ";
  ASSERT_EQ(refine_in(f.path(), common + "measured.xy a").status, 0);
  const std::string alone = RunFolder::slurp(f.path() / "refine.res");
  const Program tied = refine_in(f.path(), common + "--tie-scales a,b/ measured.xy a b");
  ASSERT_EQ(tied.status, 0) << tied.err;
  const std::string res = RunFolder::slurp(f.path() / "refine.res");
  const double scale = value_after(alone, "  a/zerulan.dat");
  EXPECT_NEAR(value_after(res, "  a/zerulan.dat") / scale, 0.5, 1e-9) << res;
  EXPECT_NEAR(value_after(res, "  b/zerulan.dat") / scale, 0.5, 1e-9) << res;
  EXPECT_NE(res.find("\tone scale with b/zerulan.dat\n"), std::string::npos) << res;
  EXPECT_NEAR(value_after(res, "  Rwp"), value_after(alone, "  Rwp"), 1e-6);
  // One scale fewer than components in the degrees of freedom.
  EXPECT_NE(res.find("(Rwp/Rexp; 2501 points, 5 parameters"), std::string::npos) << res;
  const std::string json = RunFolder::slurp(f.path() / "refine.json");
  EXPECT_NE(json.find("\"tied_with\": [\"a/zerulan.dat\"]"), std::string::npos) << json;

  struct Case {
    std::string args, message;
  } cases[] = {
      {"--tie-scales a,x measured.xy a b", "--tie-scales: x is not a component folder"},
      {"--tie-scales a measured.xy a b", "needs two folders at least"},
      {"--tie-scales a,a measured.xy a b", "a is named twice"},
      {"--tie-scales a,b --pattern measured.xy a --pattern measured.xy b",
       "names folders of two patterns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Program p = refine_in(f.path(), common + c.args);
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
  }
}

// The starts of a multi-start search: within the bounds, one in each of N - 1 strata per
// parameter, fixed parameters kept, and the same for the same seed.
TEST(Starts, LatinHypercubeDesignIsRepeatable) {
  const std::vector<refine::Parameter> params{
      {"a", 0, 0, 1, false, ""}, {"b", 5, 2, 10, false, ""}, {"c", 3, 0, 9, true, ""}};
  const std::vector<double> start{0.5, 5, 3};
  const auto d = refine::start_design(params, start, 9, 42);
  ASSERT_EQ(d.size(), 9u);
  EXPECT_EQ(d[0], start);
  for (std::size_t i = 0; i < 2; ++i) {
    std::vector<int> strata(8, 0);
    for (std::size_t k = 1; k < d.size(); ++k) {
      const double u = (d[k][i] - params[i].min) / (params[i].max - params[i].min);
      ASSERT_TRUE(u >= 0 && u <= 1);
      ++strata[std::min<std::size_t>(7, static_cast<std::size_t>(u * 8))];
    }
    EXPECT_EQ(strata, std::vector<int>(8, 1)) << params[i].name;
  }
  for (const auto& p : d) EXPECT_EQ(p[2], 3);
  EXPECT_EQ(refine::start_design(params, start, 9, 42), d);
  EXPECT_NE(refine::start_design(params, start, 9, 43), d);
}

// Several starts: each local search shows in the log, the report counts those that found
// the best minimum, and the printed jobs run one start each with the same result.
TEST(Starts, LocalSearchesAreCountedAndFanOutAsJobs) {
  RunFolder f;
  set_up(f.path(), {"a"});
  const std::string args = "--range 15 65 --max-evaluations 12 --starts 3 --seed 5 measured.xy a";
  const Program p = refine_in(f.path(), args);
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string res = RunFolder::slurp(f.path() / "refine.res");
  EXPECT_NE(res.find("Starts: 3 local searches; "), std::string::npos) << res;
  const double third = value_after(res, "  start 3\tbest Rwp");
  EXPECT_GE(third, value_after(res, "\n  Rwp"));
  const std::string log = RunFolder::slurp(f.path() / "refine.log.tsv");
  for (const char* phase : {"\tsearch 1\t", "\tsearch 2\t", "\tsearch 3\t"})
    EXPECT_NE(log.find(phase), std::string::npos) << phase;

  const Program jobs = refine_in(f.path(), "--print-jobs " + args);
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  EXPECT_EQ(std::count(jobs.out.begin(), jobs.out.end(), '\n'), 3);
  const std::size_t line = jobs.out.find("--start-point 2");
  ASSERT_NE(line, std::string::npos) << jobs.out;
  const std::string command = jobs.out.substr(jobs.out.rfind('\n', line) + 1,
                                              jobs.out.find('\n', line) - jobs.out.rfind('\n', line) - 1);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string row = RunFolder::slurp(f.path() / "starts.rows" / "000002.tsv");
  EXPECT_EQ(row.substr(0, 2), "2\t");
  EXPECT_NEAR(std::stod(row.substr(2)), third, 1e-6) << row;
}

// A March-Dollase r marked on the orientation table's count line is a parameter: the
// table is rewritten from it (as the model editor writes it), a texture the table cannot
// give exactly is warned of, and the mark stands nowhere else.
TEST(MarchDollaseMark, RewritesTheOrientationTableFromR) {
  RunFolder f;
  set_up(f.path(), {"a"});
  const fs::path model = f.path() / "a" / "zerulan.dat";
  const std::string plain = RunFolder::slurp(model);
  auto marked_on = [&](int line, const std::string& mark) {
    std::string t = plain;
    std::size_t at = 0;
    for (int l = 1; l < line; ++l) at = t.find('\n', at) + 1;
    t.insert(t.find('\n', at), "  " + mark);
    return t;
  };
  write_file(model, marked_on(133, "@march r 0.3 0.31"));
  const Program p = refine_in(f.path(), "--range 15 65 --max-evaluations 1 measured.xy a");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("refined r 0.31\n"), std::string::npos) << p.out;
  EXPECT_NE(p.err.find("a/zerulan.dat: warning: an orientation function cannot give the texture "
                       "of r = 0.31 exactly"), std::string::npos) << p.err;
  const std::string refined = RunFolder::slurp(f.path() / "a" / "zerulan.refined.dat");
  // The count line and the table's ten lines of values, as the editor writes them.
  auto table = [](const std::string& text) {
    std::size_t from = 0;
    for (int l = 1; l < 133; ++l) from = text.find('\n', from) + 1;
    std::size_t to = from;
    for (int l = 0; l < 11; ++l) to = text.find('\n', to) + 1;
    return text.substr(from, to - from);
  };
  // The count line keeps the mark and gives the refined r as its start.
  EXPECT_EQ(table(refined), table(zerulan::orientation_table_for_r(
                                      marked_on(133, "@march r 0.3 0.31 0.31"), 0.31).text));
  EXPECT_NE(table(refined), table(plain));

  // A start after the bounds is where r starts: a refinement continued from a refined
  // model starts from its texture, not from none.
  write_file(model, marked_on(133, "@march r 0.5 1.5 0.7"));
  const Program from_start = refine_in(f.path(), "--range 15 65 --max-evaluations 1 measured.xy a");
  ASSERT_EQ(from_start.status, 0) << from_start.err;
  EXPECT_NE(from_start.out.find("refined r 0.7\n"), std::string::npos) << from_start.out;

  // The texture changes the pattern: a sweep of r gives two agreements.
  write_file(model, marked_on(133, "@march r 0.5 1"));
  ASSERT_EQ(refine_in(f.path(), "--range 15 65 --sweep r 0.5 1 2 measured.xy a").status, 0);
  const std::string sweep = RunFolder::slurp(f.path() / "sweep.tsv");
  const std::size_t second = sweep.find('\n') + 1;
  EXPECT_NE(sweep.substr(sweep.find('\t')), sweep.substr(second + sweep.substr(second).find('\t')))
      << sweep;

  struct Case {
    int line;
    std::string mark, message;
  } cases[] = {
      {150, "@march r 0.5 1", "a/zerulan.dat:150: the mark \"@march r 0.5 1\" belongs on the line of "
                              "the orientation table's count and step (line 133)"},
      {133, "@march r 0 1", "must read \"@march NAME MIN MAX\" with 0 < MIN < MAX"},
      {133, "@march r 1", "must read \"@march NAME MIN MAX\""},
      {133, "@march r 0.5 1 2", "a/zerulan.dat:133: the start value 2 of r lies outside its "
                                "bounds [0.5, 1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    write_file(model, marked_on(c.line, c.mark));
    const Program bad = refine_in(f.path(), "--max-evaluations 1 measured.xy a");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}
