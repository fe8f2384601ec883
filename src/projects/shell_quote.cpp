/*
 * Copies the text between one opening and one closing quote, so empty text gives two quotes.
 */
#include "projects/shell_quote.hpp"

namespace torvane::projects {

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace torvane::projects
