// A background given by fixed points (2θ, y): the two-column points file, its reader and
// writer, and the monotone cubic through the points that the refinement subtracts and
// the plot draws.
#pragma once

#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace background {

// Points that cannot describe a background, or a points file that cannot be read; the
// text names the file and line where there is one.
class PointsError : public failure::Error {
 public:
  using failure::Error::Error;
};

struct Points {
  std::vector<double> x;  // degrees 2θ, strictly ascending
  std::vector<double> y;
};

// Throws PointsError unless there are at least two points, as many x as y, every value
// finite, and x strictly ascending (an x given twice or out of order is named).
void check(const Points& p);

// One point a line: two numbers separated by blanks, tabs or a comma. Blank lines and
// text from ";" or "#" on are comments. Throws PointsError naming `source_name` and the
// line for a line that is not two numbers, and as check() for the points read.
Points read_points(std::istream& in, std::string_view source_name);
// The same from a file; a file that cannot be opened is a PointsError naming it.
Points read_points(const std::filesystem::path& file);

// The file's text for `p` (shortest decimals), which read_points gives back unchanged.
std::string points_text(const Points& p);
// Writes the file whole through a temporary file (files::write_replacing); throws
// files::WriteError.
void write_points(const std::filesystem::path& file, const Points& p);

// The monotone piecewise cubic through the points (Fritsch–Carlson, in the form with the
// weighted harmonic mean of the neighbouring slopes at inner points and the shape-keeping
// three-point slope at the ends), taken at `at` (any order). Between two points it never
// leaves the range of their values, so it does not ring round sharp steps as a spline
// does; a straight line through the points is reproduced. Beyond the first and the last
// point it keeps their values. Throws PointsError as check().
std::vector<double> monotone_cubic(const Points& p, const std::vector<double>& at);

// The polynomial of degree min(n − 1, 3) closest (least squares) to the n points, taken at
// `at`: the straight line through two points, the parabola or cubic through three or four,
// the smooth cubic nearest to more (a baseline of many clicks should not wiggle through
// every one). Throws PointsError as check().
std::vector<double> polynomial(const Points& p, const std::vector<double>& at);

}  // namespace background
