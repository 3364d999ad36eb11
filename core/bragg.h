// Bragg's law for the converter: an interplanar distance d to a diffraction angle 2θ
// and back, and the tabulated X-ray emission lines it offers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bragg {

struct EmissionLine {
  std::string_view caption;  // as the wavelength list shows it
  double wavelength;         // ångström
};

// The eight tabulated lines, in the list's order (the ninth item is "Custom").
extern const std::array<EmissionLine, 8> kEmissionLines;

// A converted value, or why there is none.
using Result = std::variant<double, std::string>;

// The engine's abscissa s = 2·sin θ / λ (1/Å) and the diffraction angle 2θ (degrees): the
// one conversion every program uses. No angle when |s·λ/2| exceeds 1.
std::optional<double> two_theta_of_s(double s, double lambda);
double s_of_two_theta(double two_theta, double lambda);

// 2θ in degrees = 2·arcsin(λ / (2d))·180/π. No angle when d is below λ/2 (the
// sine would exceed 1) or when d or λ is not above 0.
Result two_theta_from_d(double d, double lambda);

// d in ångström = λ / (2·sin(2θ/2)). No distance for 2θ outside (0°, 180°] or when λ
// is not above 0.
Result d_from_two_theta(double two_theta, double lambda);

}  // namespace bragg
