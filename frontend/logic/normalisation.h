// Normalisation of the fits: the measured point nearest to a click, whose intensity
// becomes the reference the fits' factors bring their maxima to.
#pragma once

#include <cstddef>
#include <optional>

#include "dataset.h"
#include "plot_mapping.h"

namespace normalisation {

// Index of the measured point whose unrounded position on the plot (the mapping of `w`
// and `m` on a surface `height` pixels high) lies nearest to pixel (x, y); of several
// equally near, the first. Every point counts, also those outside the window. Nothing
// for an empty pattern.
std::optional<std::size_t> nearest_point(const Dataset& data, const plot::Window& w,
                                         const plot::Margins& m, int height, double x, double y);

}  // namespace normalisation
