#include "execution/plain_log.hpp"

#include "support/text.hpp"

namespace torvane::execution {
namespace {

constexpr char32_t kEscape = 0x1B;
constexpr char32_t kBell = 0x07;

bool is_dropped_control(char32_t c) {
  return (c <= 0x1F && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
}

// Offset just past a control sequence whose parameters start at `position`:
// past its final character (U+0040..U+007E), or the end of the text.
std::size_t skip_control_sequence(std::string_view text, std::size_t position) {
  while (position < text.size()) {
    const support::Decoded c = support::decode_at(text, position);
    position += c.length;
    if (c.scalar >= 0x40 && c.scalar <= 0x7E) break;
  }
  return position;
}

// Offset just past an operating-system command whose body starts at
// `position`: past a BEL or an ESC "\", or the end of the text. An ESC not
// followed by "\" belongs to the command; the character after it is looked
// at again.
std::size_t skip_os_command(std::string_view text, std::size_t position) {
  while (position < text.size()) {
    const support::Decoded c = support::decode_at(text, position);
    if (c.scalar == kBell) return position + 1;
    if (c.scalar == kEscape && position + 1 < text.size() && text[position + 1] == '\\') {
      return position + 2;
    }
    position += c.length;
  }
  return position;
}

}  // namespace

std::string plain_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const support::Decoded c = support::decode_at(text, position);
    if (c.scalar == kEscape) {
      const std::size_t after = position + 1;
      if (after >= text.size()) break;
      const support::Decoded next = support::decode_at(text, after);
      if (next.scalar == '[') {
        position = skip_control_sequence(text, after + 1);
      } else if (next.scalar == ']') {
        position = skip_os_command(text, after + 1);
      } else {
        position = after + next.length;
      }
      continue;
    }
    if (!is_dropped_control(c.scalar)) out.append(text.substr(position, c.length));
    position += c.length;
  }
  return out;
}

}  // namespace torvane::execution
