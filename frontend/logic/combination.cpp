// Combination of fits: reading components, summing them on one grid, the file text.
#include "combination.h"

#include <istream>

#include "field_scan.h"
#include "interpolation.h"
#include "number_parse.h"
#include "number_text.h"

namespace combination {

Dataset read_component(std::istream& in, std::string_view source_name, double factor) {
  Dataset out;
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    return CombinationError(std::string(source_name) + ":" + std::to_string(number) + ": " +
                            what);
  };
  while (fieldscan::read_line(in, line)) {
    ++number;
    if (number <= 2) continue;  // the header
    const std::string_view text = fieldscan::trim(line);
    if (text.empty()) continue;
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos) throw fail("not two numbers");
    const auto abscissa = numtext::parse_real(fieldscan::trim(text.substr(0, blank)));
    const auto intensity = numtext::parse_real(fieldscan::trim(text.substr(blank)));
    if (!abscissa || !intensity) throw fail("not two numbers");
    out[0].push_back(*abscissa);
    out[1].push_back(*intensity * factor);
  }
  if (in.bad()) throw fail("the file could not be read");
  return out;
}

Dataset combine(const std::vector<Dataset>& components) {
  if (components.empty()) return {};
  Dataset grid = components.front();
  for (std::size_t c = 1; c < components.size(); ++c) {
    auto& abscissae = grid[0];
    auto& sums = grid[1];
    if (abscissae.empty()) {
      grid = components[c];
      continue;
    }
    Dataset r;
    try {
      r = INTERPOLATION(components[c], grid);
    } catch (const InterpolationError& e) {
      throw CombinationError("fit " + std::to_string(c + 1) + " of the combination: " + e.what());
    }
    const double first = abscissae.front();
    const double last = abscissae.back();
    Dataset leading, trailing;
    std::size_t at = 0;  // next grid point a covered abscissa may match
    for (std::size_t i = 0; i < r[0].size(); ++i) {
      const double a = r[0][i];
      const double v = r[1][i];
      if (a < first) {
        leading[0].push_back(a);
        leading[1].push_back(v);
      } else if (a > last) {
        trailing[0].push_back(a);
        trailing[1].push_back(v);
      } else {
        // Covered abscissae are grid abscissae themselves, in grid order.
        while (at < abscissae.size() && abscissae[at] != a) ++at;
        if (at < abscissae.size()) sums[at++] += v;
      }
    }
    abscissae.insert(abscissae.begin(), leading[0].begin(), leading[0].end());
    sums.insert(sums.begin(), leading[1].begin(), leading[1].end());
    abscissae.insert(abscissae.end(), trailing[0].begin(), trailing[0].end());
    sums.insert(sums.end(), trailing[1].begin(), trailing[1].end());
  }
  return grid;
}

std::string combined_file_text(const Dataset& sum) {
  std::string text = " Test 1st line\r\n";
  text += numtext::format_int(static_cast<std::int64_t>(sum[0].size()));
  text += "\r\n";
  for (std::size_t i = 0; i < sum[0].size(); ++i) {
    text += numtext::format_shortest(sum[0][i]);
    text += "  ";
    text += numtext::format_shortest(sum[1][i]);
    text += "\r\n";
  }
  return text;
}

}  // namespace combination
