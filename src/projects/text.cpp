/*
 * Case helpers: ascii_lower changes only A to Z, and upper_first upper-cases just the first
 * decoded character through the shared Unicode helpers.
 */
#include "projects/text.hpp"

#include "support/text.hpp"

namespace torvane::projects {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
  // Lowering ASCII never changes a length, so unequal sizes settle the answer before any copy is
  // made.
  return left.size() == right.size() && ascii_lower(left) == ascii_lower(right);
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const support::Decoded first = support::decode_at(text, 0);
  // Text that starts with an invalid sequence comes back unchanged.
  if (!first.valid) return std::string(text);
  std::string out = support::to_upper(text.substr(0, first.length));
  out.append(text.substr(first.length));
  return out;
}

}  // namespace torvane::projects
