// The fits drawn through the instrument, kept with what they were mapped from: a redraw
// (a zoom, a change of normalisation, the agreement factors beside the plot) maps a fit
// again only when its settings, its calculated pattern or the measured angles changed.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "instrument_model.h"

class MappedFits {
 public:
  // What instrument::map_pattern(settings, s, intensity, angles) gives, from the mappings
  // kept when one had these very inputs. Throws as map_pattern does. The reference holds
  // until the next call.
  const std::vector<double>& map(const instrument::Settings& settings, const std::vector<double>& s,
                                 const std::vector<double>& intensity, const std::vector<double>& angles);
  // How many mappings were worked out rather than taken from the kept ones.
  std::size_t mapped() const { return mapped_; }
  // At most this many are kept: every fit the plot can show, and their combination.
  static constexpr std::size_t kKept = 32;

 private:
  struct Kept {
    instrument::Settings settings;
    std::vector<double> s, intensity, angles, recorded;
  };
  std::deque<Kept> kept_;  // the latest first
  std::size_t mapped_ = 0;
};
