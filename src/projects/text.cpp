#include "projects/text.hpp"

#include <unicode/uchar.h>

#include <optional>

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
  return left.size() == right.size() && ascii_lower(left) == ascii_lower(right);
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const support::Decoded first = support::decode_at(text, 0);
  if (!first.valid) return std::string(text);
  std::string out = support::to_upper(text.substr(0, first.length));
  out.append(text.substr(first.length));
  return out;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::optional<std::size_t> start;
  const support::Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    const support::Decoded c = *it;
    const bool space = c.valid && u_isUWhiteSpace(static_cast<UChar32>(c.scalar)) != 0;
    if (space && start) {
      words.push_back(text.substr(*start, it.position() - *start));
      start.reset();
    } else if (!space && !start) {
      start = it.position();
    }
  }
  if (start) words.push_back(text.substr(*start));
  return words;
}

}  // namespace torvane::projects
