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
                        "\" (known: fwhm, u, v, w, eta, displacement, zero)");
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
