// Dataset: two rows of reals of equal length, row 0 the abscissae (angles 2θ in degrees,
// ascending), row 1 the ordinates; written DATA[0][k], DATA[1][k] like the given globals.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

using Dataset = std::array<std::vector<double>, 2>;

inline std::size_t point_count(const Dataset& d) { return d[0].size(); }
