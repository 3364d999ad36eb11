// Measured pattern files: two-column and UXD readers, the two-column writer.
#include "pattern_file.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <utility>

#include "field_scan.h"
#include "message_text.h"
#include "number_parse.h"
#include "number_text.h"

namespace patterns {

namespace {

// Blanks and control characters around a line, DEL included.
std::string_view trim_line(std::string_view text) {
  text = fieldscan::trim(text);
  while (!text.empty() && (text.back() == '\x7f')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == '\x7f')) text.remove_prefix(1);
  return fieldscan::trim(text);
}

// Reads lines, drops a UTF-8 byte order mark at the start and counts line numbers.
class LineSource {
 public:
  explicit LineSource(std::istream& in) : in_(in) {}
  bool next(std::string& line) {
    if (!fieldscan::read_line(in_, line, &too_long_)) return false;
    if (number_ == 0 && line.starts_with(fieldscan::kByteOrderMark))
      line.erase(0, fieldscan::kByteOrderMark.size());
    ++number_;
    return true;
  }
  int number() const { return number_; }
  // Why reading stopped with a read error: the message and the line it names.
  std::pair<int, std::string> read_failure() const {
    if (too_long_) return {number_ + 1, "the line is longer than 1 MB"};
    return {number_, "the file could not be read"};
  }

 private:
  bool too_long_ = false;
  std::istream& in_;
  int number_ = 0;
};

bool part_of_number(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '+' || c == '-' || c == 'e' ||
         c == 'E';
}

ReadResult fail(int line, std::string problem) { return {false, line, std::move(problem)}; }

constexpr const char* kNulBytes =
    "the file holds NUL bytes: it is UTF-16 text or binary; save it as plain text";

// A line as it can be quoted in a message: trimmed, at most 40 characters.
std::string shortened(std::string_view raw) { return msgtext::excerpt(fieldscan::trim(raw)); }

std::optional<double> number(std::string_view text) {
  return numtext::parse_real(fieldscan::trim(text));
}

}  // namespace

Format format_of(std::string_view file_name) {
  file_name = fieldscan::trim(file_name);
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return Format::Unsupported;
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "txt" || ext == "xy") return Format::TwoColumn;
  if (ext == "uxd") return Format::Uxd;
  return Format::Unsupported;
}

ReadResult read(std::istream& in, Format format, Dataset& out) {
  switch (format) {
    case Format::TwoColumn: return read_two_column(in, out);
    case Format::Uxd: return read_uxd(in, out);
    case Format::Unsupported: break;
  }
  return fail(0, "the file type is not one of txt, xy, uxd");
}

ReadResult read_two_column(std::istream& in, Dataset& out) {
  Dataset data;
  LineSource lines(in);
  std::string raw;
  std::optional<char> separator;
  bool first = true;
  while (lines.next(raw)) {
    std::string line(trim_line(raw));
    if (line.empty()) continue;
    if (first) {
      first = false;
      const auto it = std::find_if(line.rbegin(), line.rend(),
                                   [](char c) { return !part_of_number(c); });
      if (it != line.rend()) separator = *it;
    }
    if (line.find('\0') != std::string::npos) return fail(lines.number(), kNulBytes);
    if (!separator) return fail(lines.number(), "no separator between the two columns");
    std::replace(line.begin(), line.end(), ',', '.');
    const auto at = line.find(*separator);
    if (at == std::string::npos) return fail(lines.number(), "no separator on this line");
    const auto angle = number(std::string_view(line).substr(0, at));
    const auto intensity = number(std::string_view(line).substr(at + 1));
    if (!angle || !intensity) {
      const std::string_view rest = fieldscan::trim(std::string_view(line).substr(at + 1));
      const auto next = rest.find(*separator);
      if (angle && next != std::string_view::npos && number(rest.substr(0, next)))
        return fail(lines.number(), "more than two columns; the file must hold angle and intensity only");
      return fail(lines.number(), "not two numbers: \"" + shortened(raw) + "\"" +
                                      (data[0].empty() ? " (a header line?)" : ""));
    }
    data[0].push_back(*angle);
    data[1].push_back(*intensity);
  }
  if (in.bad()) {
    const auto [line, what] = lines.read_failure();
    return fail(line, what);
  }
  if (data[0].empty()) return fail(0, "no data line");
  out = std::move(data);
  return {true, 0, {}};
}

ReadResult read_uxd(std::istream& in, Dataset& out) {
  Dataset data;
  LineSource lines(in);
  std::string raw;
  lines.next(raw);  // a title, whatever it holds
  std::optional<double> start;
  std::optional<double> step;
  long step_count = 0;
  while (lines.next(raw)) {
    const std::string_view line = trim_line(raw);
    if (line.empty()) continue;
    if (line.find("_START") != std::string_view::npos ||
        line.find("_STEPSIZE") != std::string_view::npos) {
      const bool is_start = line.find("_START") != std::string_view::npos;
      const auto eq = line.find('=');
      const auto v = eq == std::string_view::npos ? std::nullopt : number(line.substr(eq + 1));
      if (!v) return fail(lines.number(), "no number after \"=\"");
      if (is_start) {
        start = v;
      } else {
        step = v;
        step_count = 0;
      }
      continue;
    }
    if (line.find('_') != std::string_view::npos || line.find(';') != std::string_view::npos)
      continue;
    if (!start || !step) return fail(lines.number(), "a count before _START and _STEPSIZE");
    const auto blank = line.find_first_of(" \t");
    const auto intensity =
        number(blank == std::string_view::npos ? line : line.substr(blank + 1));
    if (line.find('\0') != std::string_view::npos) return fail(lines.number(), kNulBytes);
    if (!intensity) return fail(lines.number(), "not a number: \"" + shortened(line) + "\"");
    ++step_count;
    data[0].push_back(static_cast<double>(step_count - 1) * *step + *start);
    data[1].push_back(*intensity);
  }
  if (in.bad()) {
    const auto [line, what] = lines.read_failure();
    return fail(line, what);
  }
  if (data[0].empty()) return fail(0, "no data line");
  out = std::move(data);
  return {true, 0, {}};
}

void write_two_column(std::ostream& out, const Dataset& data) {
  const std::size_t n = std::min(data[0].size(), data[1].size());
  for (std::size_t k = 0; k < n; ++k)
    out << numtext::format_shortest(data[0][k]) << "   " << numtext::format_shortest(data[1][k])
        << '\n';
}

std::optional<std::string> display_name(std::string_view path) {
  auto at = path.rfind('/');
  if (at == std::string_view::npos) at = path.rfind('\\');
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(path.substr(at + 1));
}

}  // namespace patterns
