// Input text quoted in messages: an excerpt short enough for one readable line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace msgtext {

// Most characters of input a message quotes.
inline constexpr std::size_t kExcerptLimit = 80;

// `text` as a message quotes it: control characters (line breaks, tabs, ...) become
// blanks so the message stays one line, and a text longer than `limit` bytes is cut to
// fewer bytes (never inside a UTF-8 character) followed by "...", the whole at most
// `limit` bytes. A damaged file's data line or a huge expression can run to megabytes;
// the user needs only its start to find it.
std::string excerpt(std::string_view text, std::size_t limit = kExcerptLimit);

}  // namespace msgtext
