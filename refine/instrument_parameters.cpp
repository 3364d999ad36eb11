// Instrument settings a refinement may change, and the Chebyshev form of the background.
#include "instrument_parameters.h"

#include <algorithm>
#include <cmath>

namespace refine {

std::vector<std::string> parse_instrument_names(const std::string& list) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = list.find(',', at);
    const std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (name.empty())
      throw RefineError("--refine-instrument: an empty name in \"" + list + "\"");
    if (std::find(kInstrumentNames.begin(), kInstrumentNames.end(), name) == kInstrumentNames.end())
      throw RefineError("--refine-instrument: unknown name \"" + name +
                        "\" (known: fwhm, u, v, w, eta, displacement, zero, mu, "
                        "soller, sample_length)");
    if (std::find(names.begin(), names.end(), name) != names.end())
      throw RefineError("--refine-instrument: \"" + name + "\" is given twice");
    names.push_back(name);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return names;
}

namespace {

double current_value(const instrument::Settings& s, const std::string& name) {
  if (name == "fwhm") return s.profile.fwhm;
  if (name == "u") return s.profile.u;
  if (name == "v") return s.profile.v;
  if (name == "w") return s.profile.w;
  if (name == "eta") return s.profile.eta;
  if (name == "displacement") return s.geometry.displacement;
  if (name == "mu") return s.geometry.mu;
  if (name == "sample_length") return s.geometry.sample_length;
  if (name == "soller") {
    const instrument::Geometry& g = s.geometry;
    if (g.soller_primary > 0 && g.soller_secondary > 0)
      return std::min(g.soller_primary, g.soller_secondary);
    return std::max(g.soller_primary, g.soller_secondary);
  }
  return s.geometry.zero;
}

// Bounds [lo, hi] around a typical range, widened to hold the start, and kept within the
// range instrument.ini accepts, so no step of the search leaves the settings unusable.
Parameter bounded(const std::string& name, double start, double lo, double hi,
                  const std::string& where) {
  Parameter p;
  p.name = name;
  p.start = start;
  p.min = std::min(lo, start);
  p.max = std::max(hi, start);
  if (const instrument::SettingRange* r = instrument::setting_range(name)) {
    p.min = std::max(p.min, r->low);
    p.max = std::min(p.max, r->high);
  }
  p.where = where;
  return p;
}

}  // namespace

std::vector<Parameter> instrument_parameters(const instrument::Settings& settings,
                                             const std::vector<std::string>& names,
                                             const std::string& where) {
  const instrument::Profile& pr = settings.profile;
  std::vector<Parameter> out;
  for (const std::string& name : names) {
    if (name == "fwhm" && pr.caglioti)
      throw RefineError(where + ": fwhm cannot be refined: the width follows u, v, w there");
    if ((name == "u" || name == "v" || name == "w") && !pr.caglioti)
      throw RefineError(where + ": " + name +
                        " cannot be refined: the width is a constant fwhm there");
    if (name == "eta" && pr.shape != instrument::ProfileShape::pseudo_voigt)
      throw RefineError(where + ": eta cannot be refined: the profile is Gaussian there");
    const instrument::Geometry& g = settings.geometry;
    if (name == "mu" && !(g.mu > 0))
      throw RefineError(where + ": mu cannot be refined: no mu is given there (transparency is off)");
    if (name == "soller" && !(g.soller_primary > 0 || g.soller_secondary > 0))
      throw RefineError(where + ": soller cannot be refined: no Soller angle is given there");
    if (name == "sample_length" && g.slit == instrument::Slit::fixed && !(g.divergence > 0))
      throw RefineError(where +
                        ": sample_length cannot be refined: the fixed slit is 0 there, so no "
                        "beam spills over the sample");
    const double v = current_value(settings, name);
    const double spread = 3 * std::abs(v);
    if (name == "fwhm" || name == "u" || name == "w") {
      out.push_back(bounded(name, v, 0, std::max(0.5, spread), where));
    } else if (name == "v") {
      out.push_back(bounded(name, v, -std::max(0.5, spread), std::max(0.5, spread), where));
    } else if (name == "eta") {
      out.push_back(bounded(name, v, 0, 1, where));
    } else if (name == "displacement") {
      // The model holds displacements well below a quarter of the radius.
      const double reach = std::min(std::max(1.0, spread), 0.2 * settings.geometry.radius);
      out.push_back(bounded(name, v, -reach, reach, where));
    } else if (name == "mu" || name == "soller" || name == "sample_length") {
      // Positive settings: a factor of ten either way for the absorption, four for the
      // angle and the length, within the ranges the model takes.
      const double factor = name == "mu" ? 10 : 4;
      const double top = instrument::setting_range(name == "soller" ? "soller_primary" : name)->high;
      out.push_back(bounded(name, v, v / factor, std::min(top, v * factor), where));
    } else {
      out.push_back(bounded(name, v, -std::max(0.5, spread), std::max(0.5, spread), where));
    }
  }
  return out;
}

void set_instrument_value(instrument::Settings& s, const std::string& name, double value) {
  if (name == "fwhm") s.profile.fwhm = value;
  else if (name == "u") s.profile.u = value;
  else if (name == "v") s.profile.v = value;
  else if (name == "w") s.profile.w = value;
  else if (name == "eta") s.profile.eta = value;
  else if (name == "displacement") s.geometry.displacement = value;
  else if (name == "zero") s.geometry.zero = value;
  else if (name == "mu") s.geometry.mu = value;
  else if (name == "sample_length") s.geometry.sample_length = value;
  else if (name == "soller") s.geometry.soller_primary = s.geometry.soller_secondary = value;
}

std::vector<double> chebyshev_from_power(const std::vector<double>& b) {
  std::vector<double> out(b.size(), 0.0);
  // t^j in Chebyshev form, raised one power at a time: t·T0 = T1, t·Tk = (Tk+1 + Tk-1)/2.
  std::vector<double> power{1.0};
  for (std::size_t j = 0; j < b.size(); ++j) {
    for (std::size_t k = 0; k < power.size(); ++k) out[k] += b[j] * power[k];
    std::vector<double> next(power.size() + 1, 0.0);
    for (std::size_t k = 0; k < power.size(); ++k) {
      if (k == 0) {
        next[1] += power[0];
      } else {
        next[k + 1] += 0.5 * power[k];
        next[k - 1] += 0.5 * power[k];
      }
    }
    power = std::move(next);
  }
  return out;
}

}  // namespace refine
