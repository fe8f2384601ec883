// Typed numbers from a JSON number's source text, shared by both reader paths.
// A lexeme written with a fraction or an exponent is a float, never an
// integer, even 5.0 or 3e1. Messages carry no position; the text reader adds it.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json/vocabulary.hpp"
#include "support/result.hpp"

namespace torvane::json {

// `lexeme` is a well-formed JSON number throughout.
inline bool is_integer_lexeme(std::string_view lexeme) {
  return lexeme.find_first_of(".eE") == std::string_view::npos;
}

// The double a lexeme denotes; "number out of range" beyond the double range.
Result<double> double_from_lexeme(std::string_view lexeme);

// The unexpected-value text of a number: integer `5` or floating point `5.0`.
std::string describe_number(std::string_view lexeme);

template <std::integral Integer>
Result<Integer> integer_from_lexeme(std::string_view lexeme, std::string_view expected) {
  if (!is_integer_lexeme(lexeme)) {
    auto value = double_from_lexeme(lexeme);
    if (!value) return pass_on(value);
    return fail(invalid_type(unexpected::floating(*value), expected));
  }
  Integer out{};
  std::string_view digits = lexeme;
  bool negative = !digits.empty() && digits.front() == '-';
  if constexpr (std::unsigned_integral<Integer>) {
    if (negative) {
      if (digits == "-0") return Integer{0};
      return fail(invalid_value(unexpected::integer(lexeme), expected));
    }
  }
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return fail(invalid_value(unexpected::integer(lexeme), expected));
  }
  return out;
}

}  // namespace torvane::json
