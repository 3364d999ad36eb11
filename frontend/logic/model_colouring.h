// Where the structure model editor colours a model: the atom-type headers of the first
// layer type and the scattering-factor lines that follow each of them.
#pragma once

#include <string>
#include <vector>

namespace colouring {

// Lines first..last (indices into the lines given, ends included).
struct LineRange {
  int first = 0;
  int last = 0;
  bool operator==(const LineRange&) const = default;
};

struct ModelColouring {
  std::vector<int> headers;              // the atom-type header lines
  std::vector<LineRange> factor_blocks;  // the three scattering-factor lines of each header
  bool operator==(const ModelColouring&) const = default;
};

// Finds the lines to colour by counting over the lines that are not blank, in the layout
// the template window writes: the layer-type count first, the atom-type count of the first
// layer type fourth, then for each atom type its header (atom count, then the label), the
// temperature factor, three scattering-factor lines and one line per atom. The indices
// returned are those of `lines`, blank lines included. Nothing is coloured when the lines
// do not follow that layout.
ModelColouring find_model_colouring(const std::vector<std::string>& lines);

}  // namespace colouring
