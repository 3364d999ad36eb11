// The diffractometer between an ideal calculated pattern and a measured one: the
// radiation (one wavelength or a doublet), the peak profile, the zero shift and specimen
// displacement, the overspill of fixed or variable slits in Bragg–Brentano geometry,
// sample transparency, axial divergence, and a Chebyshev background solved together with
// the scale.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace instrument {

// Settings that cannot describe an instrument; the text says which and why.
class InstrumentError : public failure::Error {
 public:
  using failure::Error::Error;
};

struct Radiation {
  std::vector<double> wavelengths{1.540593, 1.544427};  // ångström
  std::vector<double> ratios{1, 0.5};                    // relative intensities
};

enum class ProfileShape { gaussian, pseudo_voigt };

struct Profile {
  ProfileShape shape = ProfileShape::gaussian;
  // A constant width, or the Caglioti law FWHM² = U·tan²θ + V·tanθ + W (degrees²).
  bool caglioti = false;
  double fwhm = 0.067;  // degrees 2θ
  double u = 0, v = 0, w = 0;
  double eta = 0.5;  // Lorentzian fraction of the pseudo-Voigt
};

// A fixed divergence slit keeps the beam's angle (the footprint grows at low angle); a
// variable one keeps the irradiated length, so the irradiated volume, and the intensity
// against fixed-slit data, grows as sin θ.
enum class Slit { fixed, variable };

struct Geometry {
  double radius = 200.5;        // goniometer radius, mm
  double displacement = 0;      // specimen displacement, mm (positive: below the circle)
  double zero = 0;              // zero shift, degrees 2θ
  double divergence = 0.5;      // fixed divergence slit, degrees (0: no overspill correction)
  double sample_length = 20;    // mm along the beam
  Slit slit = Slit::fixed;
  double irradiated_length = 20;  // variable slit: footprint along the beam, mm
  // Transparency: linear absorption coefficient, cm⁻¹ (0: off), and specimen thickness,
  // mm (infinite: a thick specimen).
  double mu = 0;
  double thickness = std::numeric_limits<double>::infinity();
  // Axial divergence: full angles of the primary and secondary Soller slits, degrees,
  // and the lengths along the goniometer axis of the specimen and the receiving slit, mm.
  // Each 0 is not given; all 0 is off.
  double soller_primary = 0, soller_secondary = 0;
  double axial_sample_length = 0, receiving_length = 0;
};

struct Settings {
  Radiation radiation;
  Profile profile;
  Geometry geometry;
  int chebyshev = 3;  // background order: T0..Tn; below 0, no background
};

// A Kα1/Kα2 doublet of a laboratory tube.
struct Doublet {
  std::string_view anode;
  double ka1, ka2;  // ångström
};
extern const std::array<Doublet, 5> kDoublets;  // Cu, Co, Mo, Cr, Fe

// The doublet of `anode` ("Cu", "Co", ...) with Kα2 at `ratio` of Kα1; throws for an
// unknown anode.
Radiation doublet(std::string_view anode, double ratio = 0.5);

// The range of one setting, by its key in instrument.ini. The ranges hold every
// laboratory and synchrotron instrument and keep the mapping finite at every angle:
//   wavelengths    0.1 to 5 Å (hard synchrotron radiation to a Cr tube), at most
//                  kMaxWavelengths of them (the mapping's cost grows with their number)
//   ratios         0 to 1e6 (relative intensities)
//   fwhm           0 to 10 degrees 2θ
//   u, v, w        -10 to 10 degrees² each, so that U·tan²θ + V·tanθ + W stays below
//                  about 1500 degrees² up to 2θ = 170° (instruments give about 0.01)
//   eta            0 to 1
//   radius         10 to 10000 mm
//   displacement   -10 to 10 mm (and small against the radius)
//   zero           -10 to 10 degrees 2θ
//   divergence     0 to 10 degrees
//   sample_length  above 0 to 1000 mm
//   irradiated_length  above 0 to 1000 mm
//   mu             above 0 to 100000 cm⁻¹ (0 itself: no transparency)
//   thickness      above 0 to 1000 mm, or infinite
//   soller_primary, soller_secondary  above 0 to 20 degrees (0 itself: not given)
//   axial_sample_length, receiving_length  above 0 to 1000 mm (0 itself: not given)
//   chebyshev      -1 (no background) to 20
struct SettingRange {
  std::string_view key;
  double low, high;
  bool low_open;  // the low end itself is outside the range
  std::string_view unit;
};
inline constexpr std::size_t kMaxWavelengths = 10;

// The range of the setting `key`, or null for a key without one (shape).
const SettingRange* setting_range(std::string_view key);

// Empty when `value` lies in the range of `key` (or `key` has none); otherwise the
// sentence that says so: "fwhm" must lie from 0 to 10 degrees 2θ, not 1e+308.
std::string range_problem(std::string_view key, double value);

// Throws InstrumentError when the settings are unusable (no wavelength, more than
// kMaxWavelengths, a value outside its range, ratios that add up to 0, ...).
void check(const Settings& s);

// Full width at half maximum, degrees 2θ, at the angle `two_theta` (degrees). Throws
// when the Caglioti law gives no positive width there.
double fwhm_at(const Profile& p, double two_theta);

// How far the instrument moves a line at `two_theta` (degrees): zero shift plus the
// displacement term −2·(D/R)·cos θ, in degrees 2θ.
double peak_shift(const Geometry& g, double two_theta);

// Intensity factor of the irradiated sample at `two_theta`. Fixed slit: the fraction of
// the beam that falls on the sample, the beam length R·δ/sin θ against the sample
// length, 1 where the beam fits. Variable slit: sin θ times the fraction of the
// irradiated length on the sample.
double overspill_factor(const Geometry& g, double two_theta);

// Sample transparency: a line at `two_theta` (degrees) is spread towards low angle as
// exp(Δ/δ) for Δ ≤ 0 with δ = sin 2θ/(2μR), cut at Δ = −2t·cos θ/R for a thickness t.
// Its scale δ and that cut (−infinity for a thick specimen), degrees 2θ; δ is 0 when
// transparency is off.
double transparency_scale(const Geometry& g, double two_theta);
double transparency_cut(const Geometry& g, double two_theta);
// The centroid shift that transparency gives a sharp line (−δ for a thick specimen),
// degrees 2θ.
double transparency_shift(const Geometry& g, double two_theta);

// Axial divergence. A ray from height z_s on the specimen to height z_d on the receiving
// slit (along the goniometer axis) leaves the equatorial plane with e = (z_d − z_s)/R and
// is recorded where cos 2φ = cos 2θ·√(1 + e²): below 2θ under 90°, above it over 90°, and
// at 90° itself not moved at all. With z_s even over ±H and z_d even over ±S, e spreads as
// a trapezoid out to (H + S)/R, flat up to |H − S|/R; the line gets a tail from 2φ_min,
// cos 2φ_min = cos 2θ·√(1 + ((H + S)/R)²), to the line itself, steepest at the line.
// H and S are half the axial_sample_length and half the receiving_length; the narrower
// Soller angle Δ bounds each of H/R and S/R by Δ/4, so that Soller slits alone give the
// triangular spread of e out to ±Δ/2 that a Soller collimator transmits. Off without a
// Soller angle unless both lengths are given. Rays that would be recorded beyond 0° or
// 180° are lost.
struct AxialApertures {
  double sample = 0;     // H/R
  double receiving = 0;  // S/R
  bool on() const { return sample > 0 && receiving > 0; }
};
AxialApertures axial_apertures(const Geometry& g);
// Where a ray with e is recorded against the line at `two_theta`, 2φ − 2θ in degrees
// (NaN for a lost ray).
double axial_offset(double two_theta, double e);
// The far end of the tail, 2φ_min − 2θ (or 2φ_max − 2θ above 90°), degrees; 0 when off.
double axial_reach(const Geometry& g, double two_theta);
// The centroid shift that axial divergence gives a sharp line, degrees 2θ (of the rays
// that are recorded).
double axial_shift(const Geometry& g, double two_theta);

// The peak profile of unit area at `offset` degrees from its centre.
double profile_value(const Profile& p, double fwhm, double offset);

// The calculated pattern (s in Å⁻¹ ascending, intensities) as the diffractometer would
// record it at the angles `two_theta` (degrees): every wavelength places the pattern
// by Bragg's law, weighted by its share of the ratios (so a broad feature keeps its
// height), the overspill factor scales it, the shifts move it, transparency and axial
// divergence spread it (each exact for the linear pieces, taken at the calculated
// angles), and the profile broadens it. Between calculated points the pattern is taken as linear in 2θ and the
// broadening is exact for that line; a width of 0 gives that line itself. Outside the
// calculated range the pattern is 0. Throws InstrumentError on unusable settings or
// abscissae that are not ascending.
std::vector<double> map_pattern(const Settings& settings, const std::vector<double>& s,
                                const std::vector<double>& intensity,
                                const std::vector<double>& two_theta);

// Whether a and b map a pattern alike: every setting but the background order the same.
bool maps_alike(const Settings& a, const Settings& b);

// The mapping of map_pattern for one set of settings, calculated abscissae and measured
// angles, kept for intensity after intensity: what depends on those alone (every point's
// angle, the profile's error functions, arctangents and series at every angle) is worked
// out once, when the mapping is made, and each call costs only what depends on the
// intensities, as a refinement of the structure needs evaluation after evaluation. Each
// call gives what map_pattern gives, bit for bit. It keeps two numbers per piece and angle
// within the profile's near reach (about 10 MB for 5,000 points and angles with a
// doublet); beyond 512 MB it works them out again at every call instead. Not for two
// threads at once. Throws InstrumentError as map_pattern does: when made, on unusable
// settings or abscissae; when called, on intensities of another count.
class PatternMapping {
 public:
  PatternMapping(const Settings& settings, const std::vector<double>& s, const std::vector<double>& two_theta);
  PatternMapping(PatternMapping&&) noexcept;
  PatternMapping& operator=(PatternMapping&&) noexcept;
  ~PatternMapping();
  std::vector<double> operator()(const std::vector<double>& intensity);
  // Whether this mapping is the one for these settings, abscissae and angles.
  bool maps(const Settings& settings, const std::vector<double>& s, const std::vector<double>& two_theta) const;

 private:
  struct Plan;
  PatternMapping(const Settings& settings, const std::vector<double>& s, const std::vector<double>& two_theta,
                 bool keep);
  friend std::vector<double> map_pattern(const Settings&, const std::vector<double>&, const std::vector<double>&,
                                         const std::vector<double>&);
  std::unique_ptr<Plan> plan_;
};

// Chebyshev polynomial Tn(u).
double chebyshev(int n, double u);

// A background under the measured pattern `y` at the angles `x` (ascending, degrees) by
// SNIP clipping: on a log-log-square-root scale that flattens the peaks, every point is
// replaced by the mean of its neighbours at ±k points where that is lower, for k from 1
// to the number of points in `window` degrees; peaks narrower than the window are cut
// away, broader features stay. Throws InstrumentError for a window that is not positive,
// sizes that differ or angles that are not ascending.
std::vector<double> snip_background(const std::vector<double>& x, const std::vector<double>& y,
                                    double window);

struct ScaledFit {
  double scale = 0;
  std::vector<double> background;  // Chebyshev coefficients on the fitted range mapped to [−1, 1]
  double x_min = 0, x_max = 0;     // that range
  std::vector<double> fitted;      // scale·calc + background at every point
};

// Least-squares scale and Chebyshev background of order `order` (none below 0) that
// bring `calc` onto `observed` at the angles `x`, each point weighted by `weights` (a
// weight of 0 leaves the point out, e.g. an impurity peak; empty: all 1). Throws
// InstrumentError when the sizes differ or too few points carry weight.
ScaledFit fit_scale_and_background(const std::vector<double>& x, const std::vector<double>& calc,
                                   const std::vector<double>& observed,
                                   const std::vector<double>& weights, int order);

}  // namespace instrument
