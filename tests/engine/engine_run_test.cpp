// Whole-program runs of the built zerulan in a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine_main.h"
#include "folder_lock.h"
#include "output_files.h"
#include "run_folder.h"

namespace fs = std::filesystem;

namespace {

std::string small_model() {
  return RunFolder::slurp(fs::path(SOURCE_DIR) / "tests/engine/data/faulted_small.dat");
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
  RunFolder f;
  EXPECT_NE(f.run(), 0);
  EXPECT_FALSE(fs::exists(f.path() / "zerulan.res"));
  EXPECT_FALSE(fs::exists(f.path() / "zerulan.tra"));
  EXPECT_EQ(f.stderr_text.rfind("zerulan: ", 0), 0u) << f.stderr_text;
  EXPECT_EQ(split_lines(f.stderr_text).size(), 1u) << f.stderr_text;
}

TEST(EngineRun, ModelNameHeldByAFolderFailsWithoutReport) {
  RunFolder f;
  fs::create_directory(f.path() / "zerulan.dat");
  EXPECT_NE(f.run(), 0);
  EXPECT_FALSE(fs::exists(f.path() / "zerulan.res"));
  EXPECT_EQ(f.stderr_text, "zerulan: cannot open zerulan.dat: it is a folder\n");
}

TEST(EngineRun, CompleteReadSucceeds) {
  RunFolder f;
  f.write("zerulan.dat", small_model());
  ASSERT_EQ(f.run(), 0) << f.stderr_text;
  EXPECT_EQ(f.stderr_text, "");
  std::string report = RunFolder::slurp(f.path() / "zerulan.res");
  EXPECT_EQ(report.rfind("The layer contains 1 type(s) of layers\r\n", 0), 0u);
  EXPECT_NE(report.find("\r\nA Parameter of the unit cell: 5.02295\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nStep between values for the N(Phi) function:0.25000\r\n"),
            std::string::npos);
}

TEST(EngineRun, CapitalisedModelNameOnlyWhenLowerCaseIsMissing) {
  RunFolder only_upper;
  only_upper.write("Zerulan.dat", small_model());
  ASSERT_EQ(only_upper.run(), 0) << only_upper.stderr_text;
  EXPECT_TRUE(fs::exists(only_upper.path() / "zerulan.res"));

  // Both present: the lower-case file is read, the other one (which would fail) is not.
  RunFolder both;
  both.write("zerulan.dat", small_model());
  both.write("Zerulan.dat", "1\n1e999\n");
  EXPECT_EQ(both.run(), 0) << both.stderr_text;

  // A failure names the file that was read.
  RunFolder bad_upper;
  bad_upper.write("Zerulan.dat", "1\n1e999\n");
  EXPECT_NE(bad_upper.run(), 0);
  EXPECT_EQ(bad_upper.stderr_text.rfind("zerulan: Zerulan.dat:2: ", 0), 0u) << bad_upper.stderr_text;
}

// A folder whose lock another calculation holds is left alone: the run says so in one line
// and fails without creating or touching the report and the pattern. Once the lock is
// released, the next run proceeds.
TEST(EngineRun, BusyFolderIsLeftAlone) {
  RunFolder f;
  f.write("zerulan.dat", small_model());
  {
    std::string why;
    const auto held = folderlock::try_lock_folder(f.path(), &why);
    ASSERT_TRUE(held) << why;
    EXPECT_NE(f.run(), 0);
    EXPECT_EQ(f.stderr_text,
              "zerulan: the folder is busy: another calculation is running in it\n");
    EXPECT_FALSE(fs::exists(f.path() / "zerulan.res"));
    EXPECT_FALSE(fs::exists(f.path() / "zerulan.tra"));

    f.write("zerulan.res", "report of the running calculation\n");
    EXPECT_NE(f.run(), 0);
    EXPECT_EQ(f.read("zerulan.res"), "report of the running calculation\n");
  }
  ASSERT_EQ(f.run(), 0) << f.stderr_text;
  EXPECT_TRUE(fs::exists(f.path() / "zerulan.tra"));
}

// A failed write says why in the system's words: the report on a disk that takes no more
// (a file-size limit of one 512-byte block, its signal ignored, so writes fail with EFBIG),
// and a stream on a full device.
TEST(EngineRun, WriteFailureGivesTheSystemsReason) {
  RunFolder f;
  f.write("zerulan.dat", small_model());
  EXPECT_NE(f.run("trap '' XFSZ; ulimit -f 1;"), 0);
  EXPECT_EQ(f.stderr_text, "zerulan: zerulan.res: write failed: File too large\n");

  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  zerulan::FdOutStream full(fd);
  full << std::string(1 << 17, 'x');
  full.flush();
  EXPECT_FALSE(full.good());
  EXPECT_EQ(zerulan::write_failure("zerulan.tra", full),
            "zerulan.tra: write failed: No space left on device");
}

// Blocks larger than the stream's buffer are written from where they are: what was
// buffered before them goes first, and what follows them after.
TEST(EngineRun, LargeBlocksKeepTheirPlaceInTheFile) {
  RunFolder f;
  const fs::path path = f.path() / "blocks";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string large(200000, 'x');
  for (std::size_t i = 0; i < large.size(); i += 997) large[i] = char('a' + i % 26);
  zerulan::FdOutStream out(fd);
  out << "head\n" << large << "middle\n" << large << "tail\n";
  ASSERT_TRUE(out.close());
  EXPECT_EQ(f.read("blocks"), "head\n" + large + "middle\n" + large + "tail\n");
}

// A killed run leaves its pattern's temporary behind; the next run removes exactly such
// files (our name, six letters or digits, a regular file) and nothing else.
TEST(EngineRun, StaleTemporariesOfKilledRunsAreRemoved) {
  RunFolder outside;
  outside.write("victim", "user file\n");
  RunFolder f;
  f.write("zerulan.dat", small_model());
  const std::vector<std::string> stale = {"zerulan.tra.AbC123", "zerulan.tra.000000"};
  const std::vector<std::string> kept = {"zerulan.tra.AbC12", "zerulan.tra.AbC1234",
                                         "zerulan.tra.tmp", "zerulan.tra.ab-123",
                                         "other.tra.AbC123", "zerulan.res.AbC123"};
  for (const auto& name : stale) f.write(name, "partial pattern");
  for (const auto& name : kept) f.write(name, "user file");
  fs::create_symlink(outside.path() / "victim", f.path() / "zerulan.tra.Link01");
  fs::create_directory(f.path() / "zerulan.tra.Dir001");
  ASSERT_EQ(f.run(), 0) << f.stderr_text;
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(f.path() / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(f.read(name), "user file") << name;
  EXPECT_TRUE(fs::is_symlink(f.path() / "zerulan.tra.Link01"));
  EXPECT_TRUE(fs::is_directory(f.path() / "zerulan.tra.Dir001"));
  EXPECT_EQ(outside.read("victim"), "user file\n");
}

// A model line longer than 1 MB, or a model without line ends (a link to /dev/zero),
// stops the run at that line before the memory fills.
TEST(EngineRun, OverlongLinesStopTheRun) {
  RunFolder long_line;
  long_line.write("zerulan.dat", with_line(small_model(), 3, "0.100 " + std::string(2 << 20, '7')));
  EXPECT_NE(long_line.run(), 0);
  EXPECT_EQ(long_line.stderr_text,
            "zerulan: zerulan.dat:3: the line is longer than 1 MB; this is not a structure model\n");

  RunFolder endless;
  fs::create_symlink("/dev/zero", endless.path() / "zerulan.dat");
  EXPECT_NE(endless.run("ulimit -v 1000000;"), 0);
  EXPECT_EQ(endless.stderr_text,
            "zerulan: zerulan.dat:1: the line is longer than 1 MB; this is not a structure model\n");
}

// Links planted in the data folder under the names the engine writes are never followed:
// a linked report stops the run with one line, and the pattern goes through a temporary
// of its own, whatever lies at the old fixed temporary name.
TEST(EngineRun, NeverWritesThroughPlantedLinks) {
  RunFolder outside;
  outside.write("victim_res", "user file 1\n");
  outside.write("victim_tmp", "user file 2\n");

  RunFolder linked_report;
  linked_report.write("zerulan.dat", small_model());
  linked_report.write("zerulan.tra", "older pattern\n");
  fs::create_symlink(outside.path() / "victim_res", linked_report.path() / "zerulan.res");
  EXPECT_NE(linked_report.run(), 0);
  EXPECT_EQ(linked_report.stderr_text,
            "zerulan: zerulan.res is a symbolic link; it was not written\n");
  EXPECT_EQ(outside.read("victim_res"), "user file 1\n");
  EXPECT_EQ(linked_report.read("zerulan.tra"), "older pattern\n");

  RunFolder linked_temporary;
  linked_temporary.write("zerulan.dat", small_model());
  fs::create_symlink(outside.path() / "victim_tmp", linked_temporary.path() / "zerulan.tra.tmp");
  ASSERT_EQ(linked_temporary.run(), 0) << linked_temporary.stderr_text;
  EXPECT_EQ(outside.read("victim_tmp"), "user file 2\n");
  EXPECT_EQ(linked_temporary.read("zerulan.tra").rfind(" Test 1st line\r\n", 0), 0u);
  EXPECT_TRUE(fs::is_symlink(linked_temporary.path() / "zerulan.tra.tmp"));
  // Only the model, the report, the pattern, the planted link and the lock file are left.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(linked_temporary.path())) ++entries;
  EXPECT_EQ(entries, 5);
  // The pattern is an ordinary shared file, not the temporary's private mode.
  struct stat st {};
  ASSERT_EQ(::stat((linked_temporary.path() / "zerulan.tra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0044, 0044 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
}

// The report reaches the disk at the end of each stage, so a killed engine keeps the
// stages it finished: when the rod stage reports its first progress, the reading stage's
// lines are on disk.
TEST(EngineRun, ReportOfTheReadingStageIsOnDiskDuringTheRods) {
  RunFolder f;
  f.write("zerulan.dat", small_model());
  struct Spy {
    fs::path report;
    std::string on_disk;
  } spy{f.path() / "zerulan.res", {}};
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* buf, size_t size) -> ssize_t {
    auto* s = static_cast<Spy*>(cookie);
    if (s->on_disk.empty()) s->on_disk = RunFolder::slurp(s->report);
    return static_cast<ssize_t>(size);
    (void)buf;
  };
  std::FILE* progress = ::fopencookie(&spy, "w", io);
  ASSERT_NE(progress, nullptr);
  zerulan::GlobalModel model;
  model.state.progress_out = progress;
  model.run(f.path());
  std::fclose(progress);
  ASSERT_FALSE(spy.on_disk.empty());
  EXPECT_EQ(spy.on_disk.rfind("The layer contains 1 type(s) of layers\r\n", 0), 0u);
  EXPECT_NE(spy.on_disk.find("Step between values for the N(Phi) function:"), std::string::npos);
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
    RunFolder f;
    f.write("zerulan.dat", with_line(model, line, c.replacement));
    f.write("zerulan.tra", "older pattern\n");
    EXPECT_NE(f.run(), 0);
    EXPECT_EQ(f.stderr_text,
              "zerulan: zerulan.dat:" + std::to_string(line) + ": " + c.message + "\n");
    // The report keeps what was read before the failure.
    std::string report = RunFolder::slurp(f.path() / "zerulan.res");
    EXPECT_EQ(report.rfind("The layer contains 1 type(s) of layers\r\n", 0), 0u);
    EXPECT_EQ(RunFolder::slurp(f.path() / "zerulan.tra"), "older pattern\n");
  }
}

}  // namespace

// The front end reads stdout for progress: only "progress F" lines, F rising from 0 to 1
// and reaching 1 exactly once at the end, also for a run shorter than the line limit.
TEST(EngineRun, StdoutHoldsOnlyRisingProgressLines) {
  const std::string models[] = {
      small_model(),
      RunFolder::slurp(fs::path(SOURCE_DIR) / "tests/engine/data/bench_faulted6.dat")};
  for (const std::string& model : models) {
    SCOPED_TRACE(model.substr(0, 40));
    RunFolder f;
    f.write("zerulan.dat", model);
    ASSERT_EQ(f.run("> stdout.txt"), 0) << f.stderr_text;
    const auto lines = split_lines(RunFolder::slurp(f.path() / "stdout.txt"));
    ASSERT_FALSE(lines.empty());
    double last = 0.0;
    for (const std::string& l : lines) {
      ASSERT_EQ(l.rfind("progress ", 0), 0u) << l;
      const double v = std::stod(l.substr(9));
      EXPECT_GE(v, last) << l;
      EXPECT_LE(v, 1.0) << l;
      last = v;
    }
    EXPECT_EQ(lines.back(), "progress 1.000");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "progress 1.000"), 1);
  }
}
