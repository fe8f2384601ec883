/*
 * Builds the text of JSON reading errors. The unexpected namespace names a value that was met: a
 * string quoted and escaped, an integer by its lexeme, a double in shortest form, or a boolean.
 * The expected namespace names record types. The top-level functions set those names into fixed
 * message shapes. Each function formats into a fresh std::string and keeps no state, so the pieces
 * can be combined in any order.
 */
#include "support/json/vocabulary.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace torvane::json {

namespace unexpected {

std::string string(std::string_view text) {
  // Escaped so that the message stays one readable line.
  std::string out = "string \"";
  // Iterating as unsigned char makes bytes 0x80 and above compare as large values, so non-ASCII
  // bytes fall to the default branch and are copied raw rather than taken as controls.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string integer(std::string_view lexeme) {
  // A negative-zero lexeme is named as zero, so "-0" reads as integer `0`.
  if (lexeme == "-0") lexeme = "0";
  return fmt::format("integer `{}`", lexeme);
}

std::string floating(double value) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  // When to_chars reports an error, the text is left empty rather than holding partial bytes.
  std::string text(buffer.data(), error == std::errc{} ? end : buffer.data());
  // to_chars writes a positive exponent as e+300; the plus is dropped to give 1e300, while a
  // negative exponent such as 1e-7 is kept as it is.
  if (auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
  // A float always shows as one: 5.0, not 5.
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return fmt::format("floating point `{}`", text);
}

std::string boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

}  // namespace unexpected

namespace expected {

std::string record(std::string_view name) { return fmt::format("struct {}", name); }

std::string record_length(std::string_view name, std::size_t elements) {
  return fmt::format("struct {} with {} elements", name, elements);
}

}  // namespace expected

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

}  // namespace torvane::json
