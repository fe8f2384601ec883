/*
 * Builds Value trees from JSON text with the pull Reader and writes them back with the Writer.
 * parse() runs the recursive parse_value, which switches on the token peek() names and consumes
 * exactly one value, then calls finish() so only whitespace may follow. Numbers are stored as
 * their lexeme; non-integer lexemes are also converted to double once so that out-of-range ones
 * fail during parsing. Objects keep first-appearance order, and a repeated key's later value
 * replaces the earlier one in place. to_text() walks the tree with write_value, emitting number
 * lexemes verbatim.
 */
#include "support/json/value.hpp"

#include <unordered_map>

#include "support/json/number.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace torvane::json {

// Each factory sets kind_ and only the payload field of that kind; the others keep their empty
// defaults.
Value Value::boolean(bool value) {
  Value out;
  out.kind_ = Kind::kBool;
  out.bool_ = value;
  return out;
}

Value Value::number(std::string lexeme) {
  Value out;
  out.kind_ = Kind::kNumber;
  out.text_ = std::move(lexeme);
  return out;
}

Value Value::string(std::string text) {
  Value out;
  out.kind_ = Kind::kString;
  out.text_ = std::move(text);
  return out;
}

Value Value::array(std::vector<Value> items) {
  Value out;
  out.kind_ = Kind::kArray;
  out.items_ = std::move(items);
  return out;
}

Value Value::object(std::vector<Member> members) {
  Value out;
  out.kind_ = Kind::kObject;
  out.members_ = std::move(members);
  return out;
}

// A linear scan; members_ stays empty for every kind but an object, so those give nullptr.
const Value* Value::find(std::string_view key) const {
  for (const Member& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

bool Value::is_integer() const { return kind_ == Kind::kNumber && is_integer_lexeme(text_); }

namespace {

// Objects this large get an index for the repeated-key check, so that a
// hostile document with many keys costs linear time.
constexpr std::size_t kIndexedObject = 16;

// Consumes one value; recursion depth is bounded by the reader's nesting limit on arrays and
// objects.
Result<Value> parse_value(Reader& in) {
  switch (in.peek()) {
    case Reader::Token::kEnd:
    case Reader::Token::kOther: {
      // skip() is called only to produce the proper syntax error ("EOF while parsing a value" or
      // "expected value") at the right position.
      auto skipped = in.skip();  // reports the syntax error
      return pass_on(skipped);
    }
    case Reader::Token::kNull: {
      if (auto null = in.read_null(); !null) return pass_on(null);
      return Value();
    }
    case Reader::Token::kTrue:
    case Reader::Token::kFalse: {
      auto value = in.read_bool();
      if (!value) return pass_on(value);
      return Value::boolean(*value);
    }
    case Reader::Token::kNumber: {
      // Captured before read_number() so a range error points at the number's first byte, as
      // "[1e400]" gives column 2.
      std::size_t start = in.offset();
      auto lexeme = in.read_number();
      if (!lexeme) return pass_on(lexeme);
      // Integer lexemes are kept as text without conversion, so a u64 keeps full precision; their
      // range is checked by the typed reads.
      if (!is_integer_lexeme(*lexeme)) {
        if (auto value = double_from_lexeme(*lexeme); !value) {
          return fail(in.error_at(start, value.error()));
        }
      }
      return Value::number(std::string(*lexeme));
    }
    case Reader::Token::kString: {
      std::string text;
      if (auto read = in.read_string(text); !read) return pass_on(read);
      return Value::string(std::move(text));
    }
    case Reader::Token::kArray: {
      if (auto begin = in.begin_array(); !begin) return pass_on(begin);
      std::vector<Value> items;
      // `first` is true only on the first pass, so next_element() knows whether a comma must come
      // before the next element.
      for (bool first = true;; first = false) {
        auto more = in.next_element(first);
        if (!more) return pass_on(more);
        if (!*more) break;
        auto item = parse_value(in);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      return Value::array(std::move(items));
    }
    case Reader::Token::kObject: {
      if (auto begin = in.begin_object(); !begin) return pass_on(begin);
      std::vector<Value::Member> members;
      std::unordered_map<std::string, std::size_t> index;
      std::string_view key;
      for (bool first = true;; first = false) {
        auto more = in.next_key(first, key);
        if (!more) return pass_on(more);
        if (!*more) break;
        // Copied because the key view only lives until the next call on the reader, and
        // parse_value makes more calls.
        std::string name(key);
        auto value = parse_value(in);
        if (!value) return value;
        // A repeated key: the later value wins, in the place of the first.
        std::size_t found = members.size();
        // Up to 16 members are searched linearly; once an object has more, the index is filled
        // with all existing members on the first lookup and kept current from then on. With 40
        // keys, the lookups for k0 to k16 are linear and k17 fills the index with 17 entries.
        if (members.size() <= kIndexedObject) {
          for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == name) {
              found = i;
              break;
            }
          }
        } else {
          if (index.empty()) {
            for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
          }
          if (auto hit = index.find(name); hit != index.end()) found = hit->second;
        }
        // A replacement keeps the member's position, so an index entry for it stays correct.
        if (found < members.size()) {
          members[found].second = std::move(*value);
        } else {
          // Before the index exists, the linear search already sees every member, so nothing has
          // to be recorded.
          if (!index.empty()) index.emplace(name, members.size());
          members.emplace_back(std::move(name), std::move(*value));
        }
      }
      return Value::object(std::move(members));
    }
  }
  // Reached only for a token outside the switch; gives null.
  return Value();
}

void write_value(Writer& out, const Value& value) {
  switch (value.kind()) {
    case Kind::kNull: out.null(); return;
    case Kind::kBool: out.boolean(value.as_bool()); return;
    // The stored lexeme is written raw, so 5.0 and -2e3 come back unchanged.
    case Kind::kNumber: out.raw(value.text()); return;
    case Kind::kString: out.string(value.text()); return;
    case Kind::kArray:
      out.begin_array();
      for (const Value& item : value.items()) write_value(out, item);
      out.end_array();
      return;
    case Kind::kObject:
      out.begin_object();
      for (const auto& [key, member] : value.members()) {
        out.key(key);
        write_value(out, member);
      }
      out.end_object();
      return;
  }
}

}  // namespace

// finish() turns anything but whitespace after the value into "trailing characters".
Result<Value> parse(std::string_view text) {
  Reader in(text);
  auto value = parse_value(in);
  if (!value) return value;
  if (auto end = in.finish(); !end) return pass_on(end);
  return value;
}

std::string to_text(const Value& value) {
  Writer out;
  write_value(out, value);
  return out.take();
}

}  // namespace torvane::json
