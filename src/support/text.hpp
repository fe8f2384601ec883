// UTF-8 and Unicode text helpers: lossy decoding, character-boundary cuts,
// iteration over scalar values, full case mapping, White_Space trimming and
// splitting, and splitting into lines.
//
// Bytes that are not well-formed UTF-8 are read the way the Unicode standard
// and WHATWG Encoding prescribe: each maximal subpart of an ill-formed
// sequence counts as one character, U+FFFD. Every function here follows that
// one rule, so a cut, a count and a decode always agree on where the
// characters of a text lie, valid or not.
//
// Case mapping and White_Space use ICU's full Unicode data (never towlower,
// toupper or isspace, which know only single code points or ASCII).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::support {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One character read from a byte text.
struct Decoded {
  char32_t scalar = 0;     // the scalar value, U+FFFD for an ill-formed unit
  std::size_t length = 0;  // bytes taken: 1..4, never 0 inside a text
  bool valid = false;      // false for an ill-formed unit
  bool operator==(const Decoded&) const = default;
};

// The character that starts at `position` (which must be < text.size()).
Decoded decode_at(std::string_view text, std::size_t position);

bool is_valid_utf8(std::string_view text);

// The text with every maximal ill-formed subpart replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Appends the UTF-8 form of `scalar` (U+FFFD for a surrogate or a value
// above U+10FFFF).
void append_utf8(std::string& out, char32_t scalar);

// The longest prefix (suffix) of at most `max_bytes` bytes that does not end
// (start) inside a character.
std::string_view prefix_within(std::string_view text, std::size_t max_bytes);
std::string_view suffix_within(std::string_view text, std::size_t max_bytes);

// The prefix holding the first `count` characters (all of it when shorter).
std::string_view prefix_scalars(std::string_view text, std::size_t count);

// Iterates the characters of a text: `for (Decoded c : Scalars(text))`.
// The text must outlive the iteration.
class Scalars {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Decoded;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Decoded;

    Iterator() = default;
    Iterator(std::string_view text, std::size_t position) : text_(text), position_(position) {
      load();
    }
    Decoded operator*() const { return current_; }
    Iterator& operator++() {
      position_ += current_.length;
      load();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Byte offset of the current character.
    std::size_t position() const { return position_; }
    bool operator==(const Iterator& other) const { return position_ == other.position_; }

   private:
    void load() {
      if (position_ < text_.size()) current_ = decode_at(text_, position_);
    }
    std::string_view text_;
    std::size_t position_ = 0;
    Decoded current_;
  };

  explicit Scalars(std::string_view text) : text_(text) {}
  Iterator begin() const { return {text_, 0}; }
  Iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

// Full Unicode case mapping with the root locale ("ß" upper-cases to "SS",
// "İ" lower-cases to "i" + U+0307). Ill-formed input maps as U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Whether `haystack`, lower-cased as to_lower does, contains `lowered_needle`
// (already lower-cased). Pure ASCII text is compared without mapping it, so
// megabytes of output are searched without copies.
bool contains_lowered(std::string_view haystack, std::string_view lowered_needle);

// The text without leading and trailing characters of the White_Space
// property.
std::string_view trim(std::string_view text);

// The non-empty runs between White_Space characters; an ill-formed unit is
// not White_Space. The views point into `text`.
std::vector<std::string_view> split_whitespace(std::string_view text);

// The lines of a text: split at "\n", a "\r" at the end of each line dropped.
// A final "\n" ends the last line and opens no empty one. The views point
// into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace torvane::support
