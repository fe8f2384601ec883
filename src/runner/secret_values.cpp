#include "runner/secret_values.hpp"

#include <algorithm>
#include <array>

#include "execution/policy.hpp"
#include "support/text.hpp"
#include "support/url.hpp"
#include "support/url_encoding.hpp"

namespace torvane::runner {

namespace {

void add_unless_plain(std::vector<std::string>& out, std::string_view value) {
  if (!is_plain_value(value)) out.emplace_back(value);
}

}  // namespace

bool is_plain_value(std::string_view text) {
  // Blanks around a value make no secret of it: "    " would redact all
  // indentation.
  const std::string_view value = support::trim(text);
  static constexpr std::array<std::string_view, 6> kFlagWords = {"true", "false", "yes",
                                                                 "no",   "on",    "off"};
  constexpr std::size_t kShortest = 4;  // characters
  if (support::prefix_scalars(value, kShortest - 1).size() == value.size()) return true;
  return std::ranges::any_of(kFlagWords, [&](std::string_view word) {
    return execution::equals_ignoring_ascii_case(value, word);
  });
}

void add_url_password(std::vector<std::string>& out, std::string_view value) {
  // Most values are no URL with credentials: skip the parser for them.
  const std::size_t scheme_end = value.find("://");
  if (scheme_end == std::string_view::npos || value.find('@', scheme_end) == std::string_view::npos) {
    return;
  }
  auto url = support::parse_url(value);
  if (!url || url->password.empty()) return;
  add_unless_plain(out, url->password);
  // The parser's form is percent-encoded; a program that prints the
  // password prints it decoded.
  std::string decoded = support::url_detail::percent_decode(url->password);
  if (decoded != url->password) add_unless_plain(out, decoded);
}

void add_secret_value(std::vector<std::string>& out, std::string_view value) {
  add_unless_plain(out, value);
  if (value.find('\n') != std::string_view::npos) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      add_unless_plain(out, support::trim(line));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  add_url_password(out, value);
}

}  // namespace torvane::runner
