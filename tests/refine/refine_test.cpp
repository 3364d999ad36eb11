// Refinement: the engine as a call against zerulan runs, marks and their refusals, the
// linear fit and agreement factors, and the zerulan-refine program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine_call.h"
#include "engine_main.h"
#include "refine_lock.h"
#include "instrument_file.h"
#include "instrument_parameters.h"
#include "linear_fit.h"
#include "measured_pattern.h"
#include "model_marks.h"
#include "number_text.h"
#include "refinement.h"
#include "refine_program.h"
#include "run_folder.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string slurp_file(const fs::path& p) { return RunFolder::slurp(p); }
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Appends `extra` to 1-based line `line` of `text`.
std::string append_to_line(const std::string& text, int line, const std::string& extra) {
  std::size_t pos = 0;
  for (int l = 1; l < line; ++l) pos = text.find('\n', pos) + 1;
  std::size_t end = text.find('\n', pos);
  if (end > pos && text[end - 1] == '\r') --end;
  return text.substr(0, end) + extra + text.substr(end);
}

// The text without its marks: each line cut before its first "@" followed by a digit.
std::string without_marks(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      if (line[i] == '@' && line[i + 1] >= '0' && line[i + 1] <= '9') {
        std::size_t e = i;
        while (e > 0 && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
        line.erase(e);
        break;
      }
    out += line + "\n";
  }
  return out;
}

// The lines of a refine.xy text that are not comments ("#").
std::vector<std::string> data_rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  return rows;
}

const std::string kMontmorillonite = SOURCE_DIR "/examples/montmorillonite/zerulan.dat";
const std::string kMeasured =
    SOURCE_DIR "/examples/montmorillonite/montmorillonite_Wyoming_RockJock_CuKa.xy";

}  // namespace

// Every example and bench model, with marks on its cell line, runs in zerulan to the same
// bytes as without marks, and the in-memory call gives those bytes too.
TEST(EngineCall, MatchesZerulanRunsWithAndWithoutMarks) {
  const char* models[] = {"/examples/montmorillonite/zerulan.dat",
                          "/examples/turbostratic_Mn/zerulan.dat",
                          "/tests/engine/data/bench_faulted6.dat",
                          "/tests/engine/data/bench_ordered_00.dat",
                          "/tests/engine/data/faulted4_small.dat",
                          "/tests/engine/data/faulted_small.dat"};
  zerulan::EngineCall call(2);
  for (const char* m : models) {
    SCOPED_TRACE(m);
    const std::string plain = without_marks(slurp_file(std::string(SOURCE_DIR) + m));
    const std::string marked = append_to_line(plain, 2, "  @2 b 0 100  @1 = b / 2 + 0 * b");
    RunFolder a, b;
    write_file(a.path() / "zerulan.dat", plain);
    write_file(b.path() / "zerulan.dat", marked);
    ASSERT_EQ(a.run(), 0) << a.stderr_text;
    ASSERT_EQ(b.run(), 0) << b.stderr_text;
    const std::string tra = slurp_file(a.path() / "zerulan.tra");
    EXPECT_EQ(slurp_file(b.path() / "zerulan.tra"), tra);
    EXPECT_EQ(slurp_file(b.path() / "zerulan.res"), slurp_file(a.path() / "zerulan.res"));

    const zerulan::CalculatedPattern p = call.compute(plain);
    EXPECT_EQ(p.pattern_text, tra);
    EXPECT_EQ(call.last_report(), slurp_file(a.path() / "zerulan.res"));
    // A second call on the same threads gives the same numbers.
    EXPECT_EQ(call.compute(plain).intensity, p.intensity);

    // Marks parse, and the start values put back in place calculate the same pattern.
    refine::MarkSet set({refine::MarkedFile::parse(
        append_to_line(plain, 2, "  @1 a 0 100  @2 b 0 100"), "zerulan.dat")});
    ASSERT_EQ(set.parameters().size(), 2u);
    std::vector<double> start{set.parameters()[0].start, set.parameters()[1].start};
    EXPECT_EQ(call.compute(set.render(start)[0]).pattern_text, tra);
  }
}

// A model far heavier than any usual one is refused before its first calculation when
// refining; the same call without the refusal goes on to read it (and here fails at once on
// its scattering-factor step of 0, so the test never waits for the work).
TEST(EngineCall, RefinementRefusesUnusuallyHeavyModels) {
  std::istringstream in(slurp_file(std::string(SOURCE_DIR) + "/tests/engine/data/faulted_small.dat"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.at(2), "0.100  27");
  ASSERT_EQ(lines.at(20), "40");
  ASSERT_EQ(lines.at(28), "101  0.0  0.005");
  lines[2] = "0  27";
  lines[20] = "1000000";
  lines[28] = "100000  0.0  0.00001";
  std::string heavy;
  for (const std::string& l : lines) heavy += l + "\n";

  zerulan::EngineCall call(1);
  call.refuse_unusual_work(true);
  try {
    call.compute(heavy);
    ADD_FAILURE() << "no refusal";
  } catch (const zerulan::ModelError& e) {
    EXPECT_NE(std::string(e.what()).find("--allow-long-models"), std::string::npos) << e.what();
  }
  call.refuse_unusual_work(false);
  try {
    call.compute(heavy);
    ADD_FAILURE() << "the step of 0 was accepted";
  } catch (const zerulan::ModelError& e) {
    EXPECT_EQ(std::string(e.what()).find("--allow-long-models"), std::string::npos) << e.what();
  }
}

TEST(Marks, ValuesGoIntoTheirFieldsAndExpressionsFollow) {
  const std::string text = "1\n5.0  9.000  90.00  ! cell  @2 b 8.9 9.1  @1 = b/sqrt(3)\n";
  // Only the first lines matter here; the rest of a real model follows.
  const std::string model = without_marks(slurp_file(kMontmorillonite));
  std::string t = append_to_line(model, 2, "  @2 b 8.9 9.1  @1 = b/2");
  t = append_to_line(t, 150, " @1 radius 100 400");
  refine::MarkSet set({refine::MarkedFile::parse(t, "m/zerulan.dat")});
  ASSERT_EQ(set.parameters().size(), 2u);
  EXPECT_EQ(set.parameters()[0].name, "b");
  EXPECT_EQ(set.parameters()[0].start, 8.99);
  EXPECT_EQ(set.parameters()[1].start, 200.0);
  const std::string out = set.render({9.0, 250.5})[0];
  std::istringstream lines(out);
  std::string l1, l2;
  std::getline(lines, l1);
  std::getline(lines, l2);
  EXPECT_EQ(l2.substr(0, l2.find("  a =")), "4.5  9  90.00 ");
  EXPECT_NE(out.find("250.5  0.5   mean domain radius"), std::string::npos);
  EXPECT_NE(out.find("@2 b 8.9 9.1  @1 = b/2"), std::string::npos);  // marks stay
  (void)text;
}

// Each misplaced or malformed mark is refused with the file and line named.
TEST(Marks, BadMarksAreRefusedWithFileAndLine) {
  const std::string model = without_marks(slurp_file(kMontmorillonite));
  struct Case {
    int line;
    std::string mark;
    std::string message;
  } cases[] = {
      {8, " @1 f 0 20", "m.dat:8: marks cannot stand on a line of a value list"},
      {2, " @4 b 0 10", "m.dat:2: the mark \"@4 b 0 10\" names field 4, but the engine reads 3"},
      {2, " @1 = q * 2", "m.dat:2: unknown name \"q\""},
      {2, " @2 b 9.1 8.9", "m.dat:2: the mark \"@2 b 9.1 8.9\" has MIN >= MAX"},
      {2, " @2 b 9.5 10", "m.dat:2: the start value 8.99 of b lies outside its bounds"},
      {2, " @1 u = v + 1 @3 v = u * 2", "the expression of u depends on itself"},
      {1, " @1 n 0 2", "m.dat:1: marks cannot stand on this line: the engine reads all of it"},
      {9, " @1 f 0 20", "m.dat:9: marks cannot stand on a line of a value list"},
      {5, " @1 n 0 3", "m.dat:5: marks cannot stand on this line"},
      {97, " @1 h 0 2", "m.dat:97: the mark \"@1 h 0 2\" names field 1, a whole number"},
      {2, " @2 b 8.9", "must read \"@N NAME MIN MAX\""},
      {2, " @2 1b 8.9 9.1", "needs a name"},
      {2, " @2 b 8.9 9.1 @2 = 3", "field 2 is marked twice"},
      {2, " @2 b -1 10", "allows negative values, but field 2 takes no sign"},
      {2, " @1 = sqrt(", "bad expression"},
      // An expression computes one value and changes none: no assignment, no list, no
      // text hidden behind a control character.
      {2, " @2 b 8.9 9.1 @1 = (b=1000)*0+b/sqrt(3)",
       "m.dat:2: the expression \"(b=1000)*0+b/sqrt(3)\" assigns a value"},
      {2, " @2 b 8.9 9.1 @1 = b += 1", "m.dat:2: the expression \"b += 1\" assigns a value"},
      {2, " @2 b 8.9 9.1 @1 = b == 9 ? 4 : (b = 2)", "assigns a value"},
      {2, " @2 b 8.9 9.1 @1 = b, 3", "m.dat:2: the expression \"b, 3\" is a list"},
      {2, " @2 b 8.9 9.1 @1 = (b, 3)", "m.dat:2: bad expression \"(b, 3)\""},
      {2, " @2 b 8.9 9.1 @1 = b/2\0+1"s,
       "m.dat:2: the expression \"b/2?+1\" holds a control character"},
      {2, " @2 b 8.9 9.1 @1 = b/2\x1b+1", "holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    try {
      refine::MarkSet set({refine::MarkedFile::parse(append_to_line(model, c.line, c.mark), "m.dat")});
      ADD_FAILURE() << "accepted";
    } catch (const refine::RefineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A long expression is quoted in part, and comparisons and function arguments are no
  // assignment or list.
  try {
    refine::MarkedFile::parse(append_to_line(model, 2, " @2 b 8.9 9.1 @1 = b, " + std::string(500, 'x')),
                              "m.dat");
    ADD_FAILURE() << "accepted";
  } catch (const refine::RefineError& e) {
    const std::string what = e.what();
    EXPECT_LT(what.size(), 200u) << what;
    EXPECT_NE(what.find("m.dat:2: the expression \"b, xxx"), std::string::npos) << what;
  }
  for (const char* good : {" @2 b 8.9 9.1 @1 = b <= 9 && b >= 8.9 && b != 8.95 ? b/2 : min(b, 9)/2",
                           " @2 b 8.9 9.1 @1 = max(b, 8.99, 1)/\t2"}) {
    SCOPED_TRACE(good);
    refine::MarkSet set({refine::MarkedFile::parse(append_to_line(model, 2, good), "m.dat")});
    EXPECT_NE(set.render({8.99})[0].find("4.495  8.99"), std::string::npos);
  }
  // A mark standing where the reader expects its second number.
  std::string early = model;
  early.replace(early.find("2.00000   0.25000"), 17, "2.00000   @1 s 0 9");
  try {
    refine::MarkedFile::parse(early, "m.dat");
    ADD_FAILURE() << "accepted";
  } catch (const refine::RefineError& e) {
    EXPECT_NE(std::string(e.what()).find("m.dat:154: the mark \"@1 s 0 9"),
              std::string::npos) << e.what();
  }
  // One name over two files is one parameter, and must start at one value.
  const std::string a = append_to_line(model, 2, " @2 b 8.9 9.1");
  const std::string b = append_to_line(without_marks(slurp_file(kMontmorillonite)), 2, " @2 b 8.9 9.1");
  EXPECT_EQ(refine::MarkSet({refine::MarkedFile::parse(a, "a"), refine::MarkedFile::parse(b, "b")})
                .parameters()
                .size(),
            1u);
  std::string c = a;
  c.replace(c.find("8.99000"), 7, "8.98000");
  EXPECT_THROW(refine::MarkSet({refine::MarkedFile::parse(a, "a"), refine::MarkedFile::parse(c, "c")}),
               refine::RefineError);
}

TEST(LinearFit, AgreementFactorsByHand) {
  // y = {1, 4}, c = {2, 4}: w = {1, 1/4}; Rp = 1/5, Rwp = sqrt(1 / (1 + 4)), GoF = sqrt(1 / 2).
  linfit::Result r;
  linfit::agreement({1, 4, 100}, {2, 4, 0}, {1, 1, 0}, 0, r);
  EXPECT_DOUBLE_EQ(r.rp, 0.2);
  EXPECT_DOUBLE_EQ(r.rwp, std::sqrt(0.2));
  EXPECT_DOUBLE_EQ(r.gof, std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(r.chi2, 1.0);
}

TEST(LinearFit, RecoversScalesAndBackgroundAndKeepsScalesNonNegative) {
  std::vector<double> x, c1, c2;
  for (int i = 0; i <= 200; ++i) {
    const double t = 10 + 0.1 * i;
    x.push_back(t);
    c1.push_back(1000 * std::exp(-(t - 15) * (t - 15)));
    c2.push_back(500 * std::exp(-(t - 25) * (t - 25) / 4));
  }
  std::vector<char> use(x.size(), 1);
  std::vector<double> y(x.size());
  // Background 40 + 3 (x - 20) / 10 is 40 + 3 t on the fitted axis t in [-1, 1].
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = 3 * c1[i] + 0.5 * c2[i] + 40 + 0.3 * (x[i] - 20);
  linfit::Result r = linfit::fit(x, y, use, {c1, c2}, 1, 0);
  EXPECT_NEAR(r.scales[0], 3, 1e-9);
  EXPECT_NEAR(r.scales[1], 0.5, 1e-9);
  EXPECT_NEAR(r.background[0], 40, 1e-7);
  EXPECT_NEAR(r.background[1], 3, 1e-7);
  EXPECT_NEAR(r.rwp, 0, 1e-9);
  // A component the data want negative stays at 0, and the rest is the best fit left.
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = 3 * c1[i] - 0.5 * c2[i] + 40;
  r = linfit::fit(x, y, use, {c1, c2}, 0, 0);
  EXPECT_EQ(r.scales[1], 0.0);
  linfit::Result alone = linfit::fit(x, y, use, {c1}, 0, 0);
  EXPECT_NEAR(r.chi2, alone.chi2, 1e-9 * alone.chi2);
}

// ----- the program ---------------------------------------------------------------------

namespace {

// The hidden temporaries our writes leave in `dir` when a run is killed.
std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".refine.", 0) == 0 || n.rfind(".zerulan.refined.dat.", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A folder with the measured pattern and the montmorillonite model marked in m/.
void set_up(const fs::path& dir, const std::string& model) {
  fs::copy_file(kMeasured, dir / "measured.xy");
  fs::create_directory(dir / "m");
  write_file(dir / "m" / "zerulan.dat", model);
}

std::string marked_model(double b, double radius) {
  std::string t = without_marks(slurp_file(kMontmorillonite));
  t.replace(t.find("5.19038  8.99000"), 16, "5.19038  " + std::to_string(b));
  t.replace(t.find("200.0  0.5"), 5, std::to_string(radius));
  t = append_to_line(t, 2, "  @2 b 8.9 9.1  @1 = b/sqrt(3)");
  return append_to_line(t, 150, "  @1 radius 100 400");
}

}  // namespace

TEST(RefineProgram, BadArgumentsAndMarksWriteNothing) {
  RunFolder f;
  set_up(f.path(), marked_model(8.99, 200));
  const std::string model = slurp_file(f.path() / "m" / "zerulan.dat");
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"measured.xy", 2, "give a measured pattern and at least one model folder"},
      {"--range 30 20 measured.xy m", 2, "--range: FROM must be below TO"},
      {"--background x measured.xy m", 2, "--background: \"x\" is not a whole number"},
      {"--frobnicate measured.xy m", 2, "unknown option '--frobnicate'"},
      {"--print-jobs measured.xy m", 2, "need --sweep"},
      {"--sweep radius 1 2 3 --check-script c.sh measured.xy m", 2,
       "--check-script needs --print-jobs"},
      {"missing.xy m", 1, "missing.xy: cannot be opened"},
      {"measured.xy nowhere", 1, "nowhere: is not a folder"},
      {"--sweep c 1 2 3 measured.xy m", 1, "no marked parameter is called \"c\""},
      {"-x measured.xy m", 2, "unknown option '-x'"},
      {"-v measured.xy m", 2, "-v stands alone"},
      {"--range 1 2 --help", 2, "--help stands alone"},
      {"'--bad\nline' measured.xy m", 2, "unknown option '--bad?line'"},
      {"measured.xy 'no\nwhere'", 1, "no?where: is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Program p = refine_in(f.path(), c.args);
    EXPECT_EQ(p.status, c.status);
    EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1);
  }
  // The short forms answer like the long ones.
  for (const auto& [args, start] : {std::pair{"-v", "zerulan-refine "}, {"--version", "zerulan-refine "},
                                    {"-h", "Usage: zerulan-refine"}, {"--help", "Usage: zerulan-refine"}}) {
    SCOPED_TRACE(args);
    const Program p = refine_in(f.path(), args);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out.rfind(start, 0), 0u) << p.out;
    EXPECT_EQ(p.err, "");
  }
  write_file(f.path() / "m" / "zerulan.dat", append_to_line(model, 8, " @1 f 0 20"));
  const Program p = refine_in(f.path(), "measured.xy m");
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.err.find("m/zerulan.dat:8: marks cannot stand"), std::string::npos) << p.err;
  for (const char* name : {"refine.res", "refine.xy", "sweep.tsv", "m/zerulan.refined.dat"})
    EXPECT_FALSE(fs::exists(f.path() / name)) << name;
}

// From a perturbed start the refinement comes back to the fit of the hand-tuned values.
TEST(RefineProgram, RefinesFromAPerturbedStartAndKeepsTheModel) {
  RunFolder tuned, f;
  set_up(tuned.path(), marked_model(8.99, 200));
  ASSERT_EQ(refine_in(tuned.path(), "--range 15 65 --max-evaluations 1 measured.xy m").status, 0);
  const std::string res = slurp_file(tuned.path() / "refine.res");
  const double tuned_rwp = std::stod(res.substr(res.find("Rwp\t") + 4));

  set_up(f.path(), marked_model(8.95, 140));
  const std::string before = slurp_file(f.path() / "m" / "zerulan.dat");
  const Program p = refine_in(f.path(), "--range 15 65 measured.xy m");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("progress 1.000 rwp "), std::string::npos);
  EXPECT_EQ(slurp_file(f.path() / "m" / "zerulan.dat"), before);
  const std::string refined = slurp_file(f.path() / "m" / "zerulan.refined.dat");
  EXPECT_NE(refined.find("@2 b 8.9 9.1  @1 = b/sqrt(3)"), std::string::npos);
  const std::string out = slurp_file(f.path() / "refine.res");
  const double rwp = std::stod(out.substr(out.find("Rwp\t") + 4));
  EXPECT_LT(rwp, tuned_rwp + 0.005) << out;
  // refine.xy: 2-theta, measured, total, the component, background, difference.
  const std::vector<std::string> xy = data_rows(slurp_file(f.path() / "refine.xy"));
  ASSERT_FALSE(xy.empty());
  EXPECT_EQ(std::count(xy[0].begin(), xy[0].end(), '\t'), 5);

  // The refined model calculates what the refinement saw: a run with only the scale and
  // background left to fit gives the same Rwp.
  fs::rename(f.path() / "m" / "zerulan.refined.dat", f.path() / "m" / "zerulan.dat");
  ASSERT_EQ(refine_in(f.path(), "--range 15 65 --max-evaluations 1 measured.xy m").status, 0);
  const std::string again = slurp_file(f.path() / "refine.res");
  EXPECT_NEAR(std::stod(again.substr(again.find("Rwp\t") + 4)), rwp, 1e-6);
}

// What refine.res reports is what zerulan.refined.dat holds: every parameter's refined
// value stands in its marked fields, and the computed fields follow from those values. An
// expression that would set a parameter behind the report's back is refused first.
TEST(RefineProgram, RefinedModelHoldsTheReportedValues) {
  RunFolder f;
  std::string model = marked_model(8.95, 140);
  model.replace(model.find("@1 = b/sqrt(3)"), 14, "@1 = (radius=1000)*0+b/sqrt(3)");
  set_up(f.path(), model);
  const Program refused = refine_in(f.path(), "--range 15 65 --max-evaluations 5 measured.xy m");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("m/zerulan.dat:2: the expression \"(radius=1000)*0+b/sqrt(3)\" "
                             "assigns a value"),
            std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(f.path() / "m" / "zerulan.refined.dat"));

  model = append_to_line(marked_model(8.95, 140), 150, "  @2 = radius / 400");
  write_file(f.path() / "m" / "zerulan.dat", model);
  const Program p = refine_in(f.path(), "--range 15 65 --max-evaluations 15 measured.xy m");
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string res = slurp_file(f.path() / "refine.res");
  const std::string refined = slurp_file(f.path() / "m" / "zerulan.refined.dat");
  refine::MarkSet set({refine::MarkedFile::parse(refined, "m/zerulan.refined.dat")});
  std::vector<double> reported;
  for (const refine::Parameter& par : set.parameters()) {
    SCOPED_TRACE(par.name);
    const std::size_t at = res.find("\n  " + par.name + "\t");
    ASSERT_NE(at, std::string::npos) << res;
    std::istringstream row(res.substr(at + 1));
    std::string name, start, value;
    row >> name >> start >> value;
    EXPECT_EQ(refine::MarkedFile::number_text(par.start), value);
    reported.push_back(std::stod(value));
  }
  EXPECT_NE(reported[0], 8.95);  // the refinement moved the values
  EXPECT_EQ(set.render(reported)[0], refined);
}

// The files of a run are replaced together, the report last: a write that fails (a full
// disk, here a file size limit) or a kill while writing leaves every old file as it was,
// the refined values are on stdout first, and the next run clears the temporaries a
// killed one left. A report and its pattern name the same run.
TEST(RefineProgram, OutputsOfARunAreReplacedTogether) {
  RunFolder f;
  set_up(f.path(), marked_model(8.95, 140));
  const char* outputs[] = {"refine.res", "refine.xy", "m/zerulan.refined.dat"};
  for (const char* o : outputs) write_file(f.path() / o, "old\n");
  const std::string args = "--range 15 65 --max-evaluations 5 measured.xy m";
  // refine.xy is about 190 kB, the others below 10 kB; the limit lies between.
  const Program full = refine_in(f.path(), args, "ulimit -f 100; trap '' XFSZ;");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot write refine.xy: File too large"), std::string::npos) << full.err;
  EXPECT_NE(full.out.find("\nrefined b 8.9"), std::string::npos) << full.out;
  EXPECT_NE(full.out.find("\nrefined radius "), std::string::npos) << full.out;
  for (const char* o : outputs) EXPECT_EQ(slurp_file(f.path() / o), "old\n") << o;
  EXPECT_TRUE(temporaries_in(f.path()).empty());
  EXPECT_TRUE(temporaries_in(f.path() / "m").empty());

  const Program killed = refine_in(f.path(), args, "ulimit -f 100;");
  EXPECT_NE(killed.status, 0);
  for (const char* o : outputs) EXPECT_EQ(slurp_file(f.path() / o), "old\n") << o;
  EXPECT_FALSE(temporaries_in(f.path()).empty());
  // Names of the temporaries' form that are no regular file, or not quite the form, stay.
  fs::create_directory(f.path() / ".refine.res.ABC123");
  fs::create_symlink("measured.xy", f.path() / ".refine.xy.abc123");
  write_file(f.path() / ".refine.xy.notours", "x");

  const Program p = refine_in(f.path(), args);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(temporaries_in(f.path()),
            (std::vector<std::string>{".refine.res.ABC123", ".refine.xy.abc123", ".refine.xy.notours"}));
  EXPECT_TRUE(temporaries_in(f.path() / "m").empty());
  const std::string res = slurp_file(f.path() / "refine.res");
  const std::string xy = slurp_file(f.path() / "refine.xy");
  const std::size_t at = res.find("\nRun ");
  ASSERT_NE(at, std::string::npos) << res;
  const std::string run = res.substr(at + 5, res.find(';', at) - at - 5);
  EXPECT_EQ(xy.substr(0, xy.find('\n')), "# run " + run);
  EXPECT_NE(res.find("written with this report: m/zerulan.refined.dat refine.xy refine.log.tsv refine.json\n"),
            std::string::npos) << res;
  EXPECT_NE(slurp_file(f.path() / "m" / "zerulan.refined.dat"), "old\n");
}

// Every output is checked before the first evaluation, so a folder that cannot take the
// results fails at once, with the system's reason, writing nothing.
TEST(RefineProgram, OutputsAreCheckedBeforeTheWork) {
  struct Case {
    std::string args, blocked, message;
  } cases[] = {
      {"--range 15 65 measured.xy m", "refine.xy", "cannot write refine.xy: Is a directory"},
      {"--range 15 65 measured.xy m", "m/zerulan.refined.dat",
       "cannot write m/zerulan.refined.dat: Is a directory"},
      {"--range 15 65 --sweep radius 150 250 3 measured.xy m", "sweep.tsv",
       "cannot write sweep.tsv: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    RunFolder f;
    set_up(f.path(), marked_model(8.99, 200));
    fs::create_directory(f.path() / c.blocked);
    const Program p = refine_in(f.path(), c.args);
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    EXPECT_EQ(p.out, "");  // not one evaluation
    for (const char* o : {"refine.res", "refine.xy", "m/zerulan.refined.dat", "sweep.tsv"})
      if (o != c.blocked) {
        EXPECT_FALSE(fs::exists(f.path() / o)) << o;
      }
  }
  // A folder we may not write (the superuser may write anywhere).
  if (::geteuid() != 0) {
    RunFolder f;
    set_up(f.path(), marked_model(8.99, 200));
    fs::permissions(f.path(), fs::perms::owner_write, fs::perm_options::remove);
    const Program p = refine_in(f.path(), "--range 15 65 measured.xy m");
    fs::permissions(f.path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("Permission denied"), std::string::npos) << p.err;
    EXPECT_EQ(p.out, "");
  }
}

// One refinement at a time in a folder: while another holds the folder's lock, a second
// is refused before it changes anything, from the program and from the library call the
// window makes; the points of a sweep run side by side and take no lock.
TEST(RefineProgram, ASecondRefinementInAFolderIsRefused) {
  RunFolder f;
  set_up(f.path(), marked_model(8.99, 200));
  for (const fs::path& folder : {f.path(), f.path() / "m"}) {
    SCOPED_TRACE(folder.string());
    const int fd = ::open((folder / refine::kLockFileName).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Program p = refine_in(f.path(), "--range 15 65 measured.xy m");
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("another refinement is running in this folder"), std::string::npos)
        << p.err;
    EXPECT_EQ(p.out, "");
    for (const char* o : {"refine.res", "refine.xy", "m/zerulan.refined.dat"})
      EXPECT_FALSE(fs::exists(f.path() / o)) << o;
    if (folder == f.path()) {
      const Program point =
          refine_in(f.path(), "--range 15 65 --sweep radius 150 250 3 --sweep-point 1 measured.xy m");
      EXPECT_EQ(point.status, 0) << point.err;
      refine::Options o;
      o.folder = f.path();
      o.has_range = true;
      o.from = 15;
      o.to = 65;
      refine::Problem problem(refine::load_measured_pattern((f.path() / "measured.xy").string()),
                              refine::MarkSet({refine::MarkedFile::parse(
                                  slurp_file(f.path() / "m" / "zerulan.dat"), "m/zerulan.dat")}),
                              o, 1);
      try {
        refine::run_refinement(problem, nullptr, nullptr);
        ADD_FAILURE() << "the window's refinement ran in a busy folder";
      } catch (const refine::RefineError& e) {
        EXPECT_NE(std::string(e.what()).find("another refinement is running"), std::string::npos)
            << e.what();
      }
    }
    ::close(fd);
  }
  const Program p = refine_in(f.path(), "--range 15 65 --max-evaluations 3 measured.xy m");
  EXPECT_EQ(p.status, 0) << p.err;
}

// Idle engine threads sleep rather than spin, as in zerulan: the OpenMP runtime starts with
// the passive policy (no spinning before sleep) unless the environment says otherwise.
TEST(RefineProgram, IdleThreadsSleepUnlessTheEnvironmentSaysOtherwise) {
  RunFolder f;
  struct Case {
    std::string env, shown;
  } cases[] = {
      {"", "GOMP_SPINCOUNT = '0'"},
      {"OMP_WAIT_POLICY=active", "OMP_WAIT_POLICY = 'ACTIVE'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    const Program p =
        refine_in(f.path(), "--version", "env -u OMP_WAIT_POLICY " + c.env + " OMP_DISPLAY_ENV=verbose");
    EXPECT_EQ(p.status, 0);
    // The runtime that computes is the last one to show its settings.
    const std::size_t last = p.err.rfind("OPENMP DISPLAY ENVIRONMENT BEGIN");
    ASSERT_NE(last, std::string::npos) << p.err;
    EXPECT_NE(p.err.find(c.shown, last), std::string::npos) << p.err;
    EXPECT_EQ(p.out.find("zerulan-refine "), 0u);  // one program's output, once
    EXPECT_EQ(p.out.find("zerulan-refine ", 1), std::string::npos);
  }
}

// The bundled two-component example: the hk bands and the 00l series, refined together
// from their perturbed start with the README's command, come back to the Rwp of the
// hand-tuned models, and the hand-tuned models match the engine's view of themselves.
TEST(RefineProgram, MontmorilloniteExampleComesBackToTheHandTunedFit) {
  RunFolder f;
  fs::copy(SOURCE_DIR "/examples/montmorillonite", f.path(), fs::copy_options::recursive);
  const std::string command =
      "--range 5 65 --background 3 montmorillonite_Wyoming_RockJock_CuKa.xy ";
  auto rwp_of = [&](const std::string& text) {
    return std::stod(text.substr(text.find("Rwp\t") + 4));
  };
  const Program tuned =
      refine_in(f.path(), command + "--max-evaluations 1 refine/tuned/hk refine/tuned/00l");
  ASSERT_EQ(tuned.status, 0) << tuned.err;
  const double tuned_rwp = rwp_of(slurp_file(f.path() / "refine.res"));

  const Program p = refine_in(f.path(), command + "refine/hk refine/00l");
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string res = slurp_file(f.path() / "refine.res");
  const double start_rwp = std::stod(res.substr(res.find("Rwp at the start\t") + 17));
  const double rwp = rwp_of(res);
  EXPECT_GT(start_rwp, tuned_rwp + 0.05) << "the start is not perturbed enough to test";
  EXPECT_LT(rwp, tuned_rwp + 0.005) << res;
  for (const char* c : {"hk", "00l"})
    EXPECT_TRUE(fs::exists(f.path() / "refine" / c / "zerulan.refined.dat")) << c;
}

// The graphite example: a weakly absorbing specimen in reflection. Its stored refinements,
// taken again, give the README's figures: with sample transparency and axial divergence
// the model matches the measured pattern three times better than with the profile alone.
TEST(RefineProgram, GraphiteExampleNeedsTransparencyAndAxialDivergence) {
  RunFolder f;
  fs::copy(SOURCE_DIR "/examples/graphite", f.path(), fs::copy_options::recursive);
  auto rwp_of = [&](const std::string& component) {
    const Program p = refine_in(f.path(), "--instrument refined/" + component +
                                              "/instrument.ini --weights unit --exclude 37.5 38.6 "
                                              "--max-evaluations 1 graphite_RockJock_CuKa.xy refined/" +
                                              component);
    EXPECT_EQ(p.status, 0) << p.err;
    const std::string res = slurp_file(f.path() / "refine.res");
    return std::stod(res.substr(res.find("Rwp\t") + 4));
  };
  EXPECT_NEAR(rwp_of("full"), 0.058, 0.001);
  EXPECT_NEAR(rwp_of("plain"), 0.175, 0.001);
}

// The printed job commands, run one by one, give the rows of the in-process sweep.
TEST(RefineProgram, PrintedSweepJobsGiveTheInProcessTable) {
  RunFolder f;
  set_up(f.path(), marked_model(8.99, 200));
  const std::string sweep = "--range 15 65 --sweep radius 150 250 3";
  ASSERT_EQ(refine_in(f.path(), sweep + " measured.xy m").status, 0);
  const std::string table = slurp_file(f.path() / "sweep.tsv");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
  EXPECT_EQ(table.substr(0, 4), "150\t");
  fs::remove(f.path() / "sweep.tsv");
  const Program jobs =
      refine_in(f.path(), sweep + " --print-jobs --check-script check_rows.sh measured.xy m");
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  EXPECT_EQ(std::count(jobs.out.begin(), jobs.out.end(), '\n'), 3);
  write_file(f.path() / "jobs.sh", jobs.out);
  RunFolder elsewhere;  // the commands and the check carry their own folder
  auto run_in_elsewhere = [&](const std::string& script) {
    const std::string err = elsewhere.path().string() + ".err";
    const int rc = std::system(("cd '" + elsewhere.path().string() + "' && sh '" +
                                (f.path() / script).string() + "' >/dev/null 2>'" + err + "'").c_str());
    const std::string text = slurp_file(err);
    fs::remove(err);
    return std::pair{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text};
  };
  // Before the jobs, every row is missing and nothing is gathered.
  auto [status, err] = run_in_elsewhere("check_rows.sh");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("missing: sweep.rows/000001.tsv (value 200)"), std::string::npos) << err;
  EXPECT_NE(err.find("3 of 3 rows missing or wrong"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(f.path() / "sweep.tsv"));

  ASSERT_EQ(run_in_elsewhere("jobs.sh").first, 0);
  std::string rows;
  for (const char* n : {"000000.tsv", "000001.tsv", "000002.tsv"})
    rows += slurp_file(f.path() / "sweep.rows" / n);
  EXPECT_EQ(rows, table);
  // A row of another sweep is named, and a complete set becomes the in-process table.
  const std::string row1 = slurp_file(f.path() / "sweep.rows" / "000001.tsv");
  write_file(f.path() / "sweep.rows" / "000001.tsv", "210\t0.5\t0.5\n");
  std::tie(status, err) = run_in_elsewhere("check_rows.sh");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("wrong: sweep.rows/000001.tsv holds the value '210', not 200"),
            std::string::npos) << err;
  write_file(f.path() / "sweep.rows" / "000001.tsv", row1);
  std::tie(status, err) = run_in_elsewhere("check_rows.sh");
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(slurp_file(f.path() / "sweep.tsv"), table);
}

// A diffractometer's own file is read like its two-column conversion: the kaolinite RAW
// file gives exactly the points of the kaolinite .xy file.
TEST(MeasuredPattern, InstrumentFilesReadLikeTheirTextConversion) {
  const Dataset raw =
      refine::load_measured_pattern(SOURCE_DIR "/tests/core/data/formats/KGA1-CONT.RAW");
  const Dataset text =
      refine::load_measured_pattern(SOURCE_DIR "/tests/core/data/kaolinite_KGa-1b_CuKa.xy");
  ASSERT_EQ(raw[0].size(), text[0].size());
  for (std::size_t i = 0; i < raw[0].size(); ++i) {
    ASSERT_NEAR(raw[0][i], text[0][i], 1e-9) << i;
    ASSERT_EQ(raw[1][i], text[1][i]) << i;
  }
  EXPECT_THROW(refine::load_measured_pattern(SOURCE_DIR "/tests/core/data/SOURCES.md"),
               refine::RefineError);
}

// ----- through the instrument model ------------------------------------------------------

TEST(InstrumentParameters, NamesAndChebyshevForm) {
  EXPECT_EQ(refine::parse_instrument_names("fwhm,displacement"),
            (std::vector<std::string>{"fwhm", "displacement"}));
  for (const char* bad : {"fwhm,bogus", "fwhm,,zero", "zero,zero", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(refine::parse_instrument_names(bad), refine::RefineError);
  }
  // 1 + 2t + 3t² = 1 + 2 T1 + 3 (T0 + T2) / 2.
  const std::vector<double> c = refine::chebyshev_from_power({1, 2, 3});
  ASSERT_EQ(c.size(), 3u);
  EXPECT_DOUBLE_EQ(c[0], 2.5);
  EXPECT_DOUBLE_EQ(c[1], 2);
  EXPECT_DOUBLE_EQ(c[2], 1.5);
}

// The reflection settings: each is refused where the settings leave its term off, starts
// at the value given, and soller moves both Soller slits together.
TEST(InstrumentParameters, ReflectionSettingsAreRefinableWhereInUse) {
  EXPECT_EQ(refine::parse_instrument_names("mu,soller,sample_length"),
            (std::vector<std::string>{"mu", "soller", "sample_length"}));
  instrument::Settings off;
  off.geometry.divergence = 0;
  for (const char* name : {"mu", "soller", "sample_length"}) {
    SCOPED_TRACE(name);
    try {
      refine::instrument_parameters(off, {name}, "instrument.ini");
      ADD_FAILURE() << "accepted";
    } catch (const refine::RefineError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("instrument.ini: ") + name + " cannot be refined"),
                std::string::npos) << e.what();
    }
  }
  instrument::Settings on;
  on.geometry.mu = 40;
  on.geometry.soller_primary = 2.5;
  on.geometry.soller_secondary = 5;
  on.geometry.slit = instrument::Slit::variable;
  on.geometry.sample_length = 10;
  const auto p = refine::instrument_parameters(on, {"mu", "soller", "sample_length"}, "i");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].start, 40);
  EXPECT_EQ(p[0].min, 4);
  EXPECT_EQ(p[0].max, 400);
  EXPECT_EQ(p[1].start, 2.5);  // the narrower slit is the one that limits
  EXPECT_EQ(p[1].max, 10);
  EXPECT_EQ(p[2].start, 10);
  for (const auto& q : p) {
    // Every value the search may try is one the model takes.
    instrument::Settings s = on;
    refine::set_instrument_value(s, q.name, q.min);
    EXPECT_NO_THROW(instrument::check(s)) << q.name;
    refine::set_instrument_value(s, q.name, q.max);
    EXPECT_NO_THROW(instrument::check(s)) << q.name;
  }
  refine::set_instrument_value(on, "soller", 3);
  EXPECT_EQ(on.geometry.soller_primary, 3);
  EXPECT_EQ(on.geometry.soller_secondary, 3);
}

namespace {

// A pattern the model generated through known settings: the Cu doublet, a width of 0.12°
// and a displacement of 0.2 mm, scaled, on a sloping background.
struct Synthetic {
  std::string model;
  instrument::Settings truth;
  Dataset measured;
};

Synthetic synthetic_pattern() {
  Synthetic s;
  s.model = without_marks(slurp_file(kMontmorillonite));
  zerulan::EngineCall call(2);
  const zerulan::CalculatedPattern p = call.compute(s.model);
  s.truth.radiation = instrument::doublet("Cu");
  s.truth.profile.fwhm = 0.12;
  s.truth.geometry.displacement = 0.2;
  s.truth.chebyshev = 1;
  std::vector<double> x;
  for (int i = 0; i <= 2500; ++i) x.push_back(10 + 0.02 * i);
  const std::vector<double> mapped = instrument::map_pattern(s.truth, p.s, p.intensity, x);
  const double top = *std::max_element(mapped.begin(), mapped.end());
  for (std::size_t i = 0; i < x.size(); ++i) {
    s.measured[0].push_back(x[i]);
    s.measured[1].push_back(5000 * mapped[i] / top + 200 + 2 * (x[i] - 35));
  }
  return s;
}

}  // namespace

// With no mark, the width and displacement are refined from a poor start back to the
// values that made the pattern, and the engine calculates the model only once.
TEST(RefineInstrument, RecoversWidthAndDisplacementWithOneEngineRun) {
  const Synthetic s = synthetic_pattern();
  refine::Options o;
  o.has_instrument = true;
  o.instrument = s.truth;
  o.instrument.profile.fwhm = 0.4;
  o.instrument.geometry.displacement = 0;
  o.instrument_source = "instrument.ini";
  o.refine_instrument = {"fwhm", "displacement"};
  o.background = 1;
  refine::Problem problem(s.measured, refine::MarkSet({refine::MarkedFile::parse(s.model, "m")}),
                          o, 2);
  ASSERT_EQ(problem.parameters().size(), 2u);
  EXPECT_EQ(problem.parameters()[0].name, "fwhm");
  const refine::Outcome out = refine::run_refinement(problem, nullptr, nullptr);
  ASSERT_TRUE(out.best_eval.ok) << out.best_eval.problem;
  EXPECT_NEAR(out.best[0], 0.12, 0.002);
  EXPECT_NEAR(out.best[1], 0.2, 0.005);
  EXPECT_LT(out.best_eval.fit.rwp, 1e-3);
  EXPECT_GT(out.start_eval.fit.rwp, 0.05);
  EXPECT_EQ(problem.engine_runs(), 1);
}

// A SNIP background in place of the polynomial: the fit stands on the fixed estimate
// (listed as the background), its one scale brings the rest onto the measured pattern,
// and the agreement is against the pattern itself. (The clay's broad bands and diffuse
// floor are partly taken into such an estimate, so the fit is not close here.)
TEST(RefineInstrument, SnipBackgroundIsFixedUnderTheFit) {
  const Synthetic s = synthetic_pattern();
  refine::Options o;
  o.has_instrument = true;
  o.instrument = s.truth;
  o.instrument_source = "instrument.ini";
  o.refine_instrument = {"fwhm"};
  o.snip_window = 10;
  refine::Problem problem(s.measured, refine::MarkSet({refine::MarkedFile::parse(s.model, "m")}),
                          o, 2);
  EXPECT_EQ(problem.options().background, -1);
  const refine::Evaluation e = problem.evaluate(problem.start_values());
  ASSERT_TRUE(e.ok) << e.problem;
  EXPECT_TRUE(e.fit.background.empty());
  EXPECT_EQ(e.fit.background_curve,
            instrument::snip_background(s.measured[0], s.measured[1], 10));
  // The line 200 + 2(2θ − 35) under the pattern: SNIP finds it within a few counts where
  // the pattern is low.
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < s.measured[0].size(); ++i) {
    const double line = 200 + 2 * (s.measured[0][i] - 35);
    if (s.measured[1][i] < line + 5) {
      ++quiet;
      EXPECT_NEAR(e.fit.background_curve[i], line, 0.03 * line) << s.measured[0][i];
    }
  }
  EXPECT_GT(quiet, 10u);
  for (std::size_t i = 0; i < s.measured[0].size(); ++i)
    ASSERT_NEAR(e.fit.calculated[i], e.fit.background_curve[i] + e.fit.scales[0] * e.components[0][i],
                1e-9 * std::abs(e.fit.calculated[i]));
  // Rwp of the measured pattern, not of what stands above the background.
  double chi = 0, norm = 0;
  for (std::size_t i = 0; i < s.measured[0].size(); ++i) {
    if (!problem.used_points()[i]) continue;
    const double w = problem.weights()[i], y = s.measured[1][i];
    chi += w * (y - e.fit.calculated[i]) * (y - e.fit.calculated[i]);
    norm += w * y * y;
  }
  EXPECT_NEAR(e.fit.rwp, std::sqrt(chi / norm), 1e-12);
}

// A background through fixed points in place of the polynomial: the cubic through
// points on the line under the synthetic pattern is that line, and with it and the
// settings that made the pattern the fit is exact.
TEST(RefineInstrument, PointsBackgroundIsFixedUnderTheFit) {
  RunFolder f;
  const Synthetic s = synthetic_pattern();
  // 200 + 2(2θ − 35) at uneven points reaching past both ends of the pattern.
  write_file(f.path() / "line.xy", "# 2theta counts\n5 140\n22.5 175\n41 212\n70 270\n");
  refine::Options o;
  o.has_instrument = true;
  o.instrument = s.truth;
  o.instrument_source = "instrument.ini";
  o.refine_instrument = {"fwhm"};
  o.background_points = (f.path() / "line.xy").string();
  refine::Problem problem(s.measured, refine::MarkSet({refine::MarkedFile::parse(s.model, "m")}),
                          o, 2);
  EXPECT_EQ(problem.options().background, -1);
  const refine::Evaluation e = problem.evaluate(problem.start_values());
  ASSERT_TRUE(e.ok) << e.problem;
  EXPECT_TRUE(e.fit.background.empty());
  ASSERT_EQ(e.fit.background_curve.size(), s.measured[0].size());
  for (std::size_t i = 0; i < s.measured[0].size(); ++i)
    ASSERT_NEAR(e.fit.background_curve[i], 200 + 2 * (s.measured[0][i] - 35), 1e-9) << i;
  EXPECT_LT(e.fit.rwp, 1e-9);

  o.background_points = (f.path() / "none.xy").string();
  try {
    refine::Problem missing(s.measured, refine::MarkSet({refine::MarkedFile::parse(s.model, "m")}),
                            o, 2);
    ADD_FAILURE() << "a missing points file was taken";
  } catch (const refine::RefineError& err) {
    EXPECT_EQ(std::string(err.what()), o.background_points + ": cannot be opened");
  }
}

// The program: bad names are refused with one line, and a run lists the instrument
// settings in refine.res beside the Chebyshev background and writes refine.xy after the
// instrument model.
TEST(RefineInstrument, ProgramRefusesBadNamesAndListsTheSettings) {
  RunFolder f;
  const Synthetic s = synthetic_pattern();
  std::string xy;
  for (std::size_t i = 0; i < s.measured[0].size(); ++i)
    xy += numtext::format_shortest(s.measured[0][i]) + " " +
          numtext::format_shortest(s.measured[1][i]) + "\n";
  write_file(f.path() / "measured.xy", xy);
  fs::create_directory(f.path() / "m");
  write_file(f.path() / "m" / "zerulan.dat", s.model);
  instrument::Settings start = s.truth;
  start.profile.fwhm = 0.3;
  instrument::write_settings(f.path() / "instrument.ini", start);
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--instrument instrument.ini --refine-instrument fwhm,bogus", 2,
       "--refine-instrument: unknown name \"bogus\""},
      {"--instrument instrument.ini --refine-instrument fwhm,fwhm", 2, "\"fwhm\" is given twice"},
      {"--refine-instrument fwhm", 2, "--refine-instrument needs --instrument"},
      {"--instrument instrument.ini --wavelength 1.5", 2, "exclude each other"},
      {"--instrument instrument.ini --refine-instrument u", 1,
       "instrument.ini: u cannot be refined: the width is a constant fwhm there"},
      {"--instrument missing.ini --refine-instrument fwhm", 1, "missing.ini: cannot be opened"},
      {"--instrument instrument.ini", 1, "no marked parameter"},
      {"--background snip:0", 2, "--background: the SNIP window must be above 0 degrees"},
      {"--background snip:wide", 2, "--background: \"wide\" is not a number"},
      {"--background points:", 2, "--background: points: needs the name of a points file"},
      {"--instrument instrument.ini --refine-instrument fwhm --background points:missing.xy", 1,
       "missing.xy: cannot be opened"},
      {"--instrument instrument.ini --refine-instrument fwhm --background points:one.xy", 1,
       "one.xy: a background needs at least two points, not 1"},
      {"--instrument instrument.ini --refine-instrument fwhm --background points:unsorted.xy", 1,
       "unsorted.xy:2: the points are not in ascending 2θ: 2θ = 20 follows 2θ = 30"},
      {"--instrument instrument.ini --refine-instrument fwhm --background points:twice.xy", 1,
       "twice.xy:3: 2θ = 20 is given twice (also on line 2)"},
  };
  write_file(f.path() / "one.xy", "20 100\n");
  write_file(f.path() / "unsorted.xy", "30 100\n20 120\n");
  write_file(f.path() / "twice.xy", "10 100\n20 120\n20 130\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Program p = refine_in(f.path(), c.args + " measured.xy m");
    EXPECT_EQ(p.status, c.status);
    EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(f.path() / "refine.res"));
  }

  const Program p = refine_in(
      f.path(), "--instrument instrument.ini --refine-instrument fwhm --max-evaluations 40 "
                "measured.xy m");
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string res = slurp_file(f.path() / "refine.res");
  EXPECT_NE(res.find("Instrument: instrument.ini"), std::string::npos) << res;
  EXPECT_NE(res.find("\n  fwhm\t0.3\t"), std::string::npos) << res;
  EXPECT_NE(res.find("Chebyshev polynomials"), std::string::npos) << res;
  EXPECT_NE(res.find("\n  c1\t"), std::string::npos) << res;
  EXPECT_EQ(res.find("\n  c2\t"), std::string::npos) << res;  // the file's order 1
  const double fwhm = std::stod(res.substr(res.find("\n  fwhm\t0.3\t") + 11));
  EXPECT_NEAR(fwhm, 0.12, 0.01);
  const instrument::Settings refined = instrument::read_settings(f.path() / "instrument.refined.ini");
  EXPECT_EQ(refined.profile.fwhm, fwhm);
  EXPECT_EQ(refined.geometry.radius, start.geometry.radius);
  // refine.xy: the calculated column follows the synthetic pattern, doublet included.
  double worst = 0;
  for (const std::string& line : data_rows(slurp_file(f.path() / "refine.xy"))) {
    std::istringstream fields(line);
    double x, y, c;
    fields >> x >> y >> c;
    worst = std::max(worst, std::abs(y - c));
  }
  EXPECT_LT(worst, 0.02 * 5000);

  // A background through points: named in refine.res, listed in refine.xy's column.
  write_file(f.path() / "line.xy", "5 140\n70 270\n");
  const Program q = refine_in(f.path(), "--instrument instrument.ini --refine-instrument fwhm "
                                        "--max-evaluations 40 --background points:line.xy "
                                        "measured.xy m");
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_NE(slurp_file(f.path() / "refine.res")
                .find("Background: monotone cubic through the points of line.xy (fixed"),
            std::string::npos);
  for (const std::string& line : data_rows(slurp_file(f.path() / "refine.xy"))) {
    std::istringstream fields(line);
    double x, y, c, component, bg;
    fields >> x >> y >> c >> component >> bg;
    ASSERT_NEAR(bg, 200 + 2 * (x - 35), 1e-6 * bg) << line;
  }
}
