// The summary file of a project archive: 24 lines naming the measured pattern, the
// fifteen fit slots, the normalisation switch and the display settings of the pattern.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error.h"
#include "fit_history.h"
#include "main_state.h"

namespace project {

// A summary that cannot be read: a header without its lines, a slot line with fewer
// than seven words, a value that is not what its place needs. The text names the line.
class SummaryError : public failure::Error {
 public:
  using failure::Error::Error;
};

// What a summary holds; a section the file lacks stays empty.
struct Summary {
  std::optional<std::string> exp_filename;
  std::optional<fits::FitMatrix> fit_slots;
  std::optional<bool> normalization;
  struct Configuration {
    double lambda = kDefaultLambda;
    bool exp_points = true;
    std::int32_t exp_points_size = 2;
    std::uint32_t exp_points_color = colours::kGray;
    bool exp_line = true;
    std::int32_t exp_line_width = 1;
    std::uint32_t exp_line_color = colours::kRed;
  };
  std::optional<Configuration> configuration;
};

// A caption as the slot line writes it: "%" becomes "%25" and every blank or control
// character "%" plus two upper-case hexadecimal digits ("%20" for a blank), so the
// caption stays one word.
std::string encode_caption(std::string_view caption);
// The reverse: every "%" followed by two hexadecimal digits becomes that character;
// any other "%" stays as it is, so captions written before the encoding read unchanged.
std::string decode_caption(std::string_view word);

// The slot line: for each column, a blank and its text, column 4 encoded.
std::string slot_line(const fits::FitSlot& slot);

// The 24 lines, each ending with a line feed. `exp_filename` is the measured pattern's
// file name without its folder; the rest comes from `s`.
void write_summary(std::ostream& out, const std::string& exp_filename, const MainState& s);

// Reads a summary: each line is compared with "[exp_filename]", "[Normalization]",
// "[fits]" and "[configuration]" in this order, a matching header taking its own lines,
// so a later comparison of the same pass sees the last line read; other lines are
// skipped. Slot lines take their first seven blank-separated words; a line with more
// words comes from a caption written with blanks, whose words are then joined again.
// Stuck and displayed flags read as booleans and are kept as "1" or "0". Throws
// SummaryError.
Summary read_summary(std::istream& in);

}  // namespace project
