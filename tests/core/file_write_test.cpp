// Whole-file writes through a temporary file: replacing, links, failures.
#include "file_write.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileWrite : public ::testing::Test {
 protected:
  TempFolder tmp_{"strativa_file_write"};
  const fs::path dir_ = tmp_.path();
};

TEST_F(FileWrite, CreatesAndReplacesLeavingNoTemporaryFile) {
  const fs::path target = dir_ / "zerulan.dat";
  files::write_replacing(target, "first\n");
  EXPECT_EQ(read(target), "first\n");
  files::write_replacing(target, std::string("a\0b\n", 4));
  EXPECT_EQ(read(target), std::string("a\0b\n", 4));
  files::write_replacing(target, "");
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileWrite, ReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path outside = dir_ / "outside.txt";
  std::ofstream(outside) << "keep me\n";
  const fs::path target = dir_ / "zerulan.dat";
  fs::create_symlink(outside, target);
  // A link planted at the temporary name is not followed either.
  fs::create_symlink(outside, dir_ / ".zerulan.dat.part");
  files::write_replacing(target, "model\n");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read(target), "model\n");
  EXPECT_EQ(read(outside), "keep me\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / ".zerulan.dat.part"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(FileWrite, FailureNamesTheFileAndKeepsWhatWasThere) {
  EXPECT_THROW(files::write_replacing(dir_ / "missing" / "zerulan.dat", "x"), files::WriteError);
  // A folder in the way cannot be replaced by a file.
  fs::create_directory(dir_ / "zerulan.dat");
  try {
    files::write_replacing(dir_ / "zerulan.dat", "x");
    ADD_FAILURE() << "written";
  } catch (const files::WriteError& e) {
    EXPECT_NE(std::string(e.what()).find("zerulan.dat"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "zerulan.dat"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
