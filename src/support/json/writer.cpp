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
  out_.reserve(std::max(bytes, 2 * out_.capacity()));
  if (out_.capacity() >= detail::kLargeBuffer) {
    detail::prefer_large_pages(out_.data(), out_.capacity());
  }
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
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
  need_comma_ = false;
}

void Writer::string(std::string_view text) {
  separate();
  escape_into(text);
}

void Writer::escape_into(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  out_.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* span = p;  // start of the bytes not yet copied
  for (;;) {
    p = detail::find_string_special(p, end);
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      detail::Utf8Step step = detail::utf8_step(p, end);
      if (step.valid) {
        p += step.length;
        continue;
      }
      out_.append(span, p);
      out_.append(kReplacement);
      p += step.length;
      span = p;
      continue;
    }
    out_.append(span, p);
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\b': out_.append("\\b"); break;
      case '\t': out_.append("\\t"); break;
      case '\n': out_.append("\\n"); break;
      case '\f': out_.append("\\f"); break;
      case '\r': out_.append("\\r"); break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(escape, sizeof escape);
      }
    }
    ++p;
    span = p;
  }
  out_.append(span, end);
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
  out_.append(json_text);
}

}  // namespace torvane::json
