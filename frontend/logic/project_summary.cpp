// The summary file of a project archive: writer and reader.
#include "project_summary.h"

#include <istream>
#include <ostream>
#include <vector>

#include "field_scan.h"
#include "message_text.h"
#include "number_parse.h"
#include "number_text.h"
#include "settings_file.h"

namespace project {

namespace {

constexpr const char* kExpHeader = "[exp_filename]";
constexpr const char* kFitsHeader = "[fits]";
constexpr const char* kNormalizationHeader = "[Normalization]";
constexpr const char* kConfigurationHeader = "[configuration]";
constexpr const char* kHex = "0123456789ABCDEF";
// Limits of the marker size and line width, as the settings file has them.
constexpr std::int32_t kMaxPixels = 100;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Words separated by runs of blanks, each trimmed.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> out;
  std::string_view rest = fieldscan::trim(line);
  while (!rest.empty()) {
    const auto blank = rest.find(' ');
    out.emplace_back(fieldscan::trim(rest.substr(0, blank)));
    if (blank == std::string_view::npos) break;
    rest = fieldscan::trim(rest.substr(blank));
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}

  Summary run() {
    while (next()) {
      if (line_ == kExpHeader) summary_.exp_filename = std::string(fieldscan::trim(value()));
      if (line_ == kNormalizationHeader) summary_.normalization = boolean(fieldscan::trim(value()));
      if (line_ == kFitsHeader) read_slots();
      if (line_ == kConfigurationHeader) read_configuration();
    }
    if (in_.bad()) fail("read error");
    return std::move(summary_);
  }

 private:
  bool next() {
    if (!fieldscan::read_line(in_, line_)) return false;
    ++number_;
    return true;
  }

  // The next line; a section cut short by the end of the file is an error.
  const std::string& value() {
    if (!next()) {
      ++number_;
      fail("the file ends inside a section");
    }
    return line_;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw SummaryError("summary:" + numtext::format_int(number_) + ": " + what);
  }

  bool boolean(std::string_view text) const {
    const auto v = settings::parse_bool(text);
    if (!v) fail("\"" + msgtext::excerpt(text) + "\" is not a boolean");
    return *v;
  }

  std::int32_t integer(std::string_view text) const {
    const auto v = numtext::parse_int(text);
    if (!v || *v < 0 || *v > kMaxPixels)
      fail("\"" + msgtext::excerpt(text) + "\" is not a whole number from 0 to 100");
    return *v;
  }

  std::uint32_t colour(std::string_view text) const {
    const auto v = colours::from_text(text);
    if (!v) fail("\"" + msgtext::excerpt(text) + "\" is not a colour");
    return *v;
  }

  void read_slots() {
    fits::FitMatrix m;
    for (int n = 1; n <= fits::kFitSlots; ++n) {
      const std::vector<std::string> w = words_of(value());
      if (w.size() < fits::kFitColumns) fail("a fit slot needs seven words");
      fits::FitSlot& s = m.slot(n);
      s.stuck = boolean(w[0]) ? "1" : "0";
      s.reserved = w[1];
      s.factor = w[2];
      if (s.factor != fits::kNoFactor && !numtext::parse_real(s.factor))
        fail("\"" + msgtext::excerpt(s.factor) + "\" is not a normalisation factor");
      // Columns 5 to 7 never hold a blank, so any word beyond seven belongs to column 4.
      const std::size_t last_caption_word = w.size() - 4;
      std::string caption = w[3];
      for (std::size_t k = 4; k <= last_caption_word; ++k) caption += " " + w[k];
      s.caption = decode_caption(caption);
      s.history_name = w[w.size() - 3];
      colour(w[w.size() - 2]);
      s.colour = w[w.size() - 2];
      s.displayed = boolean(w[w.size() - 1]) ? "1" : "0";
    }
    summary_.fit_slots = std::move(m);
  }

  // "Name: value" -> the trimmed text after the first ":".
  std::string_view after_colon(std::string_view line) const {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) fail("\":\" missing");
    return line.substr(colon + 1);
  }

  // "Name: flag; size; colour"
  void three_values(bool& flag, std::int32_t& size, std::uint32_t& c) {
    std::string_view rest = after_colon(value());
    auto semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) fail("\";\" missing");
    flag = boolean(fieldscan::trim(rest.substr(0, semicolon)));
    rest = rest.substr(semicolon + 1);
    semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) fail("\";\" missing");
    size = integer(fieldscan::trim(rest.substr(0, semicolon)));
    c = colour(fieldscan::trim(rest.substr(semicolon + 1)));
  }

  void read_configuration() {
    Summary::Configuration c;
    const std::string_view lambda = fieldscan::trim(after_colon(value()));
    const auto v = numtext::parse_real(lambda);
    if (!v || !(*v > 0)) fail("\"" + msgtext::excerpt(lambda) + "\" is not a wavelength above 0");
    c.lambda = *v;
    three_values(c.exp_points, c.exp_points_size, c.exp_points_color);
    three_values(c.exp_line, c.exp_line_width, c.exp_line_color);
    summary_.configuration = c;
  }

  std::istream& in_;
  std::string line_;
  int number_ = 0;
  Summary summary_;
};

}  // namespace

std::string encode_caption(std::string_view caption) {
  std::string out;
  for (const char ch : caption) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || c <= ' ' || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string decode_caption(std::string_view word) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 2 < word.size() && hex_value(word[i + 1]) >= 0 &&
        hex_value(word[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(word[i + 1]) * 16 + hex_value(word[i + 2]));
      i += 2;
    } else {
      out += word[i];
    }
  }
  return out;
}

std::string slot_line(const fits::FitSlot& slot) {
  std::string line;
  for (int c = 1; c <= fits::kFitColumns; ++c)
    line += " " + (c == 4 ? encode_caption(slot.column(c)) : slot.column(c));
  return line;
}

void write_summary(std::ostream& out, const std::string& exp_filename, const MainState& s) {
  out << kExpHeader << '\n' << exp_filename << '\n' << kFitsHeader << '\n';
  for (const fits::FitSlot& slot : s.FIT_MATRIX) out << slot_line(slot) << '\n';
  out << kNormalizationHeader << '\n'
      << settings::boolean_text(s.NORMALIZATION) << '\n'
      << kConfigurationHeader << '\n'
      << "Lambda: " << numtext::format_shortest(s.LAMBDA) << '\n'
      << "Points Configuration: " << settings::boolean_text(s.EXP_POINTS) << "; "
      << numtext::format_int(s.EXP_POINTS_SIZE) << "; " << colours::to_text(s.EXP_POINTS_COLOR)
      << '\n'
      << "Line Configuration: " << settings::boolean_text(s.EXP_LINE) << "; "
      << numtext::format_int(s.EXP_LINE_WIDTH) << "; " << colours::to_text(s.EXP_LINE_COLOR)
      << '\n';
}

Summary read_summary(std::istream& in) { return Reader(in).run(); }

}  // namespace project
