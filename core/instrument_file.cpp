// The instrument settings file "instrument.ini": its reader and writer.
#include "instrument_file.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "field_scan.h"
#include "file_write.h"
#include "message_text.h"
#include "number_parse.h"
#include "number_text.h"

namespace instrument {

namespace {

std::string trim(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r");
  return std::string(t.substr(first, last - first + 1));
}

class Reader {
 public:
  Reader(std::string_view source, int line) : source_(source), line_(line) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw InstrumentFileError(std::string(source_) + ":" + std::to_string(line_) + ": " + what);
  }
  double real(const std::string& key, const std::string& value) const {
    const auto v = numtext::parse_real(value);
    if (!v) fail("\"" + key + "\" must be a number, not \"" + msgtext::excerpt(value) + "\"");
    in_range(key, *v);
    return *v;
  }
  void in_range(const std::string& key, double v) const {
    const std::string problem = range_problem(key, v);
    if (!problem.empty()) fail(problem);
  }
  std::vector<double> reals(const std::string& key, const std::string& value) const {
    std::vector<double> out;
    std::size_t at = 0;
    while (at < value.size()) {
      const auto start = value.find_first_not_of(" \t", at);
      if (start == std::string::npos) break;
      auto end = value.find_first_of(" \t", start);
      if (end == std::string::npos) end = value.size();
      if (out.size() == kMaxWavelengths)
        fail("\"" + key + "\" holds more than " + std::to_string(kMaxWavelengths) + " values");
      out.push_back(real(key, value.substr(start, end - start)));
      at = end;
    }
    if (out.empty()) fail("\"" + key + "\" needs at least one number");
    return out;
  }
  int integer(const std::string& key, const std::string& value) const {
    const auto v = numtext::parse_int(value);
    if (!v) fail("\"" + key + "\" must be a whole number, not \"" + msgtext::excerpt(value) + "\"");
    in_range(key, *v);
    return *v;
  }

 private:
  std::string_view source_;
  int line_;
};

std::string list_text(const std::vector<double>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ' ';
    out += numtext::format_shortest(values[i]);
  }
  return out;
}

}  // namespace

Settings read_settings(std::istream& in, std::string_view source_name) {
  Settings s;
  std::string section;
  std::string line;
  int number = 0;
  bool has_fwhm = false, has_caglioti = false;
  int profile_line = 0;
  bool too_long = false;
  while (fieldscan::read_line(in, line, &too_long)) {
    ++number;
    if (number == 1 && line.starts_with(fieldscan::kByteOrderMark))
      line.erase(0, fieldscan::kByteOrderMark.size());
    const Reader r(source_name, number);
    // A comment may also follow the value on its line.
    const std::string t = trim(std::string_view(line).substr(0, line.find_first_of(";#")));
    if (t.empty()) continue;
    if (t.front() == '[') {
      if (t.back() != ']') r.fail("a section name must end with \"]\"");
      section = trim(std::string_view(t).substr(1, t.size() - 2));
      if (section != "radiation" && section != "profile" && section != "geometry" &&
          section != "background")
        r.fail("unknown section [" + msgtext::excerpt(section) + "]");
      continue;
    }
    const auto eq = t.find('=');
    if (eq == std::string::npos) r.fail("expected \"key = value\"");
    const std::string key = trim(std::string_view(t).substr(0, eq));
    const std::string value = trim(std::string_view(t).substr(eq + 1));
    if (section.empty()) r.fail("\"" + msgtext::excerpt(key) + "\" stands before any section");
    bool known = true;
    if (section == "radiation") {
      if (key == "wavelengths") s.radiation.wavelengths = r.reals(key, value);
      else if (key == "ratios") s.radiation.ratios = r.reals(key, value);
      else known = false;
    } else if (section == "profile") {
      profile_line = number;
      if (key == "shape") {
        if (value == "gaussian") s.profile.shape = ProfileShape::gaussian;
        else if (value == "pseudo-voigt") s.profile.shape = ProfileShape::pseudo_voigt;
        else r.fail("the shape must be \"gaussian\" or \"pseudo-voigt\", not \"" + msgtext::excerpt(value) + "\"");
      } else if (key == "fwhm") {
        s.profile.fwhm = r.real(key, value);
        has_fwhm = true;
      } else if (key == "u" || key == "v" || key == "w") {
        (key == "u" ? s.profile.u : key == "v" ? s.profile.v : s.profile.w) = r.real(key, value);
        has_caglioti = true;
      } else if (key == "eta") {
        s.profile.eta = r.real(key, value);
      } else {
        known = false;
      }
    } else if (section == "geometry") {
      if (key == "radius") s.geometry.radius = r.real(key, value);
      else if (key == "displacement") s.geometry.displacement = r.real(key, value);
      else if (key == "zero") s.geometry.zero = r.real(key, value);
      else if (key == "divergence") s.geometry.divergence = r.real(key, value);
      else if (key == "sample_length") s.geometry.sample_length = r.real(key, value);
      else if (key == "slit") {
        if (value == "fixed") s.geometry.slit = Slit::fixed;
        else if (value == "variable") s.geometry.slit = Slit::variable;
        else r.fail("the slit must be \"fixed\" or \"variable\", not \"" + msgtext::excerpt(value) + "\"");
      }
      else if (key == "irradiated_length") s.geometry.irradiated_length = r.real(key, value);
      else if (key == "mu") s.geometry.mu = r.real(key, value);
      else if (key == "thickness")
        s.geometry.thickness = value == "infinite" ? std::numeric_limits<double>::infinity()
                                                   : r.real(key, value);
      else if (key == "soller_primary") s.geometry.soller_primary = r.real(key, value);
      else if (key == "soller_secondary") s.geometry.soller_secondary = r.real(key, value);
      else if (key == "axial_sample_length") s.geometry.axial_sample_length = r.real(key, value);
      else if (key == "receiving_length") s.geometry.receiving_length = r.real(key, value);
      else known = false;
    } else {
      if (key == "chebyshev") s.chebyshev = r.integer(key, value);
      else known = false;
    }
    if (!known) r.fail("unknown key \"" + msgtext::excerpt(key) + "\" in [" + section + "]");
  }
  if (too_long)
    Reader(source_name, number + 1).fail("the line is longer than 1 MB");
  if (in.bad()) throw InstrumentFileError(std::string(source_name) + ": cannot be read");
  if (has_fwhm && has_caglioti)
    Reader(source_name, profile_line).fail("give either fwhm or u, v, w in [profile], not both");
  s.profile.caglioti = has_caglioti;
  try {
    check(s);
  } catch (const InstrumentError& e) {
    throw InstrumentFileError(std::string(source_name) + ": " + e.what());
  }
  return s;
}

Settings read_settings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InstrumentFileError(file.string() + ": cannot be opened");
  return read_settings(in, file.string());
}

std::string settings_text(const Settings& s) {
  using numtext::format_shortest;
  std::string out;
  out += "[radiation]\n";
  out += "wavelengths = " + list_text(s.radiation.wavelengths) + "\n";
  out += "ratios = " + list_text(s.radiation.ratios) + "\n\n";
  out += "[profile]\n";
  out += std::string("shape = ") +
         (s.profile.shape == ProfileShape::gaussian ? "gaussian" : "pseudo-voigt") + "\n";
  if (s.profile.caglioti) {
    out += "u = " + format_shortest(s.profile.u) + "\n";
    out += "v = " + format_shortest(s.profile.v) + "\n";
    out += "w = " + format_shortest(s.profile.w) + "\n";
  } else {
    out += "fwhm = " + format_shortest(s.profile.fwhm) + "\n";
  }
  out += "eta = " + format_shortest(s.profile.eta) + "\n\n";
  out += "[geometry]\n";
  out += "radius = " + format_shortest(s.geometry.radius) + "\n";
  out += "displacement = " + format_shortest(s.geometry.displacement) + "\n";
  out += "zero = " + format_shortest(s.geometry.zero) + "\n";
  out += "divergence = " + format_shortest(s.geometry.divergence) + "\n";
  out += "sample_length = " + format_shortest(s.geometry.sample_length) + "\n";
  // The terms added later are written only when in use, so that files of instruments
  // without them read as before.
  const Geometry& g = s.geometry;
  if (g.slit == Slit::variable) {
    out += "slit = variable\n";
    out += "irradiated_length = " + format_shortest(g.irradiated_length) + "\n";
  }
  if (g.mu != 0) out += "mu = " + format_shortest(g.mu) + "\n";
  if (std::isfinite(g.thickness)) out += "thickness = " + format_shortest(g.thickness) + "\n";
  const std::pair<const char*, double> axial[] = {
      {"soller_primary", g.soller_primary},
      {"soller_secondary", g.soller_secondary},
      {"axial_sample_length", g.axial_sample_length},
      {"receiving_length", g.receiving_length}};
  for (const auto& [key, v] : axial)
    if (v != 0) out += std::string(key) + " = " + format_shortest(v) + "\n";
  out += "\n";
  out += "[background]\n";
  out += "chebyshev = " + std::to_string(s.chebyshev) + "\n";
  return out;
}

void write_settings(const std::filesystem::path& file, const Settings& s) {
  files::write_replacing(file, settings_text(s));
}

}  // namespace instrument
