// The measured pattern a refinement fits: two-column and UXD files through the front end's
// own readers, every other diffractometer format through the instrument-file reader.
#include "measured_pattern.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <string>

#include "instrument_data.h"
#include "model_marks.h"
#include "pattern_file.h"

namespace refine {
namespace {

bool number(std::string t, double& out) {
  for (char& c : t)
    if (c == ',') c = '.';
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

// A text file of three columns, which the two-column reader refuses.
MeasuredPattern read_three_columns(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RefineError(name + ": cannot be opened");
  MeasuredPattern m;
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
    if (!data)
      throw RefineError(name + ":" + std::to_string(line_no) +
                        ": not three numbers (angle, intensity, standard uncertainty)");
    if (!(s > 0))
      throw RefineError(name + ":" + std::to_string(line_no) +
                        ": the standard uncertainty must be above 0");
    m.data[0].push_back(x);
    m.data[1].push_back(y);
    m.sigma.push_back(s);
  }
  if (m.data[0].empty()) throw RefineError(name + ": holds no data line");
  return m;
}

}  // namespace

Dataset load_measured_pattern(const std::filesystem::path& path) {
  return load_measured_pattern_with_uncertainties(path).data;
}

MeasuredPattern load_measured_pattern_with_uncertainties(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw RefineError(name + ": is a folder");
  const patterns::Format format = patterns::format_of(path.filename().string());
  if (format == patterns::Format::Unsupported) {
    try {
      const instrument::File file = instrument::read(path);
      if (file.blocks.size() != 1)
        throw RefineError(name + ": holds " + std::to_string(file.blocks.size()) +
                          " ranges; save the one to fit as a two-column file");
      instrument::Pattern pattern = instrument::to_pattern(file, 0);
      if (!pattern.data) throw RefineError(name + ": " + pattern.problem);
      return {std::move(*pattern.data), {}, file.wavelength};
    } catch (const instrument::ReadError& e) {
      throw RefineError(name + ": " + e.what());
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RefineError(name + ": cannot be opened");
  Dataset data;
  const patterns::ReadResult r = patterns::read(in, format, data);
  if (!r.ok && format == patterns::Format::TwoColumn &&
      r.problem.find("more than two columns") != std::string::npos)
    return read_three_columns(path);
  if (!r.ok)
    throw RefineError(name + (r.line > 0 ? ":" + std::to_string(r.line) : std::string()) + ": " +
                      r.problem);
  return {std::move(data), {}, std::nullopt};
}

}  // namespace refine
