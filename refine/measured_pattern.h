// The measured pattern a refinement fits: read in any format the front end opens.
#pragma once

#include <filesystem>
#include <optional>

#include "dataset.h"

namespace refine {

// Throws RefineError naming the file (and line) when it cannot be read.
Dataset load_measured_pattern(const std::filesystem::path& path);

// The same, with the wavelength in ångström that an instrument file states (nothing for
// the two-column and UXD files, which state none).
struct MeasuredPattern {
  Dataset data;
  std::optional<double> wavelength;
};
MeasuredPattern read_measured_pattern(const std::filesystem::path& path);

}  // namespace refine
