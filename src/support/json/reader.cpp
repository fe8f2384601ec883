/*
 * Pull reader over JSON text: the caller peeks at the next token, then calls the matching read,
 * skip or container method, each of which advances position_ past what it consumed. Containers are
 * walked by begin_object with next_key, or by begin_array with next_element, passing first only on
 * the first call; a consumed closing bracket lowers depth_, which enter checks against kMaxDepth.
 * Strings are decoded into the caller's buffer, while numbers come back as views of their source
 * lexeme for number.hpp to convert. Every error is a message with line and column derived from a
 * byte offset.
 */
#include "support/json/reader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/json/number.hpp"
#include "support/json/scan.hpp"
#include "support/json/vocabulary.hpp"
#include "support/text.hpp"

namespace torvane::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes from `p` to the closing quotation mark (or to `end`): escapes only
// shrink, so this bounds the decoded text. Checks nothing; the decoding pass
// finds every error.
std::size_t raw_string_length(const char* p, const char* end) {
  const char* q = p;
  for (;;) {
    q = detail::find_string_special(q, end);
    if (q == end || *q == '"') break;
    // A backslash steps over the byte it escapes, so an escaped quotation mark is counted rather
    // than taken as the end.
    q += *q == '\\' && end - q >= 2 ? 2 : 1;
  }
  return static_cast<std::size_t>(q - p);
}

// What a one-letter escape stands for; NUL for any other letter.
char short_escape(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

void append_span(std::string& out, const char* begin, const char* end) {
  out.append(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string Reader::error_at(std::size_t offset, std::string_view message) const {
  offset = std::min(offset, text_.size());
  std::string_view before = text_.substr(0, offset);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  std::size_t column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string Reader::error_here(std::string_view message) const {
  // At or past the end the last byte is reported (offset 0 for empty text), so "[1," fails at
  // column 3 rather than column 4.
  if (position_ >= text_.size()) return error_at(text_.empty() ? 0 : text_.size() - 1, message);
  return error_at(position_, message);
}

// Points at the byte just consumed, used once a value or hex digits have been read.
std::string Reader::error_before(std::string_view message) const {
  return error_at(position_ == 0 ? 0 : position_ - 1, message);
}

void Reader::skip_whitespace() {
  while (position_ < text_.size()) {
    char c = text_[position_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++position_;
  }
}

// Classifies by the first byte only and consumes nothing but whitespace; a 't' is kTrue even when
// the word that follows is wrong, which read_ident reports later.
Reader::Token Reader::peek() {
  skip_whitespace();
  if (position_ >= text_.size()) return Token::kEnd;
  switch (text_[position_]) {
    case '{': return Token::kObject;
    case '[': return Token::kArray;
    case '"': return Token::kString;
    case 't': return Token::kTrue;
    case 'f': return Token::kFalse;
    case 'n': return Token::kNull;
    case '-': return Token::kNumber;
    default: return is_digit(text_[position_]) ? Token::kNumber : Token::kOther;
  }
}

// The caller must already stand on the bracket (after peek); the depth is tested before it is
// raised, and the matching decrease happens where the closing bracket is consumed.
Result<void> Reader::enter() {
  if (depth_ >= kMaxDepth) return fail(error_here(syntax::kRecursionLimit));
  ++depth_;
  ++position_;
  return {};
}

Result<void> Reader::begin_object() { return enter(); }
Result<void> Reader::begin_array() { return enter(); }

// After the first key, a comma must come before each key, so `{"a":1,}` fails with a trailing
// comma. On success position_ is just past the colon, ready for the value. A decoded key lives in
// key_buffer_, so its view is only good until the next decoded key.
Result<bool> Reader::next_key(bool first, std::string_view& key) {
  skip_whitespace();
  if (position_ >= text_.size()) return fail(error_here(syntax::kEofObject));
  char c = text_[position_];
  if (c == '}') {
    ++position_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') return fail(error_here(syntax::kExpectedObjectComma));
    ++position_;
    skip_whitespace();
    if (position_ >= text_.size()) return fail(error_here(syntax::kEofObject));
    c = text_[position_];
    if (c == '}') return fail(error_here(syntax::kTrailingComma));
  }
  if (c != '"') return fail(error_here(syntax::kKeyMustBeString));
  // Kept so that a duplicate-field error points at this key's opening quotation mark.
  key_offset_ = position_;
  // Plain ASCII keys are read in place; others are decoded.
  const char* begin = text_.data() + position_ + 1;
  const char* end = text_.data() + text_.size();
  const char* stop = detail::find_string_special(begin, end);
  if (stop < end && *stop == '"') {
    key = std::string_view(begin, static_cast<std::size_t>(stop - begin));
    position_ = static_cast<std::size_t>(stop - text_.data()) + 1;
  } else {
    // position_ still stands on the opening quotation mark, which read_string expects to step
    // over; any bad escape or byte is reported there.
    if (auto read = read_string(key_buffer_); !read) return pass_on(read);
    key = key_buffer_;
  }
  skip_whitespace();
  if (position_ >= text_.size()) return fail(error_here(syntax::kEofObject));
  if (text_[position_] != ':') return fail(error_here(syntax::kExpectedColon));
  ++position_;
  return true;
}

// Same protocol as next_key; on true, position_ stands on the element's first byte. End of text
// right after a comma is reported as a missing value, not a missing bracket.
Result<bool> Reader::next_element(bool first) {
  skip_whitespace();
  if (position_ >= text_.size()) return fail(error_here(syntax::kEofList));
  char c = text_[position_];
  if (c == ']') {
    ++position_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') return fail(error_here(syntax::kExpectedListComma));
    ++position_;
    skip_whitespace();
    if (position_ >= text_.size()) return fail(error_here(syntax::kEofValue));
    if (text_[position_] == ']') return fail(error_here(syntax::kTrailingComma));
  }
  return true;
}

// Closes an array that a record has filled from its fields. Example: "[1,2,3]" for a two-field
// record sees ',' then '3' and fails with trailing characters at the 3; "[1,2,]" fails with a
// trailing comma.
Result<void> Reader::end_array() {
  skip_whitespace();
  if (position_ >= text_.size()) return fail(error_here(syntax::kEofList));
  char c = text_[position_];
  if (c == ']') {
    ++position_;
    --depth_;
    return {};
  }
  if (c == ',') {
    ++position_;
    skip_whitespace();
    if (position_ < text_.size() && text_[position_] == ']') {
      return fail(error_here(syntax::kTrailingComma));
    }
  }
  return fail(error_here(syntax::kTrailingCharacters));
}

// Precondition: position_ on the opening quotation mark. Runs of plain bytes, valid UTF-8
// included, are appended as spans between special bytes; on success position_ is just past the
// closing quotation mark.
Result<void> Reader::read_string(std::string& out) {
  out.clear();
  ++position_;  // the opening quotation mark
  const char* base = text_.data();
  const char* end = base + text_.size();
  const char* span = base + position_;
  const char* p = span;
  // Long texts (run outputs) are appended span by span: grow once, not by
  // doubling through every size.
  out.reserve(raw_string_length(p, end));
  for (;;) {
    p = detail::find_string_special(p, end);
    if (p == end) {
      // Moving to the end makes error_here report the last byte of the text.
      position_ = text_.size();
      return fail(error_here(syntax::kEofString));
    }
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      append_span(out, span, p);
      position_ = static_cast<std::size_t>(p - base) + 1;
      return {};
    }
    // Multi-byte UTF-8 is only validated here and stays in the current span.
    if (c >= 0x80) {
      detail::Utf8Step step = detail::utf8_step(p, end);
      if (!step.valid) {
        return fail(error_at(static_cast<std::size_t>(p - base), syntax::kInvalidCodePoint));
      }
      p += step.length;
      continue;
    }
    // Control bytes must be escaped in JSON; the error points at the byte itself.
    if (c < 0x20) {
      return fail(error_at(static_cast<std::size_t>(p - base), syntax::kControlCharacter));
    }
    // Any other stop is a backslash: the pending span is flushed first so the decoded character
    // lands after it.
    append_span(out, span, p);
    // The one-letter escapes (tab and newline in every log line) are taken
    // here; \u and the faulty ones go the full way.
    if (end - p >= 2) {
      if (const char decoded = short_escape(p[1]); decoded != '\0') {
        out.push_back(decoded);
        span = p = p + 2;
        continue;
      }
    }
    // read_escape works from position_, so it is synced here and scanning resumes after the
    // escape.
    position_ = static_cast<std::size_t>(p - base);
    if (auto escape = read_escape(out); !escape) return escape;
    span = p = base + position_;
  }
}

// Reads exactly four hex digits of either case; "00e9" gives 0xE9. A bad digit is reported at that
// digit, since position_ stops on it.
Result<unsigned> Reader::read_hex4() {
  if (text_.size() - position_ < 4) {
    position_ = text_.size();
    return fail(error_here(syntax::kEofString));
  }
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[position_];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return fail(error_here(syntax::kInvalidEscape));
    }
    value = value * 16 + digit;
    ++position_;
  }
  return value;
}

Result<void> Reader::read_escape(std::string& out) {
  ++position_;  // the backslash
  if (position_ >= text_.size()) return fail(error_here(syntax::kEofString));
  char c = text_[position_++];
  switch (c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    // Stepping back points the error at the escape letter, not after it.
    default: --position_; return fail(error_here(syntax::kInvalidEscape));
  }
  auto unit = read_hex4();
  if (!unit) return pass_on(unit);
  unsigned code_point = *unit;
  // A low surrogate with no high one before it is rejected at its last hex digit.
  if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
    return fail(error_before(syntax::kInvalidCodePoint));
  }
  if (code_point >= 0xD800 && code_point <= 0xDBFF) {
    if (text_.substr(position_, 2) != "\\u") return fail(error_here(syntax::kLoneSurrogate));
    position_ += 2;
    auto low = read_hex4();
    if (!low) return pass_on(low);
    if (*low < 0xDC00 || *low > 0xDFFF) return fail(error_before(syntax::kInvalidCodePoint));
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
  }
  support::append_utf8(out, code_point);
  return {};
}

// Enforces the JSON number grammar: an optional minus, a single 0 or digits led by a nonzero digit
// ("01" fails), a point needing a digit, an exponent with an optional sign and digits. The byte
// after the number is left for the next call to judge. The view points into text_.
Result<std::string_view> Reader::read_number() {
  std::size_t start = position_;
  std::size_t size = text_.size();
  auto digit_at = [&](std::size_t i) { return i < size && is_digit(text_[i]); };
  if (position_ < size && text_[position_] == '-') ++position_;
  if (position_ < size && text_[position_] == '0') {
    ++position_;
    if (digit_at(position_)) return fail(error_here(syntax::kInvalidNumber));
  } else if (digit_at(position_)) {
    while (digit_at(position_)) ++position_;
  } else {
    return fail(error_here(syntax::kInvalidNumber));
  }
  if (position_ < size && text_[position_] == '.') {
    ++position_;
    if (!digit_at(position_)) return fail(error_here(syntax::kInvalidNumber));
    while (digit_at(position_)) ++position_;
  }
  if (position_ < size && (text_[position_] == 'e' || text_[position_] == 'E')) {
    ++position_;
    if (position_ < size && (text_[position_] == '+' || text_[position_] == '-')) ++position_;
    if (!digit_at(position_)) return fail(error_here(syntax::kInvalidNumber));
    while (digit_at(position_)) ++position_;
  }
  return text_.substr(start, position_ - start);
}

// "tru" at the end of the text fails as end of value; "trux" fails as an expected identifier at
// the x.
Result<void> Reader::read_ident(std::string_view word) {
  for (char expected : word) {
    if (position_ >= text_.size()) return fail(error_here(syntax::kEofValue));
    if (text_[position_] != expected) return fail(error_here(syntax::kExpectedIdent));
    ++position_;
  }
  return {};
}

Result<bool> Reader::read_bool() {
  // Relies on peek having returned kTrue or kFalse, so position_ stands on 't' or 'f'.
  bool value = text_[position_] == 't';
  if (auto ident = read_ident(value ? "true" : "false"); !ident) {
    return pass_on(ident);
  }
  return value;
}

Result<void> Reader::read_null() { return read_ident("null"); }

// Consumes one whole value, as for an unknown key, checking it fully; strings are decoded into
// scratch_ only to validate them. Nesting is bounded through enter.
Result<void> Reader::skip() {
  switch (peek()) {
    case Token::kEnd: return fail(error_here(syntax::kEofValue));
    case Token::kOther: return fail(error_here(syntax::kExpectedValue));
    case Token::kString: return read_string(scratch_);
    case Token::kNumber: {
      auto number = read_number();
      if (!number) return pass_on(number);
      return {};
    }
    case Token::kTrue:
    case Token::kFalse: {
      auto value = read_bool();
      if (!value) return pass_on(value);
      return {};
    }
    case Token::kNull: return read_null();
    case Token::kObject: {
      if (auto begin = begin_object(); !begin) return begin;
      std::string_view key;
      for (bool first = true;; first = false) {
        auto more = next_key(first, key);
        if (!more) return pass_on(more);
        if (!*more) return {};
        if (auto value = skip(); !value) return value;
      }
    }
    case Token::kArray: {
      if (auto begin = begin_array(); !begin) return begin;
      for (bool first = true;; first = false) {
        auto more = next_element(first);
        if (!more) return pass_on(more);
        if (!*more) return {};
        if (auto value = skip(); !value) return value;
      }
    }
  }
  return {};
}

// Consumes a scalar to describe it; objects and arrays are named without being consumed.
Result<std::string> Reader::describe_next() {
  switch (peek()) {
    case Token::kEnd: return fail(error_here(syntax::kEofValue));
    case Token::kOther: return fail(error_here(syntax::kExpectedValue));
    case Token::kString: {
      if (auto read = read_string(scratch_); !read) return pass_on(read);
      return unexpected::string(scratch_);
    }
    case Token::kNumber: {
      std::size_t start = position_;
      auto number = read_number();
      if (!number) return pass_on(number);
      // A non-integer lexeme is range-checked first, so "1e400" reports out of range at its start;
      // integers are described from their text at any length.
      if (!is_integer_lexeme(*number)) {
        auto value = double_from_lexeme(*number);
        if (!value) return fail(error_at(start, value.error()));
      }
      return describe_number(*number);
    }
    case Token::kTrue:
    case Token::kFalse: {
      auto value = read_bool();
      if (!value) return pass_on(value);
      return unexpected::boolean(*value);
    }
    case Token::kNull: {
      if (auto null = read_null(); !null) return pass_on(null);
      return std::string(unexpected::kNull);
    }
    case Token::kObject: return std::string(unexpected::kMap);
    case Token::kArray: return std::string(unexpected::kSequence);
  }
  return std::string();
}

std::string Reader::invalid_type_here(std::string_view expected) {
  // peek skips whitespace so that start is the value's first byte; a failure while describing the
  // value is returned in place of the type error.
  peek();
  std::size_t start = position_;
  auto described = describe_next();
  if (!described) return described.error();
  return error_at(start, invalid_type(*described, expected));
}

// Only whitespace may follow the value; anything else fails as trailing characters at its first
// byte.
Result<void> Reader::finish() {
  skip_whitespace();
  if (position_ < text_.size()) return fail(error_here(syntax::kTrailingCharacters));
  return {};
}

}  // namespace torvane::json
