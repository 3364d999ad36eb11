// INTERPOLATION: one dataset put onto another's abscissae by straight-line
// interpolation, keeping its own points where the other grid does not reach.
#pragma once

#include <stdexcept>

#include "dataset.h"
#include "error.h"

// The dataset to interpolate has two points with one abscissa (a segment without a
// slope) or abscissae out of order, or the reference abscissae descend somewhere. The
// text names the abscissa.
class InterpolationError : public failure::Error {
 public:
  using failure::Error::Error;
};

// The result holds, in order: the points of INITIAL below REFERENCE's first abscissa,
// then every abscissa of REFERENCE that INITIAL covers with its ordinate interpolated
// between the neighbouring points of INITIAL, then the points of INITIAL above
// REFERENCE's last abscissa. Reference abscissae below INITIAL's first or beyond its
// last abscissa contribute nothing; one equal to an abscissa of INITIAL takes that
// point's ordinate exactly. The ordinates of REFERENCE are not used. An empty REFERENCE
// gives INITIAL unchanged. Throws InterpolationError unless the abscissae of INITIAL
// strictly ascend and those of REFERENCE do not descend.
Dataset INTERPOLATION(const Dataset& INITIAL, const Dataset& REFERENCE);
