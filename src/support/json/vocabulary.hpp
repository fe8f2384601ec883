// The one vocabulary of JSON reading errors, shared by the text reader and the
// parsed-value reader: how an unexpected value is named, how an expected type
// is named, and the message shapes built from them.
//
//   invalid type: string "x", expected u32
//   invalid value: integer `-1`, expected u64
//   invalid length 19, expected struct Run with 21 elements
//   missing field `status`
//   duplicate field `id`
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::json {

// Names of the values met where something else was expected.
namespace unexpected {
std::string string(std::string_view text);      // string "x" (quoted, escaped)
std::string integer(std::string_view lexeme);   // integer `5`
std::string floating(double value);             // floating point `5.0`
std::string boolean(bool value);                // boolean `true`
inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kSequence = "sequence";
inline constexpr std::string_view kMap = "map";
}  // namespace unexpected

// Names of the types a reader asked for. Records are "struct Name".
namespace expected {
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kBoolean = "a boolean";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kMap = "a map";
inline constexpr std::string_view kU16 = "u16";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kI32 = "i32";
inline constexpr std::string_view kI64 = "i64";
inline constexpr std::string_view kF64 = "f64";
inline constexpr std::string_view kFewerElements = "fewer elements in array";
std::string record(std::string_view name);                               // struct Run
std::string record_length(std::string_view name, std::size_t elements);  // struct Run with 21 elements
}  // namespace expected

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// Syntax errors of JSON text.
namespace syntax {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListComma = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectComma = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace syntax

}  // namespace torvane::json
