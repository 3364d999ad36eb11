// The calculated pattern file: writer and reader side by side.
#include "calculated_pattern.h"

#include <algorithm>
#include <istream>
#include <limits>

#include "field_scan.h"
#include "number_parse.h"
#include "number_text.h"

namespace calcpattern {

namespace {
// A line of a 2θ or s below 1000 and an intensity below 10^11: "ddd.dddddd   ddddddddddd.ddddd\r\n".
constexpr std::size_t kLineReserve = 32;
}  // namespace

std::string text(std::int32_t declared_count, double start, double step,
                 const std::vector<double>& intensity) {
  const std::size_t n = declared_count > 0 ? std::size_t(declared_count) : 0;
  std::string out;
  // One allocation for a pattern of ordinary numbers: growing by doubling copies the text
  // and touches twice its pages, each a page fault in a fresh process.
  out.reserve(64 + std::min(n, intensity.size()) * kLineReserve);
  out += " Test 1st line\r\n";
  out += numtext::format_int(declared_count);
  out += "\r\n";
  for (std::size_t i = 0; i < n && i < intensity.size(); ++i) {
    numtext::append_fixed(out, double(std::int32_t(i)) * step + start, 6);
    out += "   ";
    numtext::append_fixed(out, intensity[i], 5);
    out += "\r\n";
  }
  return out;
}

std::string text(const std::vector<double>& s, const std::vector<double>& intensity) {
  const std::size_t n = std::min(s.size(), intensity.size());
  std::string out;
  out.reserve(64 + n * kLineReserve);
  out += " Test 1st line\r\n";
  out += numtext::format_int(static_cast<std::int64_t>(n));
  out += "\r\n";
  for (std::size_t i = 0; i < n; ++i) {
    numtext::append_fixed(out, s[i], 6);
    out += "   ";
    numtext::append_fixed(out, intensity[i], 5);
    out += "\r\n";
  }
  return out;
}

Pattern read(std::istream& in, std::string_view source_name, Need need) {
  Pattern out;
  std::string line;
  long number = 0;
  const auto not_two = [&] {
    return PatternError(std::string(source_name) + ":" + numtext::format_int(number) +
                        ": the line is not two numbers");
  };
  while (fieldscan::read_line(in, line)) {
    ++number;
    if (number <= 2) continue;  // the header
    std::string text(fieldscan::trim(line));
    if (text.empty() || text.front() == '#') continue;
    for (char& ch : text)
      if (ch == ',') ch = '.';
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string::npos) throw not_two();
    const std::string_view view(text);
    const auto s = numtext::parse_real(fieldscan::trim(view.substr(0, blank)));
    const auto intensity = numtext::parse_real(fieldscan::trim(view.substr(blank)));
    if (!intensity || (!s && need == Need::Both)) throw not_two();
    out.s.push_back(s ? *s : std::numeric_limits<double>::quiet_NaN());
    out.intensity.push_back(*intensity);
    out.line.push_back(number);
  }
  if (in.bad()) throw PatternError(std::string(source_name) + ": read error");
  return out;
}

}  // namespace calcpattern
