// The one loader of measured patterns: dispatch by format, the choice of a range, and
// the third column of standard uncertainties.
#include "pattern_loader.h"

#include <charconv>
#include <cmath>
#include <fstream>

#include "instrument_data.h"

namespace patterns {
namespace {

bool number(std::string t, double& out) {
  for (char& c : t)
    if (c == ',') c = '.';
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

// A text file of three columns, which the two-column reader refuses.
ReadResult read_three_columns(std::istream& in, Measured& m) {
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    std::vector<std::string> fields;
    std::string f;
    for (char c : line + " ") {
      if (c == ' ' || c == '\t' || c == ';' || c == '\r') {
        if (!f.empty()) fields.push_back(f);
        f.clear();
      } else {
        f += c;
      }
    }
    if (fields.empty()) continue;
    double x, y, s;
    const bool data = fields.size() == 3 && number(fields[0], x) && number(fields[1], y) &&
                      number(fields[2], s);
    if (!data) return {false, line_no, "not three numbers (angle, intensity, standard uncertainty)"};
    if (!(s > 0)) return {false, line_no, "the standard uncertainty must be above 0"};
    m.data[0].push_back(x);
    m.data[1].push_back(y);
    m.sigma.push_back(s);
  }
  if (m.data[0].empty()) return {false, 0, "holds no data line"};
  return {true, 0, {}};
}

ReadResult load_instrument_file(const std::filesystem::path& path, Measured& out,
                                const LoadOptions& options) {
  instrument::File file;
  try {
    file = instrument::read(path);
  } catch (const instrument::ReadError& e) {
    return {false, 0, e.what()};
  }
  std::size_t block = 0;
  if (file.blocks.size() > 1) {
    if (!options.choose_range)
      return {false, 0, "holds " + std::to_string(file.blocks.size()) +
                            " ranges; save the one to fit as a two-column file"};
    std::vector<std::string> summaries;
    for (std::size_t b = 0; b < file.blocks.size(); ++b)
      summaries.push_back(instrument::block_summary(file, b));
    const auto answer = options.choose_range(summaries);
    if (!answer || *answer >= file.blocks.size()) return {false, kCancelled, {}};
    block = *answer;
  }
  auto pattern = instrument::to_pattern(file, block);
  if (!pattern.data) return {false, 0, pattern.problem};
  out = {std::move(*pattern.data), {}, file.wavelength};
  return {true, 0, {}};
}

}  // namespace

ReadResult load(const std::filesystem::path& path, Measured& out, const LoadOptions& options) {
  const Format format = format_of(path.filename().string());
  if (format == Format::Unsupported) return load_instrument_file(path, out, options);
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, 0, "the file could not be opened"};
  Dataset data;
  const ReadResult r = read(in, format, data);
  if (!r.ok && options.uncertainties && format == Format::TwoColumn &&
      r.problem.find("more than two columns") != std::string::npos) {
    std::ifstream again(path, std::ios::binary);
    Measured m;
    const ReadResult three = read_three_columns(again, m);
    if (three.ok) out = std::move(m);
    return three;
  }
  if (r.ok) out = {std::move(data), {}, std::nullopt};
  return r;
}

}  // namespace patterns
