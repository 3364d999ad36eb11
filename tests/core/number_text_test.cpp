// Number text: fixed and shortest reals with a period, plain integers, under any locale.
#include "number_text.h"

#include <gtest/gtest.h>
#include <vector>
#include <cstring>
#include <cstdint>
#include <cmath>
#include <charconv>

#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>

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

// A comma-decimal locale installed in the process, in C and in C++, changes what printf
// and streams write; our number text must not change with it.
TEST(NumberText, IgnoresCommaLocale) {
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  const char* chosen = nullptr;
  for (const char* n : names)
    if (std::setlocale(LC_ALL, n)) {
      chosen = n;
      break;
    }
  if (!chosen) GTEST_SKIP() << "no comma-decimal locale installed";
  std::locale::global(std::locale(chosen));
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 1.25);
  std::ostringstream streamed;
  streamed << 1.25;
  const std::string fixed = numtext::format_fixed(1.25, 2);
  const std::string shortest = numtext::format_shortest(1.25);
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
  // The locale really is in force: a locale-aware formatter would have written a comma.
  EXPECT_STREQ(printed, "1,25");
  EXPECT_EQ(streamed.str(), "1,25");
  EXPECT_EQ(fixed, "1.25");
  EXPECT_EQ(shortest, "1.25");
}

}  // namespace

namespace {

// The fixed-point text must equal the general conversion's for every value: random bit
// patterns over the whole range, values near decimal halves, and tiny and signed zeros.
TEST(NumberText, FixedMatchesGeneralConversion) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const auto reference = [](double v, int d) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
    return std::string(buf, r.ptr);
  };
  std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 0.5, 1.5, 2.5, 0.125, 0.0625,
                                1234.5, 999999999.5, 1e9, -1e9, 0.00049999999999999999,
                                0.0005, 1.0005, 2.675, 1e-7, -3.6, 5.0229};
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = next();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    const double scale = std::ldexp(1.0, int(next() % 60) - 30);
    values.push_back(double(std::int64_t(next() % 2000001) - 1000000) / 1024.0 * scale);
    values.push_back((double(next() % 100000000) + 0.5) / 1e5);  // near a half of the 5th decimal
  }
  for (double v : values)
    for (int d : {0, 1, 3, 5, 6, 9}) {
      const std::string got = numtext::format_fixed(v, d);
      const std::string want = reference(v, d);
      if (got != want) {
        ADD_FAILURE() << "value " << v << " decimals " << d << ": " << got << " != " << want;
        return;
      }
    }
}

}  // namespace
