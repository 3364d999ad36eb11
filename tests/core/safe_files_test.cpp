// Emptying a folder and placing files without following links planted by someone else.
#include "safe_files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder holding a "user" tree with two files. Every test checks
// that these files still hold their text afterwards.
class SafeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::create_directories(root_ / "user" / "sub");
    write(root_ / "user" / "data.xy", "measured");
    write(root_ / "user" / "sub" / "fit.tra", "fit");
  }
  TempFolder tmp_{"safe_files"};
  static void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST_F(SafeFiles, EmptyingALinkedFolderRemovesOnlyTheLink) {
  // The folder to empty is a link to the user tree. Emptying it must remove the link itself and
  // not the files it points to.
  fs::create_directory_symlink(root_ / "user", root_ / "tmpproj");
  safefiles::empty_folder(root_ / "tmpproj");
  EXPECT_FALSE(safefiles::name_taken(root_ / "tmpproj"));
  EXPECT_EQ(read(root_ / "user" / "data.xy"), "measured");
  EXPECT_EQ(read(root_ / "user" / "sub" / "fit.tra"), "fit");
}

// Links to a folder, to a nested folder and to a file inside the folder are removed as entries.
// The folder stays, now empty, and the user files they pointed to are intact. Emptying a folder
// that does not exist does nothing.
TEST_F(SafeFiles, EmptyingAFolderRemovesLinksInsideWithoutFollowingThem) {
  const fs::path folder = root_ / "tmpproj";
  fs::create_directories(folder / "nested");
  write(folder / "summary", "x");
  write(folder / "nested" / "zerulan0.tra", "x");
  fs::create_directory_symlink(root_ / "user", folder / "dir_link");
  fs::create_directory_symlink(root_ / "user", folder / "nested" / "deep_link");
  fs::create_symlink(root_ / "user" / "data.xy", folder / "file_link");
  safefiles::empty_folder(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(read(root_ / "user" / "data.xy"), "measured");
  EXPECT_EQ(read(root_ / "user" / "sub" / "fit.tra"), "fit");
  safefiles::empty_folder(root_ / "absent");  // nothing to do, no error
}

TEST_F(SafeFiles, PlaceNewNeverReplaces) {
  const fs::path target = root_ / "zerulan1.dat";
  write(target, "user's model");
  // A temporary written beside the target is refused when the target exists. The refusal returns
  // false, keeps the existing text and deletes the temporary. A free name accepts it.
  const fs::path temp = safefiles::write_temporary(target, "new");
  EXPECT_FALSE(safefiles::place_new(temp, target));
  EXPECT_EQ(read(target), "user's model");
  EXPECT_FALSE(fs::exists(temp));
  const fs::path other = root_ / "zerulan2.dat";
  EXPECT_TRUE(safefiles::place_new(safefiles::write_temporary(other, "new"), other));
  EXPECT_EQ(read(other), "new");
}

}  // namespace
