// Project archives: entries and their order, deflate, refused archives that leave
// everything as it was, renumbering of loaded fits, and files never written through links.
#include "project_archive.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using project::ArchiveEntry;

std::string tra(double max) {
  return " Test 1st line\r\n2\r\n0.100000   1.00000\r\n0.200000   " + std::to_string(max) + "\r\n";
}

class ProjectArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    work_ = root_ / "work";
    save_ = root_ / "save";
    outside_ = root_ / "outside";
    for (const auto& d : {work_, save_, outside_}) fs::create_directories(d);
  }
  TempFolder tmp_{"project_archive_test"};

  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  // The worked example: pattern "S1.XY", the newer fit zerulan1 in slot 1 and zerulan0,
  // stuck, in slot 2, both with their models in the save directory.
  MainState worked_example() {
    MainState s;
    s.SAVE_DIRECTORY = save_.string() + "/";
    for (auto& slot : s.FIT_MATRIX) slot = fits::FitSlot::empty(123);
    for (int n : {1, 0}) {
      const std::string base = "zerulan" + std::to_string(n);
      write(save_ / (base + ".tra"), tra(100 + n));
      write(save_ / (base + ".dat"), "model " + base);
      write(save_ / (base + ".res"), "report " + base);
      fits::FitSlot& slot = s.FIT_MATRIX.slot(n == 1 ? 1 : 2);
      slot.history_name = slot.caption = base + ".tra";
      slot.factor = "2";
      slot.displayed = "1";
    }
    s.FIT_MATRIX.slot(2).stuck = "1";
    s.FIT_MATRIX.slot(2).caption = "the first one";
    write(work_ / "S1.XY", "10 100\n10.5 120\n11 90\n");
    return s;
  }

  fs::path save_archive(const MainState& s, const std::string& name = "p.enc") {
    const fs::path target = root_ / name;
    project::write_file_replacing(
        target, project::build_archive(project::project_entries(s, "S1.XY", work_ / "S1.XY")));
    return target;
  }

  fs::path root_, work_, save_, outside_;
};

}  // namespace

TEST_F(ProjectArchive, EntriesInOrderCompressedWithDeflate) {
  const fs::path archive = save_archive(worked_example());

  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(z, nullptr);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st), 0);
    names.push_back(st.name);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
  }
  zip_discard(z);
  EXPECT_EQ(names, (std::vector<std::string>{"summary", "zerulan1.tra", "zerulan1.dat",
                                             "zerulan0.tra", "zerulan0.dat", "S1.XY"}));

  // Unpacked again, each entry holds its file byte for byte.
  const fs::path out = root_ / "out";
  fs::create_directory(out);
  EXPECT_EQ(project::unpack_archive(archive, out), names);
  EXPECT_EQ(read(out / "zerulan0.dat"), "model zerulan0");
  EXPECT_EQ(read(out / "zerulan1.tra"), tra(101));
  EXPECT_EQ(read(out / "S1.XY"), read(work_ / "S1.XY"));
}

TEST_F(ProjectArchive, MissingFitFileFailsWithoutTouchingTheTarget) {
  MainState s = worked_example();
  write(root_ / "p.enc", "the previous archive");
  fs::remove(save_ / "zerulan0.tra");
  EXPECT_THROW(save_archive(s), project::ProjectError);
  EXPECT_EQ(read(root_ / "p.enc"), "the previous archive");
  EXPECT_EQ(listing(root_), (std::set<std::string>{"outside", "p.enc", "save", "work"}));
}

TEST_F(ProjectArchive, LoadingRenumbersFitsInTheSaveDirectory) {
  const MainState saved = worked_example();
  const fs::path archive = save_archive(saved);
  // Another save directory that already holds zerulan0..4.
  fs::remove_all(save_);
  fs::create_directory(save_);
  for (int n = 0; n <= 4; ++n) write(save_ / ("zerulan" + std::to_string(n) + ".tra"), "old");
  // A work folder left by an earlier project.
  fs::create_directory(work_ / "tmpproj");
  write(work_ / "tmpproj" / "old.xy", "1 1\n");

  project::OpenedProject opened(archive, work_);
  EXPECT_EQ(opened.exp_filename(), "S1.XY");
  EXPECT_EQ(opened.exp_data()[1], (std::vector<double>{100, 120, 90}));
  fits::FitMatrix fit_slots = *opened.summary().fit_slots;
  const fs::path raw = opened.commit(fit_slots, save_, work_ / "tmpproj");

  EXPECT_EQ(fit_slots.slot(1).history_name, "zerulan5.tra");
  EXPECT_EQ(fit_slots.slot(2).history_name, "zerulan6.tra");
  EXPECT_EQ(fit_slots.slot(2).caption, "the first one");
  EXPECT_TRUE(fit_slots.slot(2).is_stuck());
  EXPECT_EQ(read(save_ / "zerulan5.tra"), tra(101));
  EXPECT_EQ(read(save_ / "zerulan5.dat"), "model zerulan1");
  EXPECT_EQ(read(save_ / "zerulan6.dat"), "model zerulan0");
  EXPECT_FALSE(fs::exists(save_ / "zerulan5.res"));  // reports are not archived
  EXPECT_EQ(raw, work_ / "tmpproj" / "S1.XY");
  EXPECT_EQ(listing(work_ / "tmpproj"), (std::set<std::string>{"S1.XY", "summary"}));
  // Only the work folder and the model-free working directory remain.
  EXPECT_EQ(listing(work_), (std::set<std::string>{"S1.XY", "tmpproj"}));
}

TEST_F(ProjectArchive, RefusedArchivesLeaveNothingBehind) {
  const std::string summary =
      "[exp_filename]\nS1.XY\n[fits]\n 0 0 1 a.tra a.tra 1 1\n" +
      [] {
        std::string rest;
        for (int n = 2; n <= 15; ++n) rest += " 0 0 norm No_fit_stored No_fit_stored 1 0\n";
        return rest;
      }();
  const std::string pattern = "10 100\n11 90\n";
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
  };
  const std::vector<Case> cases = {
      {"path traversal", {{"summary", summary}, {"a.tra", tra(1)}, {"S1.XY", pattern},
                          {"../escaped", "x"}}},
      {"folder in a name", {{"summary", summary}, {"a.tra", tra(1)}, {"S1.XY", pattern},
                            {"sub/escaped", "x"}}},
      {"leading slash", {{"/escaped", "x"}, {"summary", summary}}},
      {"drive letter", {{"C:escaped", "x"}, {"summary", summary}}},
      {"backslash", {{"..\\escaped", "x"}, {"summary", summary}}},
      // Built as "b.tra", renamed below: the writer refuses to repeat a name.
      {"repeated name", {{"summary", summary}, {"a.tra", tra(1)}, {"S1.XY", pattern},
                         {"b.tra", tra(2)}}},
      {"missing summary", {{"a.tra", tra(1)}, {"S1.XY", pattern}}},
      {"missing fit file", {{"summary", summary}, {"S1.XY", pattern}}},
      {"missing pattern", {{"summary", summary}, {"a.tra", tra(1)}}},
      {"unreadable pattern", {{"summary", summary}, {"a.tra", tra(1)}, {"S1.XY", "a b\n"}}},
      {"huge entry", {{"summary", summary}, {"a.tra", tra(1) + std::string(5000, ' ')},
                      {"S1.XY", pattern}}},
  };
  fs::create_directory(work_ / "tmpproj");
  write(work_ / "tmpproj" / "S1.XY", "the loaded pattern");
  write(save_ / "zerulan0.tra", "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = root_ / "bad.enc";
    std::string bytes = project::build_archive(c.entries);
    for (auto at = bytes.find("b.tra"); at != std::string::npos; at = bytes.find("b.tra", at))
      bytes[at] = 'a';
    project::write_file_replacing(archive, bytes);
    EXPECT_THROW(project::OpenedProject(archive, work_, 4096), project::ProjectError);
    EXPECT_EQ(listing(work_), std::set<std::string>{"tmpproj"});
    EXPECT_EQ(listing(work_ / "tmpproj"), std::set<std::string>{"S1.XY"});
    EXPECT_EQ(listing(save_), std::set<std::string>{"zerulan0.tra"});
    EXPECT_EQ(listing(root_), (std::set<std::string>{"bad.enc", "outside", "save", "work"}));
    EXPECT_TRUE(listing(outside_).empty());
  }
  // Not a ZIP archive at all.
  write(root_ / "bad.enc", "PK but not really");
  EXPECT_THROW(project::OpenedProject(root_ / "bad.enc", work_), project::ProjectError);
  EXPECT_EQ(listing(work_), std::set<std::string>{"tmpproj"});
}

namespace {

// `bytes` with the uncompressed size that the local and the central header of entry
// `name` declare set to `size`: an archive that claims more than it holds.
std::string with_declared_size(std::string bytes, const std::string& name, std::uint32_t size) {
  auto u16 = [&](std::size_t at) {
    return std::size_t(static_cast<unsigned char>(bytes[at])) |
           std::size_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto put32 = [&](std::size_t at) {
    for (int k = 0; k < 4; ++k) bytes[at + std::size_t(k)] = static_cast<char>(size >> (8 * k));
  };
  int patched = 0;
  for (const auto& [signature, size_at, name_length_at, name_at] :
       {std::tuple<std::string, std::size_t, std::size_t, std::size_t>{"PK\3\4", 22, 26, 30},
        {"PK\1\2", 24, 28, 46}}) {
    for (auto at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
      if (bytes.compare(at + name_at, u16(at + name_length_at), name) != 0 ||
          u16(at + name_length_at) != name.size())
        continue;
      put32(at + size_at);
      ++patched;
    }
  }
  EXPECT_EQ(patched, 2) << name;
  return bytes;
}

}  // namespace

// Opening a project unpacks only what its summary names, and refuses before unpacking
// anything an archive whose declared sizes or entry count no project reaches.
TEST_F(ProjectArchive, OpeningUnpacksOnlyNamedEntriesWithinLimits) {
  std::vector<ArchiveEntry> entries =
      project::project_entries(worked_example(), "S1.XY", work_ / "S1.XY");
  entries.push_back({"extra.bin", std::string(100000, 'z')});
  const fs::path archive = root_ / "extra.enc";
  project::write_file_replacing(archive, project::build_archive(entries));
  {
    project::OpenedProject opened(archive, work_);
    fs::path unpacked;
    for (const auto& e : fs::directory_iterator(work_))
      if (e.path().filename().string().rfind(".tmpproj-", 0) == 0) unpacked = e.path();
    ASSERT_FALSE(unpacked.empty());
    EXPECT_EQ(listing(unpacked),
              (std::set<std::string>{"summary", "S1.XY", "zerulan0.tra", "zerulan0.dat",
                                     "zerulan1.tra", "zerulan1.dat"}));
  }

  const std::string summary =
      "[exp_filename]\nS1.XY\n[fits]\n 0 0 1 a.tra a.tra 1 1\n" + [] {
        std::string rest;
        for (int n = 2; n <= 15; ++n) rest += " 0 0 norm No_fit_stored No_fit_stored 1 0\n";
        return rest;
      }();
  const std::vector<ArchiveEntry> small = {
      {"summary", summary}, {"a.tra", tra(1)}, {"S1.XY", "10 100\n11 90\n"}};
  // Two entries of 300 MB each: each below the entry limit, together above the ceiling.
  const std::string declared = with_declared_size(
      with_declared_size(project::build_archive(small), "a.tra", 300u << 20), "S1.XY",
      300u << 20);
  std::vector<ArchiveEntry> many = small;
  for (std::size_t n = many.size(); n <= project::kMaxEntries; ++n)
    many.push_back({"unused" + std::to_string(n), "x"});
  struct Case {
    const char* what;
    std::string bytes;
    const char* message_part;
  };
  const Case cases[] = {
      {"declared total above the ceiling", declared, "more than a project may hold (512 MB)"},
      {"too many entries", project::build_archive(many), "a project has at most 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::write_file_replacing(archive, c.bytes);
    try {
      project::OpenedProject opened(archive, work_);
      ADD_FAILURE() << "opened";
    } catch (const project::ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(listing(work_), (std::set<std::string>{"S1.XY"}));
  }
}

TEST_F(ProjectArchive, FailedCommitRemovesWhatItPlaced) {
  const fs::path archive = save_archive(worked_example());
  fs::remove_all(save_);
  fs::create_directory(save_);
  fs::create_directory(work_ / "tmpproj");
  write(work_ / "tmpproj" / "S1.XY", "the loaded pattern");

  project::OpenedProject opened(archive, work_);
  // The second fit's pattern goes missing after the archive was read.
  for (const auto& e : fs::directory_iterator(work_))
    if (e.path().filename().string().rfind(".tmpproj-", 0) == 0)
      fs::remove(e.path() / "zerulan0.tra");
  fits::FitMatrix fit_slots = *opened.summary().fit_slots;
  const fits::FitMatrix before = fit_slots;
  EXPECT_THROW(opened.commit(fit_slots, save_, work_ / "tmpproj"), project::ProjectError);
  EXPECT_EQ(fit_slots, before);
  EXPECT_TRUE(listing(save_).empty());
  EXPECT_EQ(listing(work_ / "tmpproj"), std::set<std::string>{"S1.XY"});
  EXPECT_EQ(read(work_ / "tmpproj" / "S1.XY"), "the loaded pattern");
}

TEST_F(ProjectArchive, LinksAreReplacedNeverFollowed) {
  // A link where the archive goes: the link is replaced, its target untouched.
  write(outside_ / "victim", "precious");
  fs::create_symlink(outside_ / "victim", root_ / "p.enc");
  save_archive(worked_example());
  EXPECT_FALSE(fs::is_symlink(root_ / "p.enc"));
  EXPECT_EQ(read(outside_ / "victim"), "precious");

  // A work folder that is a link, and links inside a real work folder.
  fs::create_symlink(outside_, work_ / "tmpproj");
  project::empty_work_folder(work_ / "tmpproj");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(work_ / "tmpproj")));
  EXPECT_EQ(read(outside_ / "victim"), "precious");
  fs::create_directory_symlink(outside_, work_ / "tmpproj" / "dir_link");
  fs::create_symlink(outside_ / "victim", work_ / "tmpproj" / "file_link");
  project::empty_work_folder(work_ / "tmpproj");
  EXPECT_TRUE(listing(work_ / "tmpproj").empty());
  EXPECT_EQ(listing(outside_), std::set<std::string>{"victim"});
  EXPECT_EQ(read(outside_ / "victim"), "precious");
}

TEST(ProjectEntryNames, OnlyPlainFileNames) {
  for (const char* good : {"summary", "S1.XY", "zerulan3.tra", ".hidden", "a b", "é.xy"})
    EXPECT_TRUE(project::is_plain_entry_name(good)) << good;
  for (const char* bad : {"", ".", "..", "../a", "a/b", "/a", "a\\b", "C:a", "a/", "a\nb"})
    EXPECT_FALSE(project::is_plain_entry_name(bad)) << bad;
}
