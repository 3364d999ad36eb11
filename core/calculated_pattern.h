// The calculated pattern file ("zerulan.tra"): its writer, used by the engine, and its
// reader, used by the front end.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace calcpattern {

// A line that is not two numbers, or a file that cannot be read: the text names the
// source and, for a line, its number ("zerulan.tra:12: the line is not two numbers").
class PatternError : public failure::Error {
 public:
  using failure::Error::Error;
};

struct Pattern {
  std::vector<double> s;          // reciprocal distance, 1/Angstrom
  std::vector<double> intensity;
  std::vector<long> line;  // the file line of each point, for messages
};

// The file's text: " Test 1st line", the declared point count, then for each of the
// intensities "s   intensity" with s = i * step + start in fixed six decimals and the
// intensity in five; every line ends in CR LF.
std::string text(std::int32_t declared_count, double start, double step,
                 const std::vector<double>& intensity);
// The same for points at any abscissae `s` (as many as `intensity`), counted in the header.
std::string text(const std::vector<double>& s, const std::vector<double>& intensity);

// Reads the lines after the two header lines. Blank lines and lines starting with "#"
// are skipped, "," is read as ".", and every other line is two numbers separated by
// blanks or tabs. With `Need::IntensityOnly` a line's first field only has to be there:
// when it is not a number, that point's s is NaN.
enum class Need { Both, IntensityOnly };
Pattern read(std::istream& in, std::string_view source_name, Need need = Need::Both);

}  // namespace calcpattern
