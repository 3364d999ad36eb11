// The folder lock: one holder at a time, released with its object, never through a link.
#include "folder_lock.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FolderLockTest : public ::testing::Test {
 protected:
  TempFolder tmp_{"folder_lock"};
  const fs::path dir_ = tmp_.path();
};

TEST_F(FolderLockTest, OneHolderAtATime) {
  std::string why;
  bool busy = true;
  auto first = folderlock::try_lock_folder(dir_, &why, &busy);
  ASSERT_TRUE(first) << why;
  EXPECT_EQ(first->folder(), dir_);

  auto second = folderlock::try_lock_folder(dir_, &why, &busy);
  EXPECT_FALSE(second);
  EXPECT_TRUE(busy);
  EXPECT_EQ(why, folderlock::kBusyReason);

  // A moved lock is still held; its old object releases nothing.
  folderlock::FolderLock moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(folderlock::try_lock_folder(dir_));

  { folderlock::FolderLock gone = std::move(moved); }
  EXPECT_TRUE(folderlock::try_lock_folder(dir_, &why)) << why;
}

TEST_F(FolderLockTest, LockFileThatIsNoRegularFileIsRefused) {
  const fs::path outside = dir_ / "outside";
  std::ofstream(outside) << "user file\n";
  fs::create_directory(dir_ / "work");
  fs::create_symlink(outside, dir_ / "work" / folderlock::kLockFileName);
  fs::create_directory(dir_ / "other");
  fs::create_directory(dir_ / "other" / folderlock::kLockFileName);

  for (const char* name : {"work", "other"}) {
    SCOPED_TRACE(name);
    std::string why;
    bool busy = true;
    EXPECT_FALSE(folderlock::try_lock_folder(dir_ / name, &why, &busy));
    EXPECT_FALSE(busy);
    EXPECT_NE(why.find(folderlock::kLockFileName), std::string::npos) << why;
  }
  std::ifstream in(outside);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "user file");
}

TEST_F(FolderLockTest, ReadOnlyFolderSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string why;
  bool busy = true;
  EXPECT_FALSE(folderlock::try_lock_folder(dir_, &why, &busy));
  EXPECT_FALSE(busy);
  EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
}

}  // namespace
