// The measured pattern a refinement fits: read in any format the front end opens.
#pragma once

#include <filesystem>

#include "dataset.h"

namespace refine {

// Throws RefineError naming the file (and line) when it cannot be read.
Dataset load_measured_pattern(const std::filesystem::path& path);

}  // namespace refine
