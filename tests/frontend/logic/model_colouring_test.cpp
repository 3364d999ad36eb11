// Finding the lines the structure model editor colours, on generated and hand-made models.
#include "model_colouring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mn_template.h"

namespace {

using colouring::find_model_colouring;
using colouring::LineRange;
using colouring::ModelColouring;
using Lines = std::vector<std::string>;

TEST(ModelColouring, GeneratedModelHasItsEightHeadersAndFactorLines) {
  mn_template::Entries e;
  e.tc1 = mn_template::TcSpecies::Mn3;
  Lines lines = mn_template::layer_section(e);
  lines.push_back("0   rotation flag");
  const ModelColouring c = find_model_colouring(lines);
  // Mn (1 atom), O (2), water (6), Mn3+ (2), its water (2), then three one-atom types.
  const std::vector<int> headers{4, 10, 17, 28, 35, 42, 48, 54};
  EXPECT_EQ(c.headers, headers);
  ASSERT_EQ(c.factor_blocks.size(), headers.size());
  for (std::size_t t = 0; t < headers.size(); ++t) {
    EXPECT_EQ(c.factor_blocks[t], (LineRange{headers[t] + 2, headers[t] + 4}));
    EXPECT_EQ(lines[static_cast<std::size_t>(headers[t]) + 2].substr(0, 4),
              t == 1 || t == 4 || t == 6 ? "7.99" : t == 2 ? "9.99" : "24.9");
  }
}

TEST(ModelColouring, BlankAndIndentedLinesAreCountedOutButKeepTheirPlace) {
  const Lines lines{"",   " 1",  "5 3 90", "0.1 27", "\t1",      "",   "  2 'Mn'", "0.5",
                    "1 2", "",   "3 4",    "5 6",    "0 0 0 1", "0 0 1 1", "", "0"};
  const ModelColouring c = find_model_colouring(lines);
  EXPECT_EQ(c.headers, (std::vector<int>{6}));
  // The block runs over the blank line between its first two factor lines.
  EXPECT_EQ(c.factor_blocks, (std::vector<LineRange>{{8, 11}}));
}

TEST(ModelColouring, UnfollowableLayoutsAreLeftUncoloured) {
  const Lines good{"1", "5 3 90", "0.1 27", "2", "1 'A'", "0.5", "1", "2", "3", "0 0 0 1",
                   "1", "0.5", "1", "2", "3", "0 0 0 1"};
  ASSERT_EQ(find_model_colouring(good).headers, (std::vector<int>{4, 10}));
  // A header that is only its count is still a count.
  Lines bare = good;
  bare[4] = "1";
  EXPECT_EQ(find_model_colouring(bare).headers, (std::vector<int>{4, 10}));

  struct Case {
    const char* name;
    std::size_t line;
    const char* text;  // replaces the line; nullptr drops the lines from there on
  };
  const std::vector<Case> cases{
      {"layer count with a comment", 0, "1 ! one"},
      {"no layer type", 0, "0"},
      {"atom-type count not a number", 3, "two"},
      {"header without a count", 10, "'B'"},
      {"negative atom count", 4, "-1 'A'"},
      {"atom count past the end", 10, "9 'B'"},
      {"file ends inside the second type", 13, nullptr},
      {"file ends before the count", 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines = good;
    if (c.text)
      lines[c.line] = c.text;
    else
      lines.resize(c.line);
    EXPECT_EQ(find_model_colouring(lines), ModelColouring{});
  }
  EXPECT_EQ(find_model_colouring({}), ModelColouring{});
}

}  // namespace
