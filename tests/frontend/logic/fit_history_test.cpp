// Fit history: slot shifting and deletion around stuck slots, counters, files, slot commands.
#include "fit_history.h"
#include "bragg.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fits::FitMatrix;
using fits::FitSlot;

// A fit named by one letter: every column tells which fit it is, so a moved
// slot is recognised by all seven columns.
FitSlot letter_fit(char c) {
  FitSlot s;
  s.factor = std::string("1.") + c;
  s.caption = std::string(1, c);
  s.history_name = std::string(1, c) + ".tra";
  s.colour = std::to_string(static_cast<int>(c));
  s.displayed = "1";
  return s;
}

}  // namespace

namespace fits {
// Readable failure output: the seven columns.
void PrintTo(const FitSlot& s, std::ostream* os) {
  *os << '(';
  for (int c = 1; c <= kFitColumns; ++c) *os << (c > 1 ? ", " : "") << '"' << s.column(c) << '"';
  *os << ')';
}
}  // namespace fits

namespace {

// Builds a table from a layout such as "AB.D" ('.' empty) and stuck slot numbers.
FitMatrix make_matrix(const std::string& layout, const std::set<int>& stuck = {}) {
  FitMatrix m;
  for (int s = 1; s <= fits::kFitSlots; ++s) {
    const char c = s <= static_cast<int>(layout.size()) ? layout[s - 1] : '.';
    m.slot(s) = c == '.' ? FitSlot::empty(1000 + s) : letter_fit(c);
    if (stuck.count(s)) m.slot(s).stuck = "1";
  }
  return m;
}

// The layout of a table, trailing empty slots left off.
std::string layout_of(const FitMatrix& m) {
  std::string out;
  for (const auto& s : m) out += s.is_empty() ? '.' : s.caption.at(0);
  out.erase(out.find_last_not_of('.') + 1);
  return out;
}

std::set<int> stuck_of(const FitMatrix& m) {
  std::set<int> out;
  for (int s = 1; s <= fits::kFitSlots; ++s) {
    if (m.slot(s).is_stuck()) out.insert(s);
  }
  return out;
}

// ---- adding ------------------------------------------------------------------

struct AddCase {
  const char* name;
  std::string before;
  std::set<int> stuck;
  std::string after;
  std::set<int> stuck_after;
  char dropped;  // '\0' when no fit leaves
  int count;
};

TEST(FitHistoryAdd, ShiftPastStuckSlots) {
  const AddCase cases[] = {
      {"first fit", "", {}, "Z", {}, '\0', 1},
      {"third run", "BA", {}, "ZBA", {}, '\0', 3},
      // C stuck in slot 3 of A..E: the new fit gives Z, A, C, B, D, E.
      {"stuck slot 3 with five fits", "ABCDE", {3}, "ZACBDE", {3}, '\0', 6},
      {"full history drops slot 15", "ABCDEFGHIJKLMNO", {}, "ZABCDEFGHIJKLMN", {}, 'O', 15},
      // With slot 15 stuck the fit that leaves is the one in slot 14.
      {"slot 15 stuck", "ABCDEFGHIJKLMNO", {15}, "ZABCDEFGHIJKLMO", {15}, 'N', 15},
      {"two stuck slots", "ABCDEFGHIJKLMNO", {2, 14}, "ZBACDEFGHIJKLNM", {2, 14}, 'O', 15},
      // An empty slot moves like a fit: the gap travels down, nothing is lost.
      {"gap above a stuck fit", "B.C", {3}, "ZBC", {3}, '\0', 3},
      // A stuck empty slot keeps its place and is skipped.
      {"stuck empty slot", "A", {2}, "Z.A", {2}, '\0', 2},
      // Fourteen fits and a stuck empty slot 15: only fourteen places exist.
      {"stuck empty slot 15", "ABCDEFGHIJKLMN", {15}, "ZABCDEFGHIJKLM", {15}, 'N', 14},
      // Only a project file can stick slot 1; the newest fit still goes there
      // and the stuck one moves down keeping its flag.
      {"stuck slot 1 from a project", "AB", {1}, "ZAB", {2}, '\0', 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitMatrix m = make_matrix(c.before, c.stuck);
    int count = fits::count_fits(m);
    const auto dropped = fits::add_fit(m, count, "Z", "0.5", 4210752);
    EXPECT_EQ(layout_of(m), c.after);
    EXPECT_EQ(stuck_of(m), c.stuck_after);
    EXPECT_EQ(count, c.count);
    if (c.dropped == '\0') {
      EXPECT_FALSE(dropped.has_value());
    } else {
      ASSERT_TRUE(dropped.has_value());
      EXPECT_EQ(*dropped, letter_fit(c.dropped));
    }
  }
}

TEST(FitHistoryAdd, NewSlotOneAndMovedColumns) {
  FitMatrix m = make_matrix("ABCDE", {3});
  int count = 5;
  fits::add_fit(m, count, "zerulan3.tra", "5", 4210752);
  const FitSlot expected_first{"0", "0", "5", "zerulan3.tra", "zerulan3.tra", "4210752", "1"};
  EXPECT_EQ(m.slot(1), expected_first);
  // Every column travels with its fit.
  EXPECT_EQ(m.slot(2), letter_fit('A'));
  EXPECT_EQ(m.slot(4), letter_fit('B'));
  EXPECT_EQ(m.slot(6), letter_fit('E'));
  const auto view = fits::box_view(m.slot(1));
  EXPECT_EQ(view.caption, "zerulan3.tra");
  EXPECT_TRUE(view.ticked);
  EXPECT_FALSE(view.bold);
}

// ---- deleting -----------------------------------------------------------------

struct DeleteCase {
  const char* name;
  std::string before;
  std::set<int> stuck;
  int slot;
  fits::DeleteOutcome outcome;
  std::string after;
  int count;
  int emptied;  // the last slot not stuck, which takes the new empty record; 0 when none
};

TEST(FitHistoryDelete, MoveUpPastStuckSlots) {
  using fits::DeleteOutcome;
  const DeleteCase cases[] = {
      {"slot 2 of five", "ABCDE", {}, 2, DeleteOutcome::Deleted, "ACDE", 4, 15},
      // D moves over the stuck C into slot 2, E into slot 4.
      {"slot 2 of five, C stuck", "ABCDE", {3}, 2, DeleteOutcome::Deleted, "ADCE", 4, 15},
      {"slot 15 stuck", "ABCDEFGHIJKLMNO", {15}, 2, DeleteOutcome::Deleted, "ACDEFGHIJKLMN.O", 14,
       14},
      {"the only fit", "A", {}, 1, DeleteOutcome::Deleted, "", 0, 15},
      {"the last fit", "ABC", {}, 3, DeleteOutcome::Deleted, "AB", 2, 15},
      // The stuck C keeps slot 3 below an empty slot 2; it still counts.
      {"first fit above a stuck one", "ABC", {3}, 1, DeleteOutcome::Deleted, "B.C", 2, 15},
      {"empty slot", "ABCDE", {}, 7, DeleteOutcome::EmptySlot, "ABCDE", 5, 0},
      {"stuck empty slot", "AB", {4}, 4, DeleteOutcome::EmptySlot, "AB", 2, 0},
      {"stuck fit", "ABCDE", {3}, 3, DeleteOutcome::Protected, "ABCDE", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitMatrix m = make_matrix(c.before, c.stuck);
    const FitMatrix original = m;
    int count = fits::count_fits(m);
    EXPECT_EQ(fits::delete_fit(m, count, c.slot, 777), c.outcome);
    EXPECT_EQ(layout_of(m), c.after);
    EXPECT_EQ(stuck_of(m), c.stuck);
    EXPECT_EQ(count, c.count);
    if (c.emptied) {
      EXPECT_EQ(m.slot(c.emptied), FitSlot::empty(777));
    } else {
      EXPECT_EQ(m, original);
    }
  }
}

TEST(FitHistoryDelete, ProtectedMessageAndFlagRedrawAfterGap) {
  FitMatrix m = make_matrix("ABC", {3});
  m.slot(3).caption = "zerulan3.tra";
  EXPECT_EQ(fits::protected_message(m.slot(3)),
            "zerulan3.tra is protected. Please unstick it if you wish to delete it");
  int count = 3;
  fits::delete_fit(m, count, 1, 0);
  // The stuck fit in slot 3 is beyond the count but still drawn.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(fits::displayed_slots(m), (std::vector<int>{1, 3}));
}

TEST(FitHistory, EmptyAllTakesFreshColours) {
  FitMatrix m = make_matrix("ABC", {2});
  int count = 3;
  std::uint32_t next = 0;
  fits::empty_all(m, count, [&next] { return ++next; });
  EXPECT_EQ(count, 0);
  for (int s = 1; s <= fits::kFitSlots; ++s) {
    EXPECT_EQ(m.slot(s), FitSlot::empty(static_cast<std::uint32_t>(s)));
  }
  const FitSlot expected{"0", "0", "norm", "No_fit_stored", "No_fit_stored", "3", "0"};
  EXPECT_EQ(m.slot(3), expected);
}

// ---- slot commands --------------------------------------------------------------

TEST(FitHistoryCommands, StickModes) {
  FitMatrix m = make_matrix("ABC", {3});
  struct Case {
    int slot;
    fits::StickMode mode;
    const char* name;
    const char* caption;
    const char* stuck_after;
  } cases[] = {
      {1, fits::StickMode::CantStick, "Cant_Stick", "First item cannot be sticked", "0"},
      {2, fits::StickMode::Stick, "Stick", "Stick this item", "1"},
      {3, fits::StickMode::Unstick, "Unstick", "Unstick this item", "0"},
      {9, fits::StickMode::Stick, "Stick", "Stick this item", "1"},  // empty slots too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    const auto mode = fits::stick_mode(m, c.slot);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(fits::stick_mode_name(mode), c.name);
    EXPECT_EQ(fits::stick_mode_caption(mode), c.caption);
    fits::apply_stick(m, c.slot, mode);
    EXPECT_EQ(m.slot(c.slot).stuck, c.stuck_after);
    EXPECT_EQ(fits::box_view(m.slot(c.slot)).bold, m.slot(c.slot).stuck == "1");
  }
  // A slot 1 stuck by a project file can be released.
  m.slot(1).stuck = "1";
  EXPECT_EQ(fits::stick_mode(m, 1), fits::StickMode::Unstick);
}

TEST(FitHistoryCommands, CaptionFromEditor) {
  const struct {
    const char* text;
    const char* caption;  // nullptr: refused
  } cases[] = {
      {"smectite 12A", "smectite 12A"}, {"first\nsecond", "first"}, {"first\r\nsecond", "first"},
      {"  padded  ", "padded"},         {"", nullptr},             {"\nsecond", nullptr},
      {"   \n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FitMatrix m = make_matrix("AB");
    const bool changed = fits::change_caption(m, 2, c.text);
    EXPECT_EQ(changed, c.caption != nullptr);
    EXPECT_EQ(m.slot(2).caption, c.caption ? c.caption : "B");
    EXPECT_EQ(m.slot(2).history_name, "B.tra");  // the files keep their name
  }
}

TEST(FitHistoryCommands, ColourText) {
  FitMatrix m = make_matrix("A");
  fits::set_colour(m, 1, 0x123456);  // 0x56 + 256*0x34 + 65536*0x12
  EXPECT_EQ(m.slot(1).colour, "1193046");
  fits::set_colour(m, 1, 255);
  EXPECT_EQ(m.slot(1).colour, "255");
  EXPECT_EQ(fits::colour_text(0x1000005), "5");  // only 24 bits are a colour
  EXPECT_EQ(fits::colour_text(16777215), "16777215");
}

TEST(FitHistoryCommands, BoxChangeAfterEngineRunIsNotRecorded) {
  FitMatrix m = make_matrix("AB");
  bool from_engine = true;
  EXPECT_FALSE(fits::record_box_change(m, 2, false, from_engine));
  EXPECT_FALSE(from_engine);
  EXPECT_EQ(m.slot(2).displayed, "1");
  EXPECT_TRUE(fits::record_box_change(m, 2, false, from_engine));
  EXPECT_EQ(m.slot(2).displayed, "0");
  EXPECT_TRUE(fits::record_box_change(m, 2, true, from_engine));
  EXPECT_EQ(m.slot(2).displayed, "1");
}

TEST(FitHistory, BoxViews) {
  FitMatrix m = make_matrix("AB", {2});
  m.slot(1).displayed = "0";
  const auto empty = fits::box_view(m.slot(3));
  EXPECT_EQ(empty.caption, "No fit stored");
  EXPECT_FALSE(empty.ticked);
  EXPECT_FALSE(empty.bold);
  const auto first = fits::box_view(m.slot(1));
  EXPECT_EQ(first.caption, "A");
  EXPECT_FALSE(first.ticked);
  EXPECT_FALSE(first.bold);
  const auto second = fits::box_view(m.slot(2));
  EXPECT_TRUE(second.ticked);
  EXPECT_TRUE(second.bold);
}

TEST(FitHistory, ColumnsInOrderAndRange) {
  const FitSlot s{"1", "0", "0.04", "cap", "zerulan3.tra", "255", "1"};
  const char* expected[] = {"1", "0", "0.04", "cap", "zerulan3.tra", "255", "1"};
  for (int c = 1; c <= fits::kFitColumns; ++c) EXPECT_EQ(s.column(c), expected[c - 1]);
  EXPECT_THROW(s.column(0), std::out_of_range);
  EXPECT_THROW(s.column(8), std::out_of_range);
  FitMatrix m;
  EXPECT_THROW(m.slot(0), std::out_of_range);
  EXPECT_THROW(m.slot(16), std::out_of_range);
}

// ---- pattern maximum and factor ---------------------------------------------------

TEST(FitHistoryFactor, FactorText) {
  const struct {
    double reference, max;
    const char* text;
  } cases[] = {
      {2000, 400, "5"},
      {8000, 2e5, "0.04"},
      {1200, 3600, "0.333333333333333"},
      {0, 400, "0"},
      {2000, 0, "norm"},
      {2000, -3, "norm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fits::normalization_factor_text(c.reference, c.max), c.text);
  }
}

TEST(FitHistoryFactor, PatternMaximum) {
  const struct {
    const char* name;
    const char* text;
    double max;
  } cases[] = {
      // The two header lines never count, even when they look like data.
      {"engine file", "9999 9999\r\n8888 8888\r\n  0.100000   5.00000\r\n  0.200000   400.00000\r\n"
                      "  0.300000   12.50000\r\n", 400},
      {"comments and blank lines", "h1\nh2\n# 0.1 1000\n\n0.1 3\n   \n0.2 2\n", 3},
      {"comma decimals", "h1\nh2\n0,1   3,5\n0,2   2,25\n", 3.5},
      {"tab and plus sign", "h1\nh2\n0.1\t7\n0.2 +8\n", 8},
      {"all zero", "h1\nh2\n0.1 0\n0.2 0\n", 0},
      {"all negative", "h1\nh2\n0.1 -4\n0.2 -1\n", -1},
      {"header only", "h1\nh2\n", 0},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    EXPECT_DOUBLE_EQ(fits::max_pattern_intensity(in, "zerulan.tra"), c.max);
  }
}

TEST(FitHistoryFactor, MaximumWithinTheMeasuredAngles) {
  // At λ = 2 Å, s = sin θ: s = 0.1 lies at 2θ = 11.48°, 0.3 at 34.92°, 0.6 at 73.74°. A
  // strong low-angle line outside a 5-65° pattern must not set the fit's scale.
  const char* text = "h1\nh2\n0.0157 900\n0.1 20\n0.3 50\n0.6 70\n";
  const struct {
    const char* name;
    std::optional<fits::AngleWindow> window;
    double max;
  } cases[] = {
      {"no pattern: the whole file", std::nullopt, 900},
      {"within 5-65 degrees", fits::AngleWindow{2.0, 5, 65}, 50},
      {"one point inside", fits::AngleWindow{2.0, 11.47, 11.49}, 20},
      {"no point inside: the whole file", fits::AngleWindow{2.0, 80, 90}, 900},
      // At 5 Å, s = 0.6 has no angle: skipped, not taken as the maximum.
      {"abscissas beyond the wavelength skipped", fits::AngleWindow{5.0, 10, 180}, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(text);
    EXPECT_DOUBLE_EQ(fits::max_pattern_intensity(in, "zerulan.tra", c.window), c.max);
  }
}

TEST(FitHistoryFactor, PatternErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"h1\nh2\n0.1 5\n0.2 abc\n", "zerulan.tra:4:"},
      {"h1\nh2\n0.5\n", "zerulan.tra:3:"},
      {"h1\nh2\n0.1 5\n0.2 nan\n", "zerulan.tra:4:"},
      {"h1\nh2\n0.1 5 6\n", "zerulan.tra:3:"},
      {"h1\nh2\n0.1 +-5\n", "zerulan.tra:3:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    try {
      fits::max_pattern_intensity(in, "zerulan.tra");
      ADD_FAILURE() << "no error";
    } catch (const fits::FitFileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
    }
  }
}

// ---- files ----------------------------------------------------------------------

class FitFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    work_ = root_ / "work";
    save_ = root_ / "save";
    fs::create_directories(work_);
    fs::create_directories(save_);
  }
  TempFolder tmp_{"fit_history_test"};

  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> save_listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(save_)) names.insert(e.path().filename().string());
    return names;
  }
  // A calculated pattern whose largest intensity is `max`.
  static std::string pattern(double max) {
    return "header one\r\nheader two\r\n  0.100000   1.00000\r\n  0.200000   " +
           std::to_string(max) + "\r\n";
  }

  fs::path root_, work_, save_;
};

TEST_F(FitFiles, CountersSkipTakenPatternNames) {
  EXPECT_EQ(fits::next_free_counter(save_, "zerulan"), 0);
  write(save_ / "zerulan0.tra", "x");
  write(save_ / "zerulan1.tra", "x");
  EXPECT_EQ(fits::next_free_counter(save_, "zerulan"), 2);
  EXPECT_EQ(fits::next_free_counter(save_, "combined_fit"), 0);
  // Any of the three history files takes its number, a dangling link too.
  write(save_ / "zerulan2.res", "x");
  EXPECT_EQ(fits::next_free_counter(save_, "zerulan"), 3);
  write(save_ / "zerulan3.dat", "x");
  fs::create_symlink(root_ / "nowhere", save_ / "zerulan4.tra");
  write(save_ / "zerulan6.tra", "x");  // the first free number, not one past the highest
  EXPECT_EQ(fits::next_free_counter(save_, "zerulan"), 5);
  EXPECT_EQ(fits::history_file_name("zerulan", 10, ".dat"), "zerulan10.dat");
}

TEST_F(FitFiles, FirstRunCopiesTheThreeEngineFiles) {
  const std::string tra = pattern(400), res = "report\r\nÅ line\r\n", dat = "model\n";
  write(work_ / "zerulan.tra", tra);
  write(work_ / "zerulan.res", res);
  write(work_ / "zerulan.dat", dat);
  FitMatrix m;
  int count = 0;
  const auto added =
      fits::add_fit_to_history(m, count, work_, save_, fits::kEngineBase, true, 2000, 4210752);
  EXPECT_EQ(added.files.history_name, "zerulan0.tra");
  EXPECT_EQ(save_listing(), (std::set<std::string>{"zerulan0.tra", "zerulan0.res", "zerulan0.dat"}));
  EXPECT_EQ(read(save_ / "zerulan0.tra"), tra);
  EXPECT_EQ(read(save_ / "zerulan0.res"), res);
  EXPECT_EQ(read(save_ / "zerulan0.dat"), dat);
  const FitSlot expected{"0", "0", "5", "zerulan0.tra", "zerulan0.tra", "4210752", "1"};
  EXPECT_EQ(m.slot(1), expected);
  EXPECT_EQ(count, 1);
}

TEST_F(FitFiles, CombinedFitKeepsOnlyItsPattern) {
  write(work_ / "combined_fit.tra", pattern(10));
  write(work_ / "combined_fit.res", "stray");
  write(save_ / "combined_fit0.tra", "older");
  const auto stored = fits::store_fit_files(work_, save_, fits::kCombinedBase, false);
  EXPECT_EQ(stored.history_name, "combined_fit1.tra");
  EXPECT_DOUBLE_EQ(stored.max_intensity, 10);
  EXPECT_EQ(save_listing(), (std::set<std::string>{"combined_fit0.tra", "combined_fit1.tra"}));
  EXPECT_EQ(read(save_ / "combined_fit0.tra"), "older");
}

// A model kept without its pattern (a gap in the numbers) is never replaced, and links
// planted at the names of earlier temporaries are not followed.
TEST_F(FitFiles, MissingReportSkippedAndKeptFilesNeverReplaced) {
  write(work_ / "zerulan.tra", pattern(1));
  write(work_ / "zerulan.dat", "new model");
  write(save_ / "zerulan0.dat", "user's model");
  write(root_ / "victim", "user file");
  fs::create_symlink(root_ / "victim", save_ / ".zerulan1.tra.part");
  fs::create_symlink(root_ / "victim", save_ / ".zerulan1.dat.part");
  const auto stored = fits::store_fit_files(work_, save_, "zerulan", true);
  EXPECT_EQ(stored.history_name, "zerulan1.tra");
  EXPECT_EQ(save_listing(), (std::set<std::string>{"zerulan0.dat", "zerulan1.tra", "zerulan1.dat",
                                                   ".zerulan1.tra.part", ".zerulan1.dat.part"}));
  EXPECT_EQ(read(save_ / "zerulan0.dat"), "user's model");
  EXPECT_EQ(read(save_ / "zerulan1.dat"), "new model");
  EXPECT_EQ(read(root_ / "victim"), "user file");
}

TEST_F(FitFiles, FailedStoreChangesNothing) {
  const struct {
    const char* name;
    const char* tra;  // nullptr: no pattern in the working directory
  } cases[] = {
      {"no pattern", nullptr},
      {"bad intensity", "h1\nh2\n0.1 5\n0.2 x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "zerulan.tra");
    if (c.tra) write(work_ / "zerulan.tra", c.tra);
    write(work_ / "zerulan.res", "report");
    write(work_ / "zerulan.dat", "model");
    write(save_ / "zerulan0.tra", pattern(3));
    FitMatrix m = make_matrix("ABC", {2});
    const FitMatrix before = m;
    const auto listing = save_listing();
    int count = 3;
    EXPECT_THROW(fits::add_fit_to_history(m, count, work_, save_, "zerulan", true, 100, 1),
                 fits::FitFileError);
    EXPECT_EQ(m, before);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(save_listing(), listing);
  }
}

TEST_F(FitFiles, SixteenRunsDropTheFirstFitButKeepItsFiles) {
  FitMatrix m;
  int count = 0;
  for (int run = 0; run < 16; ++run) {
    write(work_ / "zerulan.tra", pattern(100 + run));
    write(work_ / "zerulan.res", "report");
    write(work_ / "zerulan.dat", "model");
    fits::add_fit_to_history(m, count, work_, save_, "zerulan", true, 200,
                             static_cast<std::uint32_t>(run));
  }
  EXPECT_EQ(count, 15);
  EXPECT_EQ(m.slot(1).history_name, "zerulan15.tra");
  EXPECT_EQ(m.slot(15).history_name, "zerulan1.tra");
  for (const auto& s : m) EXPECT_NE(s.history_name, "zerulan0.tra");
  EXPECT_TRUE(fs::exists(save_ / "zerulan0.tra"));
  EXPECT_EQ(save_listing().size(), 48u);  // 16 runs × three files, no temporaries
}

TEST_F(FitFiles, SaveFitCopiesByteForByte) {
  std::string bytes = pattern(5);
  bytes += std::string("\0\xff tail\r\n", 9);
  write(save_ / "zerulan3.tra", bytes);
  FitMatrix m;
  m.slot(2).history_name = "zerulan3.tra";
  write(root_ / "out.tra", "old content that is longer than the new one? no, but replaced");
  EXPECT_TRUE(fits::save_fit_copy(m, 2, save_, root_ / "out.tra"));
  EXPECT_EQ(read(root_ / "out.tra"), bytes);
  EXPECT_FALSE(fits::save_fit_copy(m, 1, save_, root_ / "empty.tra"));  // empty slot
  EXPECT_FALSE(fs::exists(root_ / "empty.tra"));
  EXPECT_FALSE(fits::save_fit_copy(m, 2, save_, root_ / "no_such_dir" / "out.tra"));
  m.slot(2).history_name = "../work/zerulan.tra";  // never steers outside the save directory
  EXPECT_FALSE(fits::fit_file_path(m, 2, save_).has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);
}

TEST_F(FitFiles, FailedCopyLeavesDestination) {
  write(root_ / "dest.tra", "kept");
  EXPECT_THROW(fits::copy_file_replacing(save_ / "missing.tra", root_ / "dest.tra"),
               fits::FitFileError);
  EXPECT_EQ(read(root_ / "dest.tra"), "kept");
}

// A link at the chosen name is replaced by the copy; its target is left alone.
TEST_F(FitFiles, CopyNeverWritesThroughALink) {
  write(root_ / "victim", "user file");
  write(save_ / "zerulan0.tra", "fit");
  fs::create_symlink(root_ / "victim", root_ / "dest.tra");
  fits::copy_file_replacing(save_ / "zerulan0.tra", root_ / "dest.tra");
  EXPECT_FALSE(fs::is_symlink(root_ / "dest.tra"));
  EXPECT_EQ(read(root_ / "dest.tra"), "fit");
  EXPECT_EQ(read(root_ / "victim"), "user file");
}

// ---- the engine's output ----------------------------------------------------------

TEST_F(FitFiles, PreviousPatternIsPutBackWhenTheRunWritesNone) {
  write(work_ / "zerulan.tra", "old pattern");
  {
    fits::PreviousPattern previous(work_ / "zerulan.tra");
    EXPECT_TRUE(previous.was_present());
    EXPECT_FALSE(fs::exists(work_ / "zerulan.tra"));  // a failed run cannot leave it there
    EXPECT_FALSE(previous.new_pattern_exists());
  }
  EXPECT_EQ(read(work_ / "zerulan.tra"), "old pattern");
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
}

// Settling early puts the user's file back at once; the destructor then does nothing more.
TEST_F(FitFiles, PreviousPatternSettledBeforeTheEnd) {
  write(work_ / "zerulan.tra", "old pattern");
  fits::PreviousPattern previous(work_ / "zerulan.tra");
  previous.settle();
  EXPECT_EQ(read(work_ / "zerulan.tra"), "old pattern");
  EXPECT_TRUE(previous.was_present());
  write(work_ / "zerulan.tra", "written later");
  previous.settle();
  EXPECT_EQ(read(work_ / "zerulan.tra"), "written later");
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
}

TEST_F(FitFiles, PreviousPatternIsDroppedWhenTheRunWritesOne) {
  write(work_ / "zerulan.tra", "old pattern");
  {
    fits::PreviousPattern previous(work_ / "zerulan.tra");
    write(work_ / "zerulan.tra", "new pattern");
    EXPECT_TRUE(previous.new_pattern_exists());
  }
  EXPECT_EQ(read(work_ / "zerulan.tra"), "new pattern");
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1);
}

TEST_F(FitFiles, NoPreviousPattern) {
  {
    fits::PreviousPattern previous(work_ / "zerulan.tra");
    EXPECT_FALSE(previous.was_present());
    EXPECT_FALSE(previous.new_pattern_exists());
  }
  EXPECT_FALSE(fs::exists(work_ / "zerulan.tra"));
  {
    fits::PreviousPattern previous(work_ / "zerulan.tra");
    write(work_ / "zerulan.tra", "first pattern");
    EXPECT_TRUE(previous.new_pattern_exists());
  }
  EXPECT_EQ(read(work_ / "zerulan.tra"), "first pattern");
}

// ---- drawing a fit ----------------------------------------------------------------

TEST(FitDrawing, AngleOfAbscissa) {
  constexpr double kLambda = 1.5418;
  // Closed forms: s·λ/2 = sin θ.
  const struct {
    double s;
    double angle;
  } cases[] = {
      {0.0, 0.0},
      {1 / kLambda, 60.0},               // sin θ = 1/2
      {std::sqrt(2.0) / kLambda, 90.0},  // sin θ = √2/2
      {2 / kLambda, 180.0},              // sin θ = 1, the largest abscissa with an angle
      {-1 / kLambda, -60.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    const auto angle = bragg::two_theta_of_s(c.s, kLambda);
    ASSERT_TRUE(angle.has_value());
    EXPECT_NEAR(*angle, c.angle, 1e-9);
  }
  // s = 0.5 at 1.5418 Å: sin θ = 0.38545, θ = 22.67168°.
  EXPECT_NEAR(*bragg::two_theta_of_s(0.5, kLambda), 45.34336, 1e-5);
  EXPECT_FALSE(bragg::two_theta_of_s(2 / kLambda + 1e-9, kLambda).has_value());
  EXPECT_FALSE(bragg::two_theta_of_s(1.3, kLambda).has_value());
  EXPECT_FALSE(bragg::two_theta_of_s(-1.3, kLambda).has_value());
}

TEST(FitDrawing, ReadFitPattern) {
  constexpr double kLambda = 1.5418;
  const std::string text =
      " Test 1st line\r\n3\r\n"
      "  0.000000   1.50000\r\n"
      "# a comment after the header\r\n"
      "\r\n"
      "0,5\t\t 2,25\r\n"
      "  1.297185   -3   \r\n";
  std::istringstream in(text);
  const Dataset d = fits::read_fit_pattern(in, "zerulan0.tra", kLambda);
  ASSERT_EQ(d[0].size(), 3u);
  ASSERT_EQ(d[1].size(), 3u);
  EXPECT_EQ(d[0][0], 0.0);
  EXPECT_NEAR(d[0][1], 45.34336, 1e-5);
  EXPECT_NEAR(d[0][2], 2 * std::asin(1.297185 * kLambda / 2) * 180 / 3.141592653589793, 1e-12);
  EXPECT_EQ(d[1], (std::vector<double>{1.5, 2.25, -3}));

  std::istringstream header_only("h1\nh2\n");
  EXPECT_TRUE(fits::read_fit_pattern(header_only, "x", kLambda)[0].empty());
}

TEST(FitDrawing, ReadFitPatternErrorsNameTheLine) {
  const struct {
    const char* name;
    const char* text;
    const char* where;
  } cases[] = {
      {"one field", "h1\nh2\n0.1 5\n0.2\n", "zerulan4.tra:4: the line is not two numbers"},
      {"three fields", "h1\nh2\n0.1 5 6\n", "zerulan4.tra:3: the line is not two numbers"},
      {"text", "h1\nh2\n\n0.1 5\nabc 6\n", "zerulan4.tra:5: the line is not two numbers"},
      {"no angle", "h1\nh2\n0.1 5\n1.4 5\n",
       "zerulan4.tra:4: the abscissa 1.4 has no angle at the wavelength 1.5418"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    try {
      fits::read_fit_pattern(in, "zerulan4.tra", 1.5418);
      ADD_FAILURE() << "no error";
    } catch (const fits::FitFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.where);
    }
  }
  EXPECT_THROW(fits::read_fit_pattern(fs::path("/no/such/dir/zerulan0.tra"), 1.5418),
               fits::FitFileError);
}

TEST(FitDrawing, SegmentsAtTheMappedPixels) {
  // Window 10°..20° at 10 pixels per degree and 2 pixels per unit, margins 20 and 40,
  // height 200: angle a lands on column 20 + (a - 10)·10, intensity v on row 160 - 2v.
  plot::Window w;
  w.min_angle = 10;
  w.max_angle = 20;
  w.unit_x = 10;
  w.unit_y = 2;
  const plot::Margins m{20, 10, 40};
  using S = fits::PixelSegment;
  const Dataset fit{{{5, 7, 10, 15, 20, 25}, {10, 15, 20, 30, 40, 50}}};
  // Plain: the pen starts on the first point and goes to each point inside the window,
  // so the first piece comes in from (-30, 140), skipping 7° outside the window.
  EXPECT_EQ(fits::fit_segments(fit, w, m, 200, std::nullopt, false),
            (std::vector<S>{{-30, 140, 20, 120}, {20, 120, 70, 100}, {70, 100, 120, 80}}));
  // Antialiased: each point inside joins the one before it.
  EXPECT_EQ(fits::fit_segments(fit, w, m, 200, std::nullopt, true),
            (std::vector<S>{{-10, 130, 20, 120}, {20, 120, 70, 100}, {70, 100, 120, 80}}));
  // A factor of 2 doubles every height above the bottom edge.
  EXPECT_EQ(fits::fit_segments(fit, w, m, 200, 2.0, false),
            (std::vector<S>{{-30, 120, 20, 80}, {20, 80, 70, 40}, {70, 40, 120, 0}}));
  // Halves round to the even pixel: 10.25° gives 22.5 -> 22, 10.75° 27.5 -> 28, and
  // intensity 0.25 gives 159.5 -> 160, 0.75 158.5 -> 158.
  const Dataset halves{{{10.25, 10.75}, {0.25, 0.75}}};
  EXPECT_EQ(fits::fit_segments(halves, w, m, 200, std::nullopt, false),
            (std::vector<S>{{22, 160, 28, 158}}));
  // A single point, or none, draws nothing.
  EXPECT_TRUE(fits::fit_segments(Dataset{{{15}, {1}}}, w, m, 200, std::nullopt, false).empty());
  EXPECT_TRUE(fits::fit_segments(Dataset{}, w, m, 200, std::nullopt, true).empty());
}

TEST(FitDrawing, ClipSegment) {
  using S = fits::PixelSegment;
  S inside{1, 2, 30, 40};
  EXPECT_TRUE(fits::clip_segment(inside, 0, 0, 100, 100));
  EXPECT_EQ(inside, (S{1, 2, 30, 40}));
  S across{-100, 50, 300, 50};
  EXPECT_TRUE(fits::clip_segment(across, 0, 0, 100, 100));
  EXPECT_EQ(across, (S{0, 50, 100, 50}));
  // From far up to a point inside: the cut keeps the direction of the whole piece.
  S steep{0, -1e12, 100, 100};
  EXPECT_TRUE(fits::clip_segment(steep, -10, -10, 200, 200));
  EXPECT_NEAR(steep.x1, 100 * (1e12 - 10) / (1e12 + 100), 1e-9);
  EXPECT_DOUBLE_EQ(steep.y1, -10);
  EXPECT_EQ(steep.x2, 100);
  EXPECT_EQ(steep.y2, 100);
  S outside{-50, -50, -10, 500};
  EXPECT_FALSE(fits::clip_segment(outside, 0, 0, 100, 100));
  S infinite{0, 0, 1e308 * 10, 5};
  EXPECT_FALSE(fits::clip_segment(infinite, 0, 0, 100, 100));
}

}  // namespace
