// A measured pattern in any format the programs open: the one loader the window, the
// refinement and the Python module share. Two-column and UXD files go through the
// program's own readers, every other diffractometer format through the instrument-file
// reader (xylib).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "pattern_file.h"

namespace patterns {

struct Measured {
  Dataset data;
  std::vector<double> sigma;         // one per point from a third column (each > 0), or empty
  std::optional<double> wavelength;  // in ångström, as an instrument file states it
};

// Which of a file's several ranges (given by their one-line summaries) is the pattern;
// nothing when the user declined to choose.
using RangeChooser = std::function<std::optional<std::size_t>(const std::vector<std::string>&)>;

// The line number a load gives when the choice of a range was declined.
inline constexpr int kCancelled = -1;

struct LoadOptions {
  // Without a chooser, a file of several ranges is refused.
  RangeChooser choose_range;
  // A text file of three columns (angle, intensity, standard uncertainty; blanks, tabs or
  // ";" between them, "." or "," as decimal mark) gives its uncertainties; otherwise the
  // two-column reader's rule (at most two columns) holds.
  bool uncertainties = false;
};

// Reads `path` into `out`, left alone on failure; the result names the line and the
// problem as the two-column reader does.
ReadResult load(const std::filesystem::path& path, Measured& out, const LoadOptions& options = {});

}  // namespace patterns
