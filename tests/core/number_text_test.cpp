// Number text: fixed and shortest reals with a period, plain integers, under any locale.
#include "number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace {

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

TEST(NumberText, FixedDecimals) {
  const FixedCase cases[] = {
      {5.0229, 5, "5.02290"}, {-3.6, 3, "-3.600"}, {0.5, 3, "0.500"},
      {14.566410000000001, 5, "14.56641"}, {1e6, 2, "1000000.00"}, {0.0, 0, "0"},
      {0.0005, 3, "0.001"},  // 0.0005 is stored just above a half
      {2.5, 0, "2"},         // exact half: round to even like printf
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numtext::format_fixed(c.value, c.decimals), c.text);
  }
  EXPECT_EQ(numtext::format_int(-42), "-42");
  EXPECT_EQ(numtext::format_int(2147483647), "2147483647");
}

TEST(NumberText, ShortestFifteenDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2000.0 / 400.0, "5"},
      {8000.0 / 2e5, "0.04"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 rounds to 15 digits
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1.5418, "1.5418"},
      {-0.09, "-0.09"},
      {0.0, "0"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346e+15"},
      {0.00001, "1e-05"},
      {0.0001, "0.0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numtext::format_shortest(c.value), c.text);
  }
}

TEST(NumberText, IgnoresCommaLocale) {
  // Only meaningful where a comma-decimal locale is installed; the C++ global
  // locale is switched too so that both C and C++ formatting would be affected.
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  bool set = false;
  for (const char* n : names) {
    if (std::setlocale(LC_ALL, n)) {
      set = true;
      try { std::locale::global(std::locale(n)); } catch (...) {}
      break;
    }
  }
  EXPECT_EQ(numtext::format_fixed(1.25, 2), "1.25");
  EXPECT_EQ(numtext::format_shortest(1.25), "1.25");
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
  if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
