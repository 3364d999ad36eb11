// The built zerulan's command line: --help and --version answer without touching the
// folder, anything else is refused with one line, and no argument runs the model.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs zerulan with `arguments` (shell words) in `dir`.
Outcome run_in(const fs::path& dir, const std::string& arguments) {
  const std::string cmd = "cd '" + dir.string() + "' && '" ZERULAN_EXE "' " + arguments +
                          " >../cl.out 2>../cl.err";
  const int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = read(dir.parent_path() / "cl.out");
  o.err = read(dir.parent_path() / "cl.err");
  return o;
}

struct Case {
  const char* arguments;
  int status;
  const char* out_starts;  // empty: nothing on stdout
  const char* err;         // the whole of stderr
};

}  // namespace

TEST(CommandLine, OptionsAnswerWithoutReadingOrWritingTheFolder) {
  const TempFolder root("zerulan_cl");
  const fs::path dir = root / "work";
  fs::create_directories(dir);
  // A complete model: a run would write the report and the pattern.
  std::ofstream(dir / "zerulan.dat", std::ios::binary)
      << read(fs::path(SOURCE_DIR) / "tests/engine/data/faulted_small.dat");

  const std::string version_line = std::string("zerulan ") + STRATIVA_VERSION + "\n";
  const Case cases[] = {
      {"--version", 0, version_line.c_str(), ""},
      {"-v", 0, version_line.c_str(), ""},
      {"--help", 0, "Usage: zerulan [-h | --help | -v | --version]\n", ""},
      {"-h", 0, "Usage: zerulan [-h | --help | -v | --version]\n", ""},
      {"-V", 2, "", "zerulan: unknown argument '-V' (see zerulan --help)\n"},
      {"-h -v", 2, "", "zerulan: one option at most (see zerulan --help)\n"},
      {"--verbose", 2, "", "zerulan: unknown argument '--verbose' (see zerulan --help)\n"},
      {"zerulan.dat", 2, "", "zerulan: unknown argument 'zerulan.dat' (see zerulan --help)\n"},
      {"''", 2, "", "zerulan: unknown argument '' (see zerulan --help)\n"},
      {"--version --bogus", 2, "", "zerulan: unknown argument '--bogus' (see zerulan --help)\n"},
      {"--help --version", 2, "", "zerulan: one option at most (see zerulan --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = run_in(dir, c.arguments);
    EXPECT_EQ(o.status, c.status);
    if (*c.out_starts) {
      EXPECT_EQ(o.out.rfind(c.out_starts, 0), 0u) << o.out;
    } else {
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(o.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "zerulan.res"));
    EXPECT_FALSE(fs::exists(dir / "zerulan.tra"));
  }

  // Without arguments the model of the folder is calculated.
  const Outcome o = run_in(dir, "");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(dir / "zerulan.tra"));
}
