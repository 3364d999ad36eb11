// Colours as the program stores them: names, settings file text, dialog colours.
#include "colours.h"

#include <cmath>

#include <cctype>
#include <charconv>
#include <system_error>

#include "field_scan.h"

namespace colours {

// Values in the stored form: 0x0000FF is red, 0xFF0000 blue.
const std::array<NamedColour, 20> kNamedColours = {{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
}};

const std::array<std::uint32_t, 20> kCustomColoursRgb = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
    0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
    0xFFFF00, 0xFFFFFF, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0,
};

std::string to_text(std::uint32_t colour) {
  for (const auto& named : kNamedColours)
    if (named.value == colour) return std::string(named.name);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "$";
  for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(colour >> shift) & 0xF];
  return text;
}

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::uint32_t> from_text(std::string_view text) {
  text = fieldscan::trim(text);
  for (const auto& named : kNamedColours)
    if (equal_ignoring_case(text, named.name)) return named.value;
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  // Digits only: from_chars would accept a sign, and a colour has none.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (base == 10 ? !std::isdigit(u) : !std::isxdigit(u)) return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || value > kLargest)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

namespace {

double linear_channel(int c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

double contrast_with_white(std::uint32_t colour) {
  const double l = 0.2126 * linear_channel(red(colour)) + 0.7152 * linear_channel(green(colour)) +
                   0.0722 * linear_channel(blue(colour));
  return 1.05 / (l + 0.05);
}

double distance(std::uint32_t a, std::uint32_t b) {
  const double dr = red(a) - red(b), dg = green(a) - green(b), db = blue(a) - blue(b);
  return std::sqrt(dr * dr + dg * dg + db * db);
}

std::uint32_t SlotColourGenerator::next_visible(std::uint32_t line_colour,
                                                std::uint32_t point_colour) {
  // 3:1 is the usual least contrast for lines and other graphical marks.
  constexpr double kLeastContrast = 3.0;
  constexpr double kLeastDistance = 100.0;
  for (;;) {
    const std::uint32_t c = next();
    if (contrast_with_white(c) >= kLeastContrast && distance(c, line_colour) >= kLeastDistance &&
        distance(c, point_colour) >= kLeastDistance)
      return c;
  }
}

}  // namespace colours
