// Locale-independent parsing of whole texts as decimal reals and integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace numtext {

// A whole text as a finite decimal real with "." as decimal mark: optional sign, digits
// with an optional ".", optional exponent ("1.5E3"). Anything else, blanks included,
// gives nothing, and so does a value beyond the range of a double.
std::optional<double> parse_real(std::string_view text);

// A whole text as a signed 32-bit decimal integer: optional sign, then digits only.
std::optional<std::int32_t> parse_int(std::string_view text);

}  // namespace numtext
