// Number text: fixed decimals with a period, plain integers, under any locale.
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
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
  if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
