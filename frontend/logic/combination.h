// Combination of fits: the components' calculated patterns read and scaled, summed on
// one common abscissa grid, and written as a calculated pattern file.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "error.h"

namespace combination {

// The working-directory file the sum is written to before it is stored as a fit.
inline constexpr const char* kCombinedFile = "combined_fit.tra";

// A component that cannot be read or summed; the text names the file and line.
class CombinationError : public failure::Error {
 public:
  using failure::Error::Error;
};

// A calculated pattern scaled by `factor`: the first two lines are the header; each
// further non-blank line is the abscissa (its text up to the first blank or tab) and
// the intensity (the rest), both with "." as decimal mark; the intensity is multiplied
// by `factor`. Throws CombinationError naming `source_name` and the line when a line
// does not hold two numbers, or when the stream cannot be read.
Dataset read_component(std::istream& in, std::string_view source_name, double factor);

// The sum of the components: the first one's abscissae, in its order, make the grid;
// each further component is put onto it with INTERPOLATION, its own points below the
// grid going in front and those above it after, where every earlier component counts
// 0, and it counts 0 at grid points it does not cover. Throws CombinationError naming
// the component when its abscissae, or the grid's, are not in ascending order.
Dataset combine(const std::vector<Dataset>& components);

// The calculated pattern file form of the sum: " Test 1st line", the point count, then
// per point the abscissa, two blanks and the intensity as shortest decimal text; lines
// end with a carriage return and a line feed like the engine's.
std::string combined_file_text(const Dataset& sum);

}  // namespace combination
