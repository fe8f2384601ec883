/*
 * Implements Writer by appending to one growing string. Each value method first calls separate(),
 * which writes a comma when need_comma_ says a value already stands at this level. Begin calls
 * clear that flag so the first member gets no comma, and key() clears it after the colon. Strings
 * pass through escape_into, which jumps between special bytes and copies the clean spans between
 * them whole.
 */
#include "support/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "support/json/large_buffer.hpp"
#include "support/json/scan.hpp"

namespace torvane::json {

void Writer::reserve(std::size_t bytes) {
  if (bytes <= out_.capacity()) return;
  // Doubling when the request is small keeps repeated reserve calls amortized linear; with
  // capacity 100, a request for 120 reserves 200.
  out_.reserve(std::max(bytes, 2 * out_.capacity()));
  // This runs only after a real reallocation, so the large-page hint is given once per new buffer
  // at or above kLargeBuffer.
  if (out_.capacity() >= detail::kLargeBuffer) {
    detail::prefer_large_pages(out_.data(), out_.capacity());
  }
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  // Cleared so the first member after the brace gets no comma.
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  // The closed container counts as one value at the enclosing level, so its next sibling gets a
  // comma.
  need_comma_ = true;
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::key(std::string_view name) {
  separate();
  escape_into(name);
  out_.push_back(':');
  // The value after the colon must not get a comma, so the flag that separate() set is cleared
  // again.
  need_comma_ = false;
}

void Writer::string(std::string_view text) {
  separate();
  escape_into(text);
}

void Writer::escape_into(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  // Pointer and length: the iterator form of append takes a slower path.
  auto copy = [this](const char* begin, const char* end) {
    out_.append(begin, static_cast<std::size_t>(end - begin));
  };
  out_.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* span = p;  // start of the bytes not yet copied
  for (;;) {
    // Bytes skipped here stay in the span and are copied later. The branches below handle what the
    // scan stops at: a byte of 0x80 or above, or one that needs an escape.
    p = detail::find_string_special(p, end);
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      detail::Utf8Step step = detail::utf8_step(p, end);
      // A valid multi-byte sequence is left in the span and copied raw with it.
      if (step.valid) {
        p += step.length;
        continue;
      }
      // Copies what precedes the invalid part, then writes one U+FFFD for the step.length bytes
      // that utf8_step reports.
      copy(span, p);
      out_.append(kReplacement);
      p += step.length;
      span = p;
      continue;
    }
    copy(span, p);
    char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    std::size_t length = 2;
    switch (c) {
      case '"': escape[1] = '"'; break;
      case '\\': escape[1] = '\\'; break;
      case '\b': escape[1] = 'b'; break;
      case '\t': escape[1] = 't'; break;
      case '\n': escape[1] = 'n'; break;
      case '\f': escape[1] = 'f'; break;
      case '\r': escape[1] = 'r'; break;
      default: length = sizeof escape;
    }
    out_.append(escape, length);
    // The escaped byte is consumed, and the next clean span starts after it.
    ++p;
    span = p;
  }
  // Copies the clean bytes after the last special one, or the whole text when nothing needed
  // attention.
  copy(span, end);
  out_.push_back('"');
}

void Writer::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
}

void Writer::null() {
  separate();
  out_.append("null");
}

void Writer::u64(std::uint64_t value) {
  separate();
  std::array<char, 24> buffer;
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), result.ptr);
}

void Writer::i64(std::int64_t value) {
  separate();
  std::array<char, 24> buffer;
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), result.ptr);
}

void Writer::f64(double value) {
  // null() calls separate() itself, so a non-finite value returns before the separate() below and
  // no second comma is written.
  if (!std::isfinite(value)) {
    null();
    return;
  }
  separate();
  std::array<char, 32> buffer;
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), result.ptr);
}

void Writer::raw(std::string_view json_text) {
  separate();
  // The text is appended unchecked, so it must already be exactly one complete JSON value.
  out_.append(json_text);
}

}  // namespace torvane::json
