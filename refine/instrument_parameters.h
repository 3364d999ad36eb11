// Instrument settings a refinement may change (--refine-instrument): their names, default
// bounds and how a value goes into the settings; and the Chebyshev form of the background.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "instrument_model.h"
#include "model_marks.h"

namespace refine {

// The names, in the order refine.res lists them.
inline constexpr std::array<std::string_view, 10> kInstrumentNames{
    "fwhm", "u", "v", "w", "eta", "displacement", "zero", "mu", "soller", "sample_length"};

// Splits "fwhm,displacement" into names. Throws RefineError for an unknown, empty or
// repeated name.
std::vector<std::string> parse_instrument_names(const std::string& list);

// One parameter per name, starting at the value of `settings`, with bounds wide enough
// for a poor start (`where` names the settings file). Throws RefineError for a name the
// settings do not use: fwhm with a Caglioti width, u, v, w with a constant one, eta with
// a Gaussian profile, mu without transparency, soller without a Soller angle,
// sample_length where no beam spills over the sample (a fixed slit of 0).
std::vector<Parameter> instrument_parameters(const instrument::Settings& settings,
                                             const std::vector<std::string>& names,
                                             const std::string& where);

// Sets the setting called `name` (one of kInstrumentNames) to `value`; soller is one
// angle shared by the primary and the secondary Soller slits.
void set_instrument_value(instrument::Settings& settings, const std::string& name, double value);

// Coefficients c_j of sum c_j T_j(t) for the polynomial sum b_j t^j.
std::vector<double> chebyshev_from_power(const std::vector<double>& b);

}  // namespace refine
