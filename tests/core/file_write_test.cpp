// Whole-file writes: replacement, a planted symbolic link, a folder that cannot be written.
#include "file_write.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("file_write_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  fs::path dir;
};

TEST_F(FileWrite, CreatesAndReplaces) {
  const fs::path f = dir / "out.tra";
  filewrite::write_file_replacing(f, "first");
  filewrite::write_file_replacing(f, "second\r\n");
  EXPECT_EQ(slurp(f), "second\r\n");
  EXPECT_EQ(entries(), 1u);  // no temporary left behind
}

TEST_F(FileWrite, ReplacesAPlantedLinkWithoutWritingThroughIt) {
  const fs::path victim = dir / "victim";
  { std::ofstream(victim) << "keep"; }
  const fs::path f = dir / "combined_fit.tra";
  fs::create_symlink(victim, f);
  filewrite::write_file_replacing(f, "new");
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(f));
  EXPECT_EQ(slurp(f), "new");
}

TEST_F(FileWrite, FailureLeavesNoTemporary) {
  EXPECT_THROW(filewrite::write_file_replacing(dir / "missing" / "x", "y"),
               filewrite::WriteError);
  // A folder where the file should go cannot be replaced by it.
  fs::create_directories(dir / "taken" / "inside");
  EXPECT_THROW(filewrite::write_file_replacing(dir / "taken", "y"), filewrite::WriteError);
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FileWrite, FailureKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  const fs::path f = dir / "out.tra";
  filewrite::write_file_replacing(f, "old");
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_THROW(filewrite::write_file_replacing(f, "new"), filewrite::WriteError);
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(slurp(f), "old");
}

}  // namespace
