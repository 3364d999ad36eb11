// Whole-program runs of the built zerulan in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, so parallel test runs never share files.
class RunFolder {
 public:
  explicit RunFolder(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("zerulan_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~RunFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& path() const { return dir_; }

  // Runs zerulan in the folder with `env` (assignments) in front; returns the exit status.
  int run(const std::string& env = "") {
    const fs::path err = dir_.parent_path() / (dir_.filename().string() + ".stderr");
    std::string cmd = "cd '" + dir_.string() + "' && " + env + " '" ZERULAN_EXE "' 2>'" +
                      err.string() + "'";
    int rc = std::system(cmd.c_str());
    stderr_text = read(err);
    fs::remove(err);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  std::string stderr_text;

 private:
  fs::path dir_;
};

std::string small_model() {
  return RunFolder::read(fs::path(SOURCE_DIR) / "tests/engine/data/faulted_small.dat");
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

// The model with its line `number` (from 1) replaced.
std::string with_line(const std::string& model, int number, const std::string& text) {
  auto lines = split_lines(model);
  lines.at(static_cast<std::size_t>(number - 1)) = text;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

int line_of(const std::string& model, const std::string& text) {
  auto lines = split_lines(model);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == text) return static_cast<int>(i) + 1;
  return 0;
}

TEST(EngineRun, MissingModelFailsWithoutReport) {
  RunFolder f("missing_model");
  EXPECT_NE(f.run(), 0);
  EXPECT_FALSE(fs::exists(f.path() / "zerulan.res"));
  EXPECT_FALSE(fs::exists(f.path() / "zerulan.tra"));
  EXPECT_EQ(f.stderr_text.rfind("zerulan: ", 0), 0u) << f.stderr_text;
  EXPECT_EQ(split_lines(f.stderr_text).size(), 1u) << f.stderr_text;
}

TEST(EngineRun, ModelNameHeldByAFolderFailsWithoutReport) {
  RunFolder f("model_folder");
  fs::create_directory(f.path() / "zerulan.dat");
  EXPECT_NE(f.run(), 0);
  EXPECT_FALSE(fs::exists(f.path() / "zerulan.res"));
  EXPECT_EQ(f.stderr_text, "zerulan: cannot open zerulan.dat: it is a folder\n");
}

TEST(EngineRun, CompleteReadSucceeds) {
  RunFolder f("complete_read");
  f.write("zerulan.dat", small_model());
  ASSERT_EQ(f.run(), 0) << f.stderr_text;
  EXPECT_EQ(f.stderr_text, "");
  std::string report = RunFolder::read(f.path() / "zerulan.res");
  EXPECT_EQ(report.rfind("The layer contains 1 type(s) of layers\r\n", 0), 0u);
  EXPECT_NE(report.find("\r\nA Parameter of the unit cell: 5.02295\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nStep between values for the N(Phi) function:0.25000\r\n"),
            std::string::npos);
}

// The environment's locale must not reach number text: a comma-decimal locale gives the
// same report as the default one.
TEST(EngineRun, CommaDecimalLocaleStillWritesPeriods) {
  RunFolder plain("locale_plain"), german("locale_german");
  plain.write("zerulan.dat", small_model());
  german.write("zerulan.dat", small_model());
  ASSERT_EQ(plain.run("LC_ALL=C"), 0) << plain.stderr_text;
  ASSERT_EQ(german.run("LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 LC_NUMERIC=de_DE.UTF-8"), 0)
      << german.stderr_text;
  std::string report = RunFolder::read(german.path() / "zerulan.res");
  EXPECT_EQ(report, RunFolder::read(plain.path() / "zerulan.res"));
  EXPECT_NE(report.find("Probability of random translations between successive layers: 0.001"),
            std::string::npos);
  EXPECT_EQ(report.find("0,001"), std::string::npos);
}

TEST(EngineRun, CapitalisedModelNameOnlyWhenLowerCaseIsMissing) {
  RunFolder only_upper("upper_name");
  only_upper.write("Zerulan.dat", small_model());
  ASSERT_EQ(only_upper.run(), 0) << only_upper.stderr_text;
  EXPECT_TRUE(fs::exists(only_upper.path() / "zerulan.res"));

  // Both present: the lower-case file is read, the other one (which would fail) is not.
  RunFolder both("both_names");
  both.write("zerulan.dat", small_model());
  both.write("Zerulan.dat", "1\n1e999\n");
  EXPECT_EQ(both.run(), 0) << both.stderr_text;
}

struct FailingRun {
  const char* what;
  const char* line_text;  // the model line to replace
  const char* replacement;
  const char* message;    // stderr after "zerulan: zerulan.dat:LINE: "
};

TEST(EngineRun, FailureNamesTheLineAndKeepsOlderPattern) {
  const std::string model = small_model();
  const FailingRun cases[] = {
      {"rod count beyond 32 bits", "6", "2147483648",
       "the integer 2147483648 is outside the 32-bit range"},
      {"orientation function without values", "92  1.0", "0  1.0",
       "the orientation function needs at least one value, but its count is 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int line = line_of(model, c.line_text);
    ASSERT_GT(line, 0);
    RunFolder f("failing_run");
    f.write("zerulan.dat", with_line(model, line, c.replacement));
    f.write("zerulan.tra", "older pattern\n");
    EXPECT_NE(f.run(), 0);
    EXPECT_EQ(f.stderr_text,
              "zerulan: zerulan.dat:" + std::to_string(line) + ": " + c.message + "\n");
    // The report keeps what was read before the failure.
    std::string report = RunFolder::read(f.path() / "zerulan.res");
    EXPECT_EQ(report.rfind("The layer contains 1 type(s) of layers\r\n", 0), 0u);
    EXPECT_EQ(RunFolder::read(f.path() / "zerulan.tra"), "older pattern\n");
  }
}

}  // namespace

// The front end reads stdout for progress: only "progress F" lines, F rising from 0 to 1.
TEST(EngineRun, StdoutHoldsOnlyRisingProgressLines) {
  RunFolder f("progress");
  f.write("zerulan.dat",
          RunFolder::read(fs::path(SOURCE_DIR) / "tests/engine/data/bench_faulted6.dat"));
  ASSERT_EQ(f.run("> stdout.txt"), 0) << f.stderr_text;
  const auto lines = split_lines(RunFolder::read(f.path() / "stdout.txt"));
  ASSERT_FALSE(lines.empty());
  double last = 0.0;
  for (const std::string& l : lines) {
    ASSERT_EQ(l.rfind("progress ", 0), 0u) << l;
    const double v = std::stod(l.substr(9));
    EXPECT_GE(v, last) << l;
    EXPECT_LE(v, 1.0) << l;
    last = v;
  }
}
