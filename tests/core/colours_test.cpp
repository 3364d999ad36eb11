// Colour names and numbers of the settings file, and the slot colour generator.
#include "colours.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

TEST(Colours, WrittenByNameOrAsEightHexDigits) {
  EXPECT_EQ(colours::to_text(8421504), "clGray");
  EXPECT_EQ(colours::to_text(255), "clRed");
  EXPECT_EQ(colours::to_text(0), "clBlack");
  EXPECT_EQ(colours::to_text(0xF0CAA6), "clSkyBlue");
  // red 0x40, green 0x80, blue 0xC0
  EXPECT_EQ(colours::to_text(colours::from_channels(0x40, 0x80, 0xC0)), "$00C08040");
  EXPECT_EQ(colours::to_text(1), "$00000001");
}

struct ReadCase {
  const char* text;
  std::optional<std::uint32_t> value;
};

TEST(Colours, ReadByNameInAnyCaseOrAsNumber) {
  const ReadCase cases[] = {
      {"clgray", 8421504},  {"CLRED", 255},       {"  clBlue ", 0xFF0000},
      {"$00FF8000", 16744448}, {"8421504", 8421504}, {"$ff", 255},
      {"16777215", 16777215}, {"16777216", std::nullopt}, {"$1000000", std::nullopt},
      {"-1", std::nullopt},  {"", std::nullopt},    {"$", std::nullopt},
      {"grey", std::nullopt}, {"12ab", std::nullopt}, {"$+12", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(colours::from_text(c.text), c.value);
  }
}

TEST(Colours, EveryNameReadsBackToItsValue) {
  for (const auto& named : colours::kNamedColours) {
    SCOPED_TRACE(std::string(named.name));
    EXPECT_EQ(colours::from_text(colours::to_text(named.value)), named.value);
  }
}

TEST(Colours, ChannelsOfTheStoredForm) {
  EXPECT_EQ(colours::red(255), 255);
  EXPECT_EQ(colours::green(255), 0);
  EXPECT_EQ(colours::blue(0xFF0000), 255);
  EXPECT_EQ(colours::from_channels(1, 2, 3), 1u + 256u * 2 + 65536u * 3);
}

TEST(Colours, SlotColoursRepeatFromStartToStart) {
  // The standard fixes the default Mersenne Twister: its first output is 3499211612
  // and its 10000th is 4123659995; a colour keeps the top 24 of the 32 bits.
  colours::SlotColourGenerator a;
  colours::SlotColourGenerator b;
  const std::uint32_t first = a.next();
  EXPECT_EQ(first, 3499211612u >> 8);
  EXPECT_EQ(b.next(), first);
  std::uint32_t last = 0;
  for (int i = 2; i <= 10000; ++i) {
    last = a.next();
    ASSERT_LE(last, colours::kLargest);
  }
  EXPECT_EQ(last, 4123659995u >> 8);
}

// Fit colours skip the sequence's colours that vanish on white or look like the measured
// pattern: pale yellow, near-white, and a red like the measured line.
TEST(Colours, VisibleSlotColoursStandOut) {
  EXPECT_NEAR(colours::contrast_with_white(0x000000), 21.0, 1e-12);
  EXPECT_NEAR(colours::contrast_with_white(0xFFFFFF), 1.0, 1e-12);
  EXPECT_LT(colours::contrast_with_white(colours::from_channels(255, 255, 128)), 3.0);
  colours::SlotColourGenerator raw, visible;
  int skipped = 0;
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t c = visible.next_visible(colours::kRed, colours::kGray);
    EXPECT_GE(colours::contrast_with_white(c), 3.0);
    EXPECT_GE(colours::distance(c, colours::kRed), 100.0);
    EXPECT_GE(colours::distance(c, colours::kGray), 100.0);
    // Drawn from the same sequence, in order.
    while (raw.next() != c) ++skipped;
  }
  EXPECT_GT(skipped, 0);
}

}  // namespace
