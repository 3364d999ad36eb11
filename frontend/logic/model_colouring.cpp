// Finding the atom-type headers and scattering-factor lines of a model by counting lines.
#include "model_colouring.h"

#include <optional>
#include <string_view>

#include "field_scan.h"
#include "number_parse.h"

namespace colouring {

namespace {

// The first word of a line (up to a blank or tab) as a count of zero or more.
std::optional<int> leading_count(std::string_view line) {
  const std::string_view t = fieldscan::trim(line);
  const auto word = t.substr(0, t.find_first_of(" \t"));
  const auto n = numtext::parse_int(word);
  if (!n || *n < 0) return std::nullopt;
  return *n;
}

std::optional<int> whole_count(std::string_view line) {
  const auto n = numtext::parse_int(fieldscan::trim(line));
  if (!n || *n < 0) return std::nullopt;
  return *n;
}

}  // namespace

ModelColouring find_model_colouring(const std::vector<std::string>& lines) {
  // Positions in `lines` of the lines that are not blank.
  std::vector<int> kept;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    if (!fieldscan::trim(lines[static_cast<std::size_t>(i)]).empty()) kept.push_back(i);
  const auto size = static_cast<long long>(kept.size());
  auto text = [&](long long k) -> const std::string& {
    return lines[static_cast<std::size_t>(kept[static_cast<std::size_t>(k)])];
  };

  if (size < 4) return {};
  const auto layer_types = whole_count(text(0));
  const auto types = whole_count(text(3));
  if (!layer_types || *layer_types < 1 || !types) return {};

  ModelColouring found;
  long long header = 4;
  for (int t = 0; t < *types; ++t) {
    if (header >= size) return {};
    const auto atoms = leading_count(text(header));
    // The header, the temperature factor, three factor lines and the atom lines must all
    // be there, or the counting has lost the layout.
    if (!atoms || header + 5 + *atoms > size) return {};
    found.headers.push_back(kept[static_cast<std::size_t>(header)]);
    found.factor_blocks.push_back({kept[static_cast<std::size_t>(header + 2)],
                                   kept[static_cast<std::size_t>(header + 4)]});
    header += 5 + *atoms;
  }
  return found;
}

}  // namespace colouring
