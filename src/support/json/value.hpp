// A parsed JSON value: the command arguments of the bridge and files such as
// package.json are read into this form. Numbers keep their source text, so a
// reader can tell 5 from 5.0 and read a u64 without losing precision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace torvane::json {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

class Value {
 public:
  using Member = std::pair<std::string, Value>;

  Value() = default;  // null
  static Value boolean(bool value);
  static Value number(std::string lexeme);  // lexeme must be a JSON number
  static Value string(std::string text);
  static Value array(std::vector<Value> items = {});
  static Value object(std::vector<Member> members = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  bool as_bool() const { return bool_; }
  // The decoded string, or the number's source text.
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  // Members in first-appearance order; keys are unique (a repeated key's
  // later value replaced the earlier one where it first stood).
  const std::vector<Member>& members() const { return members_; }

  // The member named `key`, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;

  // A number written without fraction or exponent.
  bool is_integer() const;

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Parses one JSON text (whitespace around it allowed, nothing after it; no
// byte-order mark; at most 128 nested arrays and objects). Errors carry
// " at line L column C". Typed reads from the result: read_value.hpp.
Result<Value> parse(std::string_view text);

// Compact text of a value, with the writer's escaping rules.
std::string to_text(const Value& value);

}  // namespace torvane::json
