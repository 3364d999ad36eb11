// Input text quoted in messages.
#include "message_text.h"

namespace msgtext {

std::string excerpt(std::string_view text, std::size_t limit) {
  constexpr std::string_view kEllipsis = "...";
  if (limit < kEllipsis.size() + 1) limit = kEllipsis.size() + 1;
  const bool cut = text.size() > limit;
  if (cut) {
    std::size_t end = limit - kEllipsis.size();
    // Back up over continuation bytes to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = ' ';
  }
  if (cut) out += kEllipsis;
  return out;
}

}  // namespace msgtext
