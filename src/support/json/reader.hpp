// A pull reader over JSON text. A record reader walks the text in reading
// order, asking for the next key or element and for typed values; the first
// error met is the one reported, as its message followed by
// " at line L column C" (both from 1; columns count bytes).
//
// Positions: an error about a value or a key points at its first byte, one
// found at the end of an object or array at its closing bracket, a syntax
// error at the offending byte, an early end of text at the last byte.
//
// Nesting is limited to kMaxDepth arrays and objects ("recursion limit
// exceeded"), so hostile text cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace torvane::json {

class Reader {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  enum class Token { kEnd, kObject, kArray, kString, kNumber, kTrue, kFalse, kNull, kOther };

  // No byte-order mark is skipped: one is refused like any other stray byte.
  explicit Reader(std::string_view text) : text_(text) {}

  // The kind of the next value, after whitespace (kEnd at the end of text).
  Token peek();
  // Offset of the next byte (after whitespace once peek() ran).
  std::size_t offset() const { return position_; }

  // Objects: begin_object() consumes '{'. next_key() gives the next member's
  // key (the view lives until the next call on this reader) with its colon
  // consumed, or false once '}' is consumed. `first` is true for the first
  // call after begin_object().
  Result<void> begin_object();
  Result<bool> next_key(bool first, std::string_view& key);
  // Offset of the first byte of the key that next_key() gave last.
  std::size_t key_offset() const { return key_offset_; }

  // Arrays: as objects; next_element() is true when an element follows.
  Result<void> begin_array();
  Result<bool> next_element(bool first);
  // After the last element a caller wants: ']' must follow, anything else is
  // "trailing characters" (or "trailing comma").
  Result<void> end_array();

  // Values; each expects the token peek() named.
  Result<void> read_string(std::string& out);  // replaces `out`
  Result<std::string_view> read_number();      // a well-formed lexeme
  Result<bool> read_bool();
  Result<void> read_null();
  // Any well-formed value, discarded.
  Result<void> skip();

  // The unexpected-value text (see vocabulary.hpp) of the next value,
  // consumed as far as needed to name it.
  Result<std::string> describe_next();
  // invalid type: <next value>, expected <expected>, at the value.
  std::string invalid_type_here(std::string_view expected);

  // Only whitespace may remain.
  Result<void> finish();

  // `message` with the position of the byte at `offset`.
  std::string error_at(std::size_t offset, std::string_view message) const;
  // `message` at the next byte, or at the last one at the end of text.
  std::string error_here(std::string_view message) const;
  // `message` at the byte consumed last.
  std::string error_before(std::string_view message) const;

 private:
  void skip_whitespace();
  Result<void> read_ident(std::string_view rest);
  Result<void> read_escape(std::string& out);
  Result<unsigned> read_hex4();
  Result<void> enter();

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;
  std::size_t key_offset_ = 0;
  std::string key_buffer_;
  std::string scratch_;
};

}  // namespace torvane::json
