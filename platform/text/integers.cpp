#include "platform/text/integers.h"

#include "platform/text/escape.h"
#include "platform/unicode/utf8.h"

namespace platform::text {

namespace {

// Input longer than this is cut in the message; a tool that printed a page of
// digits should not fill the user's screen with them.
constexpr std::size_t kShownBytes = 64;

std::string Shown(std::string_view text) {
  std::size_t cut = 0;
  while (cut < text.size()) {
    std::size_t len = unicode::Utf8CharLength(text.substr(cut));
    if (cut + len > kShownBytes) break;
    cut += len;
  }
  std::string shown = EscapeControls(text.substr(0, cut));
  if (cut < text.size()) shown += "...";
  return shown;
}

}  // namespace

NumberError::NumberError(std::string_view text, Reason reason) : shown_(Shown(text)), reason_(reason) {}

std::string NumberError::Message() const {
  return "parsing \"" + shown_ + "\": " + (reason_ == Reason::Range ? "value out of range" : "invalid syntax");
}

}  // namespace platform::text
