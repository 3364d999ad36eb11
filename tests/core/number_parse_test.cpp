// Whole-text parsing of decimal reals and 32-bit integers.
#include "number_parse.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A missing value means the text must be rejected.
struct RealCase {
  const char* text;
  std::optional<double> value;
};

// The whole text must be the number. Blanks, decimal commas, inf, nan, hex and an overflowing
// 1e999 are refused, while a missing integer or fraction part (".5", "5.") is allowed.
TEST(NumberParse, Reals) {
  const RealCase cases[] = {
      {"1.5418", 1.5418}, {"-3", -3.0},      {"+2.5", 2.5},      {"1.5E3", 1500.0},
      {"1.5e-3", 0.0015}, {".5", 0.5},       {"5.", 5.0},        {"0", 0.0},
      {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1,5", std::nullopt},
      {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"0x10", std::nullopt}, {"1e", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
      {"+-1", std::nullopt}, {"1e999", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numtext::parse_real(c.text), c.value);
  }
}

struct IntCase {
  const char* text;
  std::optional<std::int32_t> value;
};

// Only plain signed decimal integers within 32 bits are accepted; 2147483648, one past the
// maximum, is refused, as are a fraction and an exponent.
TEST(NumberParse, Integers) {
  const IntCase cases[] = {
      {"10", 10}, {"-5", -5}, {"+7", 7}, {"2147483647", 2147483647},
      {"2147483648", std::nullopt}, {"1.0", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"+-1", std::nullopt}, {" 1", std::nullopt}, {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numtext::parse_int(c.text), c.value);
  }
}

}  // namespace
