/*
 * Quotes text as a JSON string literal by writing it through the JSON writer.
 */
#include "shell/json_text.hpp"

#include "support/json/writer.hpp"

namespace torvane::shell {

std::string quote_json(std::string_view text) {
  json::Writer out;
  out.string(text);
  return out.take();
}

}  // namespace torvane::shell
