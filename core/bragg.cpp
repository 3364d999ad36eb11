// Bragg's law for the converter.
#include "bragg.h"

#include <cmath>
#include <numbers>

#include "number_text.h"

namespace bragg {

namespace {
constexpr const char* kNoWavelength = "Please select a wavelength first.";
}  // namespace

const std::array<EmissionLine, 8> kEmissionLines{{
    {"CuKa mean (1.541905 \u00c5)", 1.541905},
    {"Co Ka mean (1.790309 \u00c5)", 1.790309},
    {"Fe Ka mean (1.937369 \u00c5)", 1.937369},
    {"MoKa mean (0.709318 \u00c5)", 0.709318},
    {"CuKa1 (1.540593 \u00c5)", 1.540593},
    {"CuKb (1.392234 \u00c5)", 1.392234},
    {"Co Ka1 (1.788996 \u00c5)", 1.788996},
    {"FeKa1 (1.936041 \u00c5)", 1.936041},
}};

Result two_theta_from_d(double d, double lambda) {
  if (!(lambda > 0)) return std::string(kNoWavelength);
  const double sine = lambda / (2 * d);
  if (!(d > 0) || !(sine <= 1))
    return "No diffraction angle: the d-spacing must be at least half the wavelength (" +
           numtext::format_shortest(lambda / 2) + " \u00c5).";
  return 2 * std::asin(sine) * 180 / std::numbers::pi;
}

Result d_from_two_theta(double two_theta, double lambda) {
  if (!(lambda > 0)) return std::string(kNoWavelength);
  if (!(two_theta > 0 && two_theta <= 180))
    return std::string("No d-spacing: 2 theta must be above 0 and at most 180 degrees.");
  return lambda / (2 * std::sin(two_theta * 0.5 / 180 * std::numbers::pi));
}

std::optional<double> two_theta_of_s(double s, double lambda) {
  const double sine = s * lambda * 0.5;
  if (!(std::abs(sine) <= 1)) return std::nullopt;
  return 2 * std::asin(sine) * 180 / std::numbers::pi;
}

double s_of_two_theta(double two_theta, double lambda) {
  return 2.0 * std::sin(two_theta * std::numbers::pi / 360.0) / lambda;
}

}  // namespace bragg
