// A background given by fixed points: the points file and the monotone cubic through it.
#include "background_points.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "field_scan.h"
#include "file_write.h"
#include "linear_fit.h"
#include "message_text.h"
#include "number_parse.h"
#include "number_text.h"

namespace background {

namespace {

std::string at_x(double x) { return "2θ = " + numtext::format_shortest(x); }

// The end slope from the first two intervals (h0, d0 next to the end), kept to the sign
// of the end interval and, where the data turn, within three times its slope.
double end_slope(double h0, double h1, double d0, double d1) {
  const double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
  if ((s > 0) != (d0 > 0) || s == 0 || d0 == 0) return 0;
  if ((d0 > 0) != (d1 > 0) && std::abs(s) > 3 * std::abs(d0)) return 3 * d0;
  return s;
}

}  // namespace

void check(const Points& p) {
  if (p.x.size() != p.y.size())
    throw PointsError("the background has " + std::to_string(p.x.size()) + " angles but " +
                      std::to_string(p.y.size()) + " values");
  if (p.x.size() < 2)
    throw PointsError("a background needs at least two points, not " + std::to_string(p.x.size()));
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    if (!std::isfinite(p.x[i]) || !std::isfinite(p.y[i]))
      throw PointsError("background point " + std::to_string(i + 1) + " is not a finite number");
    if (i == 0) continue;
    if (p.x[i] == p.x[i - 1])
      throw PointsError("two background points at " + at_x(p.x[i]));
    if (!(p.x[i] > p.x[i - 1]))
      throw PointsError("the background points are not in ascending 2θ: " + at_x(p.x[i]) +
                        " follows " + at_x(p.x[i - 1]));
  }
}

Points read_points(std::istream& in, std::string_view source_name) {
  Points p;
  std::vector<int> lines;  // the file line of each point, for the messages
  std::string line;
  int number = 0;
  bool too_long = false;
  auto fail = [&](int at, const std::string& what) -> PointsError {
    return PointsError(std::string(source_name) + ":" + std::to_string(at) + ": " + what);
  };
  while (fieldscan::read_line(in, line, &too_long)) {
    ++number;
    std::string_view t = line;
    if (number == 1) t = fieldscan::without_byte_order_mark(t);
    t = fieldscan::trim(t.substr(0, t.find_first_of(";#")));
    if (t.empty()) continue;
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < t.size()) {
      const std::size_t start = t.find_first_not_of(" \t,", at);
      if (start == std::string_view::npos) break;
      std::size_t end = t.find_first_of(" \t,", start);
      if (end == std::string_view::npos) end = t.size();
      fields.push_back(t.substr(start, end - start));
      at = end;
    }
    const auto x = fields.size() == 2 ? numtext::parse_real(fields[0]) : std::nullopt;
    const auto y = fields.size() == 2 ? numtext::parse_real(fields[1]) : std::nullopt;
    if (!x || !y)
      throw fail(number, "expected two numbers, 2θ and the background, not \"" +
                             msgtext::excerpt(t) + "\"");
    p.x.push_back(*x);
    p.y.push_back(*y);
    lines.push_back(number);
  }
  if (too_long) throw fail(number + 1, "the line is longer than 1 MB");
  if (in.bad()) throw PointsError(std::string(source_name) + ": cannot be read");
  if (p.x.size() < 2)
    throw PointsError(std::string(source_name) + ": a background needs at least two points, not " +
                      std::to_string(p.x.size()));
  for (std::size_t i = 1; i < p.x.size(); ++i) {
    if (p.x[i] == p.x[i - 1])
      throw fail(lines[i], at_x(p.x[i]) + " is given twice (also on line " +
                               std::to_string(lines[i - 1]) + ")");
    if (!(p.x[i] > p.x[i - 1]))
      throw fail(lines[i], "the points are not in ascending 2θ: " + at_x(p.x[i]) + " follows " +
                               at_x(p.x[i - 1]));
  }
  return p;
}

Points read_points(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PointsError(file.string() + ": cannot be opened");
  return read_points(in, file.string());
}

std::string points_text(const Points& p) {
  std::string out;
  for (std::size_t i = 0; i < p.x.size() && i < p.y.size(); ++i)
    out += numtext::format_shortest(p.x[i]) + " " + numtext::format_shortest(p.y[i]) + "\n";
  return out;
}

void write_points(const std::filesystem::path& file, const Points& p) {
  check(p);
  files::write_replacing(file, points_text(p));
}

std::vector<double> monotone_cubic(const Points& p, const std::vector<double>& at) {
  check(p);
  const std::size_t n = p.x.size();
  std::vector<double> h(n - 1), d(n - 1), slope(n);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h[k] = p.x[k + 1] - p.x[k];
    d[k] = (p.y[k + 1] - p.y[k]) / h[k];
  }
  if (n == 2) {
    slope[0] = slope[1] = d[0];
  } else {
    for (std::size_t k = 1; k + 1 < n; ++k) {
      // A turn or a flat interval beside the point: a flat tangent keeps both sides monotone.
      if (d[k - 1] == 0 || d[k] == 0 || (d[k - 1] > 0) != (d[k] > 0)) {
        slope[k] = 0;
      } else {
        const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
        slope[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
      }
    }
    slope[0] = end_slope(h[0], h[1], d[0], d[1]);
    slope[n - 1] = end_slope(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
  }
  std::vector<double> out(at.size());
  for (std::size_t j = 0; j < at.size(); ++j) {
    const double v = at[j];
    if (!(v > p.x.front())) {
      out[j] = p.y.front();
      continue;
    }
    if (!(v < p.x.back())) {
      out[j] = p.y.back();
      continue;
    }
    const std::size_t k =
        std::size_t(std::upper_bound(p.x.begin(), p.x.end(), v) - p.x.begin()) - 1;
    const double t = (v - p.x[k]) / h[k], u = 1 - t;
    // The cubic Hermite basis on the interval.
    out[j] = p.y[k] * (1 + 2 * t) * u * u + slope[k] * h[k] * t * u * u +
             p.y[k + 1] * t * t * (3 - 2 * t) - slope[k + 1] * h[k] * t * t * u;
  }
  return out;
}

std::vector<double> polynomial(const Points& p, const std::vector<double>& at) {
  check(p);
  const std::size_t n = p.x.size();
  const std::size_t terms = std::min<std::size_t>(n, 4);
  // On t in [-1, 1] the normal equations stay well conditioned at any angle range.
  const double mid = (p.x.front() + p.x.back()) / 2, half = (p.x.back() - p.x.front()) / 2;
  auto powers = [&](double x) {
    std::vector<double> v(terms, 1.0);
    for (std::size_t k = 1; k < terms; ++k) v[k] = v[k - 1] * ((x - mid) / half);
    return v;
  };
  std::vector<double> a(terms * terms, 0.0), b(terms, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = powers(p.x[i]);
    for (std::size_t r = 0; r < terms; ++r) {
      b[r] += v[r] * p.y[i];
      for (std::size_t c = 0; c < terms; ++c) a[r * terms + c] += v[r] * v[c];
    }
  }
  if (!linfit::solve(a, b, terms)) throw PointsError("the points do not fix a polynomial");
  std::vector<double> out;
  out.reserve(at.size());
  for (const double x : at) {
    const auto v = powers(x);
    double y = 0;
    for (std::size_t k = 0; k < terms; ++k) y += b[k] * v[k];
    out.push_back(y);
  }
  return out;
}

}  // namespace background
