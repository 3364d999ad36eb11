#include "mapped_fits.h"

#include <utility>

const std::vector<double>& MappedFits::map(const instrument::Settings& settings, const std::vector<double>& s,
                                           const std::vector<double>& intensity,
                                           const std::vector<double>& angles) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it)
    if (it->intensity == intensity && it->s == s && it->angles == angles &&
        instrument::maps_alike(it->settings, settings)) {
      if (it != kept_.begin()) {
        Kept found = std::move(*it);
        kept_.erase(it);
        kept_.push_front(std::move(found));
      }
      return kept_.front().recorded;
    }
  std::vector<double> recorded = instrument::map_pattern(settings, s, intensity, angles);
  ++mapped_;
  kept_.push_front({settings, s, intensity, angles, std::move(recorded)});
  if (kept_.size() > kKept) kept_.pop_back();
  return kept_.front().recorded;
}
