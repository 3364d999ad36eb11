// TCPLX: the engine's complex number and its four operations.
#pragma once

namespace zerulan {

// A plain value record; the field order RE, IM is part of the layout.
struct TCPLX {
  double RE;
  double IM;
};

inline constexpr TCPLX ZEROC{0.0, 0.0};

// The operations spell out each product and sum so the rounding follows the
// formulas exactly; std::complex would be free to reorder them.
inline TCPLX MULC(TCPLX Z1, TCPLX Z2) {
  return {Z1.RE * Z2.RE - Z1.IM * Z2.IM, Z1.IM * Z2.RE + Z1.RE * Z2.IM};
}

inline TCPLX PMULC(double S, TCPLX Z) { return {S * Z.RE, S * Z.IM}; }

inline TCPLX ADDC(TCPLX Z1, TCPLX Z2) { return {Z1.RE + Z2.RE, Z1.IM + Z2.IM}; }

// Negation, not 0.0 - IM: (x, 0.0) must become (x, -0.0).
inline TCPLX CONJC(TCPLX Z) { return {Z.RE, -Z.IM}; }

}  // namespace zerulan
