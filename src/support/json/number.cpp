/*
 * Turns a JSON number lexeme into a double, reading an underflow as signed zero and an overflow as
 * out of range, and renders a number as unexpected-value text for type errors.
 */
#include "support/json/number.hpp"

namespace torvane::json {

namespace {

// Roughly the decimal exponent of a well-formed lexeme's magnitude: positive
// for numbers above 1, negative or zero for numbers below it.
long magnitude(std::string_view lexeme) {
  // Counts integer digits without leading zeros, or, for a value below one, the zeros right after
  // the point; the exponent is then added. For example, "0.001" gives -2, "1e-400" gives -399
  // (underflow to zero) and "1e400" gives 401 (overflow).
  std::size_t i = lexeme.starts_with('-') ? 1 : 0;
  long integer_digits = 0;
  bool leading = true;
  long fraction_zeros = 0;
  for (; i < lexeme.size() && lexeme[i] >= '0' && lexeme[i] <= '9'; ++i) {
    if (leading && lexeme[i] == '0') continue;
    leading = false;
    ++integer_digits;
  }
  if (i < lexeme.size() && lexeme[i] == '.') {
    for (++i; i < lexeme.size() && lexeme[i] >= '0' && lexeme[i] <= '9'; ++i) {
      if (integer_digits == 0 && leading && lexeme[i] == '0') {
        ++fraction_zeros;
      } else {
        leading = false;
      }
    }
  }
  long exponent = 0;
  if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
    ++i;
    bool negative = i < lexeme.size() && lexeme[i] == '-';
    if (i < lexeme.size() && (lexeme[i] == '-' || lexeme[i] == '+')) ++i;
    for (; i < lexeme.size(); ++i) {
      // The clamp keeps a huge exponent from overflowing long while still keeping its sign test
      // correct.
      exponent = std::min(exponent * 10 + (lexeme[i] - '0'), 1'000'000L);
    }
    if (negative) exponent = -exponent;
  }
  return (integer_digits > 0 ? integer_digits : -fraction_zeros) + exponent;
}

}  // namespace

Result<double> double_from_lexeme(std::string_view lexeme) {
  double out = 0;
  auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), out);
  if (error == std::errc::result_out_of_range) {
    // Underflow is a fine reading of a tiny number (zero); overflow is not.
    if (magnitude(lexeme) <= 0) return lexeme.starts_with('-') ? -0.0 : 0.0;
    return fail(syntax::kNumberOutOfRange);
  }
  if (error != std::errc{} || end != lexeme.data() + lexeme.size()) {
    return fail(syntax::kInvalidNumber);
  }
  return out;
}

std::string describe_number(std::string_view lexeme) {
  // Integer lexemes are described from their text, so no conversion is needed; a lexeme whose
  // double conversion fails is described as 0.0.
  if (is_integer_lexeme(lexeme)) return unexpected::integer(lexeme);
  auto value = double_from_lexeme(lexeme);
  return unexpected::floating(value ? *value : 0.0);
}

}  // namespace torvane::json
