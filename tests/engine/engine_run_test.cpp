// Whole-program runs of the built zerulan in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(EngineRun, MissingModelFailsWithoutReport) {
  fs::path dir = fs::temp_directory_path() / "zerulan_missing_model";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string cmd = "cd '" + dir.string() + "' && '" ZERULAN_EXE "' 2>err.txt";
  int rc = std::system(cmd.c_str());
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(fs::exists(dir / "zerulan.res"));
  EXPECT_FALSE(fs::exists(dir / "zerulan.tra"));
  fs::remove_all(dir);
}
