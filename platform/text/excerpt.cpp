#include "platform/text/excerpt.h"

#include "platform/text/strings.h"

namespace platform::text {

std::string Excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  for (unsigned char c : TrimSpace(text)) {
    if (out.size() > limit) break;  // one byte past the limit tells that it is cut
    out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
  }
  if (out.size() > limit) {
    std::size_t cut = limit;
    // Do not cut a UTF-8 sequence in half.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

}  // namespace platform::text
