// The compact, deterministic JSON writer every record is written with.
//
// No whitespace anywhere. Strings: the quotation mark and backslash get a
// backslash; 0x08, 0x09, 0x0A, 0x0C, 0x0D are \b \t \n \f \r; other controls
// below 0x20 are \u00xx in lower case; everything else ("/", DEL, non-ASCII)
// is written raw, except that invalid UTF-8 becomes U+FFFD (one for each
// maximal invalid subpart), so whatever is written can be read back.
// Numbers go through std::to_chars (shortest round-trip form for doubles,
// never the C locale); a non-finite double is written as null.
//
// The caller keeps the structure well formed: key() only inside an object and
// before each of its values; begin and end calls paired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvane::json {

class Writer {
 public:
  Writer() = default;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void null();
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void f64(double value);
  // A complete JSON text written as it stands: a number's source text, or a
  // value written earlier (a record's serialize()) nested in a larger one.
  void raw(std::string_view json_text);

  // Room for `bytes` in all; grows geometrically, so repeated calls while
  // appending stay linear.
  void reserve(std::size_t bytes);
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
  }
  void escape_into(std::string_view text);

  std::string out_;
  // A value was written at this level, so the next one needs a comma.
  bool need_comma_ = false;
};

}  // namespace torvane::json
