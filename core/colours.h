// Colours as the program stores them: 24 bits in an integer, red in the low byte
// (red + 256·green + 65536·blue); their names in the settings file, the custom colours
// of the colour dialog, and the fixed-seed generator of fit slot colours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace colours {

inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kGray = 0x808080;
inline constexpr std::uint32_t kBlue = 0xFF0000;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kLargest = 0xFFFFFF;

struct NamedColour {
  std::string_view name;
  std::uint32_t value;
};

// The twenty colours written by name in the settings file.
extern const std::array<NamedColour, 20> kNamedColours;

// The twenty custom colours offered by the colour dialog, in its order, each as
// 0xRRGGBB (the usual red-green-blue notation, not the stored form).
extern const std::array<std::uint32_t, 20> kCustomColoursRgb;

// Settings file text: the colour's name when it has one, otherwise "$" and eight
// upper-case hexadecimal digits ("$00C08040").
std::string to_text(std::uint32_t colour);

// Reads a settings file colour: after trimming blanks, a name in any letter case, a
// decimal integer, or "$" and hexadecimal digits. Values outside 0..0xFFFFFF are not
// colours.
std::optional<std::uint32_t> from_text(std::string_view text);

// Channel values of a stored colour.
constexpr int red(std::uint32_t c) { return static_cast<int>(c & 0xFF); }
constexpr int green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blue(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr std::uint32_t from_channels(int r, int g, int b) {
  return static_cast<std::uint32_t>(r & 0xFF) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
         (static_cast<std::uint32_t>(b & 0xFF) << 16);
}

// Random colours for empty fit slots: uniform over 0..0xFFFFFF and the same sequence at
// every start of the program. The top 24 bits of each 32-bit Mersenne Twister output are
// used, because the standard distributions may differ between library implementations.
// Contrast ratio of a colour against white, from its relative luminance (sRGB).
double contrast_with_white(std::uint32_t colour);
// Distance of two colours in RGB space, 0 to about 441.
double distance(std::uint32_t a, std::uint32_t b);

class SlotColourGenerator {
 public:
  static constexpr std::uint32_t kSeed = 5489;
  std::uint32_t next() { return static_cast<std::uint32_t>(engine_() >> 8); }
  // The next colour of the sequence that shows well as a thin line on the white plot and
  // stands apart from the measured pattern's line and point colours; others are skipped.
  std::uint32_t next_visible(std::uint32_t line_colour, std::uint32_t point_colour);

 private:
  std::mt19937 engine_{kSeed};
};

}  // namespace colours
