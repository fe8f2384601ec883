/*
 * Renders a parsed value as the unexpected-value text that type errors quote, one form per kind; a
 * number reuses its lexeme's integer or floating description.
 */
#include "support/json/read_value.hpp"

namespace torvane::json {

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull: return std::string(unexpected::kNull);
    case Kind::kBool: return unexpected::boolean(value.as_bool());
    case Kind::kNumber: return describe_number(value.text());
    case Kind::kString: return unexpected::string(value.text());
    case Kind::kArray: return std::string(unexpected::kSequence);
    case Kind::kObject: return std::string(unexpected::kMap);
  }
  return std::string();
}

}  // namespace torvane::json
