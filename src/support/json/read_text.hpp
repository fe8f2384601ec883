// Reading typed values and records from JSON text with the pull reader.
//
// A record is read from an object (keys in any order, unknown keys skipped
// but checked, a known key twice "duplicate field `k`", then the first
// required key that did not come "missing field `k`") or from an array of its
// values in field order (a short array takes defaults for kDefault fields and
// otherwise fails "invalid length N, expected struct R with M elements" at the
// first missing required position; a long one fails "trailing characters").
// null is accepted only by std::optional members. Every error carries its
// position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json/number.hpp"
#include "support/json/reader.hpp"
#include "support/json/record.hpp"
#include "support/result.hpp"

namespace torvane::json {

template <class T>
Result<void> read_any(Reader& in, T& out);

namespace detail {

template <class R>
Result<void> read_record(Reader& in, R& out) {
  using Token = Reader::Token;
  Reader::Token token = in.peek();
  if (token == Token::kObject) {
    if (auto begin = in.begin_object(); !begin) return begin;
    std::uint64_t seen = 0;
    std::string_view key;
    for (bool first = true;; first = false) {
      auto more = in.next_key(first, key);
      if (!more) return pass_on(more);
      if (!*more) break;
      Result<void> status;
      bool known = false;
      std::size_t index = 0;
      Record<R>::fields(out, [&](std::string_view name, Presence, auto& member) {
        if (!known && name == key) {
          known = true;
          if (seen & (std::uint64_t{1} << index)) {
            status = fail(in.error_at(in.key_offset(), duplicate_field(name)));
          } else {
            seen |= std::uint64_t{1} << index;
            status = read_any(in, member);
          }
        }
        ++index;
      });
      if (!known) status = in.skip();
      if (!status) return status;
    }
    Result<void> status;
    std::size_t index = 0;
    Record<R>::fields(out, [&](std::string_view name, Presence presence, auto&) {
      if (status && presence == Presence::kRequired && !(seen & (std::uint64_t{1} << index))) {
        status = fail(in.error_before(missing_field(name)));
      }
      ++index;
    });
    return status;
  }
  if (token == Token::kArray) {
    if (auto begin = in.begin_array(); !begin) return begin;
    Result<void> status;
    std::size_t index = 0;
    bool ended = false;
    Record<R>::fields(out, [&](std::string_view, Presence presence, auto& member) {
      if (status && !ended) {
        auto more = in.next_element(index == 0);
        if (!more) {
          status = pass_on(more);
        } else if (!*more) {
          ended = true;
        }
      }
      if (status && ended && presence != Presence::kDefault) {
        status = fail(in.error_before(
            invalid_length(index, expected::record_length(Record<R>::kName, field_count(out)))));
      } else if (status && !ended) {
        status = read_any(in, member);
      }
      ++index;
    });
    if (status && !ended) status = in.end_array();
    return status;
  }
  return fail(in.invalid_type_here(expected_name<R>()));
}

}  // namespace detail

template <class T>
Result<void> read_any(Reader& in, T& out) {
  using Token = Reader::Token;
  if constexpr (detail::IsOptional<T>::value) {
    if (in.peek() == Token::kNull) {
      out.reset();
      return in.read_null();
    }
    out.emplace();
    return read_any(in, *out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (in.peek() != Token::kString) return fail(in.invalid_type_here(expected::kString));
    return in.read_string(out);
  } else if constexpr (IsTextTerm<T>) {
    if (in.peek() != Token::kString) return fail(in.invalid_type_here(expected::kString));
    std::string text;
    if (auto read = in.read_string(text); !read) return read;
    out = T::from_text(text);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    Token token = in.peek();
    if (token != Token::kTrue && token != Token::kFalse) {
      return fail(in.invalid_type_here(expected::kBoolean));
    }
    auto value = in.read_bool();
    if (!value) return pass_on(value);
    out = *value;
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    if (in.peek() != Token::kNumber) return fail(in.invalid_type_here(expected_name<T>()));
    std::size_t start = in.offset();
    auto lexeme = in.read_number();
    if (!lexeme) return pass_on(lexeme);
    auto value = integer_from_lexeme<T>(*lexeme, expected_name<T>());
    if (!value) return fail(in.error_at(start, value.error()));
    out = *value;
    return {};
  } else if constexpr (std::is_same_v<T, double>) {
    if (in.peek() != Token::kNumber) return fail(in.invalid_type_here(expected::kF64));
    std::size_t start = in.offset();
    auto lexeme = in.read_number();
    if (!lexeme) return pass_on(lexeme);
    auto value = double_from_lexeme(*lexeme);
    if (!value) return fail(in.error_at(start, value.error()));
    out = *value;
    return {};
  } else if constexpr (detail::IsSequence<T>::value) {
    if (in.peek() != Token::kArray) return fail(in.invalid_type_here(expected::kSequence));
    if (auto begin = in.begin_array(); !begin) return begin;
    out.clear();
    for (bool first = true;; first = false) {
      auto more = in.next_element(first);
      if (!more) return pass_on(more);
      if (!*more) return {};
      out.emplace_back();
      if (auto item = read_any(in, out.back()); !item) return item;
    }
  } else if constexpr (detail::IsTextMap<T>::value) {
    if (in.peek() != Token::kObject) return fail(in.invalid_type_here(expected::kMap));
    if (auto begin = in.begin_object(); !begin) return begin;
    out.clear();
    std::string_view key;
    for (bool first = true;; first = false) {
      auto more = in.next_key(first, key);
      if (!more) return pass_on(more);
      if (!*more) return {};
      std::string name(key);
      std::string text;
      if (auto value = read_any(in, text); !value) return value;
      // A repeated name is no error here: the later value wins.
      out.insert_or_assign(std::move(name), std::move(text));
    }
  } else {
    static_assert(IsRecord<T>, "no JSON form for this type");
    return detail::read_record(in, out);
  }
}

// A whole text holding one T, whitespace around it allowed.
template <class T>
Result<T> from_text(std::string_view text) {
  Reader in(text);
  T out{};
  if (auto read = read_any(in, out); !read) return pass_on(read);
  if (auto end = in.finish(); !end) return pass_on(end);
  return out;
}

}  // namespace torvane::json
