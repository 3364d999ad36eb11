// The settings file "config" of the front end: reader, writer and start-up defaults.
#include "settings_file.h"

#include <cctype>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

#include "field_scan.h"
#include "message_text.h"
#include "number_parse.h"
#include "number_text.h"

namespace settings {

namespace {

// Limits that keep drawing sound; a tick interval of 0 would divide by zero.
constexpr std::int32_t kMaxPixels = 100;
constexpr std::int32_t kMaxGraduations = 360;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class Reader {
 public:
  Reader(std::istream& in, Settings& s) : in_(in), s_(s) {}

  std::vector<Problem> run() {
    // Each header test sees the buffer as the previous tests left it, so the value
    // lines just read are tested against the later headers of the same pass.
    while (next()) {
      if (buffer_ == "[Wavelength]") {
        real(trimmed_value(), s_.LAMBDA, defaults_.LAMBDA);
      }
      if (buffer_ == "[Normalization]") {
        boolean(trimmed_value(), s_.NORMALIZATION, defaults_.NORMALIZATION);
      }
      if (buffer_ == "[Exp point color]") {
        colour(trimmed_value(), s_.EXP_POINTS_COLOR, defaults_.EXP_POINTS_COLOR);
      }
      if (buffer_ == "[Exp_Line_Color]") {
        colour(trimmed_value(), s_.EXP_LINE_COLOR, defaults_.EXP_LINE_COLOR);
      }
      if (buffer_ == "[Print Points and Line]") {
        boolean(value(), s_.EXP_POINTS, defaults_.EXP_POINTS);
        boolean(value(), s_.EXP_LINE, defaults_.EXP_LINE);
      }
      if (buffer_ == "[Points and Line shape]") {
        integer(value(), s_.EXP_POINTS_SIZE, defaults_.EXP_POINTS_SIZE, 0, kMaxPixels);
        integer(value(), s_.EXP_LINE_WIDTH, defaults_.EXP_LINE_WIDTH, 0, kMaxPixels);
      }
      if (buffer_ == "[Save_Directory]") {
        value();
        s_.SAVE_DIRECTORY = buffer_;
      }
      if (buffer_ == "[Graduations Interval]") {
        integer(value(), s_.GRADUATIONS, defaults_.GRADUATIONS, 1, kMaxGraduations);
        integer(value(), s_.GRADUATION_SIZE, defaults_.GRADUATION_SIZE, 0, kMaxPixels);
      }
      if (buffer_ == "[Graduations Top]") {
        boolean(value(), s_.GRADUATION_TOP, defaults_.GRADUATION_TOP);
        boolean(value(), s_.GRADUATION_TOP_IN, defaults_.GRADUATION_TOP_IN);
      }
      if (buffer_ == "[Graduations Bottom]") {
        boolean(value(), s_.GRADUATION_BOTTOM, defaults_.GRADUATION_BOTTOM);
        boolean(value(), s_.GRADUATION_BOTTOM_IN, defaults_.GRADUATION_BOTTOM_IN);
      }
    }
    return std::move(problems_);
  }

 private:
  bool next() {
    if (!fieldscan::read_line(in_, buffer_)) return false;
    if (line_ == 0 && buffer_.starts_with(fieldscan::kByteOrderMark))
      buffer_.erase(0, fieldscan::kByteOrderMark.size());
    ++line_;
    return true;
  }

  // The next line as a value; past the end of the file it is an empty text.
  std::string_view value() {
    if (!next()) {
      buffer_.clear();
      ++line_;
    }
    return buffer_;
  }
  std::string_view trimmed_value() { return fieldscan::trim(value()); }

  void report(std::string_view text, std::string what) {
    problems_.push_back({line_, std::string(text), std::move(what)});
  }

  void real(std::string_view text, double& target, double fallback) {
    const auto v = numtext::parse_real(text);
    if (v && *v > 0) {
      target = *v;
    } else {
      target = fallback;
      report(text, "a real number above 0");
    }
  }

  void boolean(std::string_view text, bool& target, bool fallback) {
    const auto v = parse_bool(text);
    target = v.value_or(fallback);
    if (!v) report(text, "a number, true or false");
  }

  void integer(std::string_view text, std::int32_t& target, std::int32_t fallback,
               std::int32_t low, std::int32_t high) {
    const auto v = numtext::parse_int(text);
    if (v && *v >= low && *v <= high) {
      target = *v;
    } else {
      target = fallback;
      report(text, "a whole number from " + numtext::format_int(low) + " to " +
                       numtext::format_int(high));
    }
  }

  void colour(std::string_view text, std::uint32_t& target, std::uint32_t fallback) {
    const auto v = colours::from_text(text);
    target = v.value_or(fallback);
    if (!v) report(text, "a colour name or a number from 0 to $00FFFFFF");
  }

  std::istream& in_;
  Settings& s_;
  const Settings defaults_{};
  std::string buffer_;
  int line_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace

std::optional<bool> parse_bool(std::string_view text) {
  if (auto v = numtext::parse_real(text)) return *v != 0;
  const std::string word = lower(text);
  if (word == "true") return true;
  if (word == "false") return false;
  return std::nullopt;
}

const char* boolean_text(bool b) { return b ? "-1" : "0"; }

void apply_defaults(Settings& s, const std::string& current_dir) {
  const Settings d{};
  s.LAMBDA = d.LAMBDA;
  s.NORMALIZATION = d.NORMALIZATION;
  s.EXP_LINE = d.EXP_LINE;
  s.EXP_POINTS = d.EXP_POINTS;
  s.EXP_POINTS_COLOR = d.EXP_POINTS_COLOR;
  s.EXP_LINE_COLOR = d.EXP_LINE_COLOR;
  s.EXP_LINE_WIDTH = d.EXP_LINE_WIDTH;
  s.EXP_POINTS_SIZE = d.EXP_POINTS_SIZE;
  s.GRADUATIONS = d.GRADUATIONS;
  s.GRADUATION_SIZE = d.GRADUATION_SIZE;
  s.GRADUATION_TOP = d.GRADUATION_TOP;
  s.GRADUATION_TOP_IN = d.GRADUATION_TOP_IN;
  s.GRADUATION_BOTTOM = d.GRADUATION_BOTTOM;
  s.GRADUATION_BOTTOM_IN = d.GRADUATION_BOTTOM_IN;
  s.SAVE_DIRECTORY = current_dir;
}

std::vector<Problem> read(std::istream& in, Settings& s) { return Reader(in, s).run(); }

void write(std::ostream& out, const Settings& s) {
  const std::string& directory = s.SAVE_DIR_HAS_CHANGED ? s.chosen_save_directory
                                                        : s.SAVE_DIRECTORY;
  out << "[Wavelength]\n"
      << numtext::format_shortest(s.LAMBDA) << '\n'
      << "[Normalization]\n"
      << boolean_text(s.NORMALIZATION) << '\n'
      << "[Exp point color]\n"
      << colours::to_text(s.EXP_POINTS_COLOR) << '\n'
      << "[Exp_Line_Color]\n"
      << colours::to_text(s.EXP_LINE_COLOR) << '\n'
      << "[Print Points and Line]\n"
      << boolean_text(s.EXP_POINTS) << '\n'
      << boolean_text(s.EXP_LINE) << '\n'
      << "[Points and Line shape]\n"
      << numtext::format_int(s.EXP_POINTS_SIZE) << '\n'
      << numtext::format_int(s.EXP_LINE_WIDTH) << '\n'
      << "[Save_Directory]\n"
      << directory << '\n'
      << "[Graduations Interval]\n"
      << numtext::format_int(s.GRADUATIONS) << '\n'
      << numtext::format_int(s.GRADUATION_SIZE) << '\n'
      << "[Graduations Top]\n"
      << boolean_text(s.GRADUATION_TOP) << '\n'
      << boolean_text(s.GRADUATION_TOP_IN) << '\n'
      << "[Graduations Bottom]\n"
      << boolean_text(s.GRADUATION_BOTTOM) << '\n'
      << boolean_text(s.GRADUATION_BOTTOM_IN) << '\n';
}

std::string describe(const Problem& p) {
  return "line " + numtext::format_int(p.line) + ": \"" + msgtext::excerpt(p.text) + "\" is not " + p.what;
}

}  // namespace settings
