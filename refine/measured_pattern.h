// The measured pattern a refinement fits: read in any format the front end opens, and a
// text file's third column of standard uncertainties.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "dataset.h"

namespace refine {

// Throws RefineError naming the file (and line) when it cannot be read. A text file of
// three columns gives its first two.
Dataset load_measured_pattern(const std::filesystem::path& path);

struct MeasuredPattern {
  Dataset data;
  std::vector<double> sigma;          // one per point from a third column (each > 0), or empty
  std::optional<double> wavelength;   // in ångström, as an instrument file states it
};
// The pattern and, from a text file of three columns (angle, intensity, standard
// uncertainty; blanks, tabs or ";" between them, "." or "," as decimal mark), the
// uncertainties; with the wavelength an instrument file states (two-column and UXD files
// state none).
MeasuredPattern load_measured_pattern_with_uncertainties(const std::filesystem::path& path);
// The same; the name the Python module uses.
inline MeasuredPattern read_measured_pattern(const std::filesystem::path& path) {
  return load_measured_pattern_with_uncertainties(path);
}

}  // namespace refine
