// Code-point and byte helpers of the URL parser: UTF-8 conversion with
// replacement, the percent-encode sets and percent-decoding.
#pragma once

#include <string>
#include <string_view>

#include "support/text.hpp"

namespace torvane::support::url_detail {

// The percent-encode sets, each a superset of the one before it except that
// the special-query set only adds "'" to the query set.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c as UTF-8, each byte written as "%XX" when c is in the set.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// "%XX" with two hex digits becomes the byte; any other "%" stays.
std::string percent_decode(std::string_view text);

// UTF-8 decoding that turns every invalid sequence into U+FFFD, as the
// Encoding Standard's decoder does (no byte order mark is removed).
std::u32string utf8_decode(std::string_view bytes);

using support::append_utf8;
std::string utf8_encode(std::u32string_view text);

inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
int hex_value(char32_t c);  // c must be an ASCII hex digit

}  // namespace torvane::support::url_detail
