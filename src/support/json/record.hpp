// How a record describes its JSON form, once, for reading and for writing.
//
// A record type R specializes json::Record<R> with its name (the expected
// text is "struct " + kName) and a `fields` function that calls the visitor
// with (key, presence, member) for every field in declaration order, which is
// also the written order and the order of the array form:
//
//   template <> struct json::Record<Transition> {
//     static constexpr std::string_view kName = "Transition";
//     template <class Self, class Visit> static void fields(Self& r, Visit&& visit) {
//       visit("state", Presence::kRequired, r.state);
//       visit("at", Presence::kRequired, r.at);
//     }
//   };
//
// The member types a record may hold: std::string, bool, integers, double,
// std::optional, std::vector and std::deque, std::map<std::string,
// std::string>, text terms (see IsTextTerm), and other records. Records are
// limited to 64 fields.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/json/vocabulary.hpp"
#include "support/json/writer.hpp"

namespace torvane::json {

enum class Presence : std::uint8_t {
  kRequired,  // must be present in both forms
  kDefault,   // may be left out in both forms; keeps its default
  kOptional,  // left out of an object reads as none; a required (nullable) array element
};

template <class R>
struct Record;

template <class T>
concept IsRecord = requires { Record<T>::kName; };

// A value of a closed vocabulary that is written and read as its text:
// `text()` gives the text, and `T::from_text` takes any text back (what it
// keeps of a text outside the vocabulary is the type's own business).
template <class T>
concept IsTextTerm = requires(const T& value, std::string_view text) {
  { value.text() } -> std::convertible_to<std::string_view>;
  { T::from_text(text) } -> std::same_as<T>;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};
template <class T>
struct IsSequence<std::deque<T>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <>
struct IsTextMap<std::map<std::string, std::string>> : std::true_type {};

template <class R>
std::size_t field_count(const R& record) {
  std::size_t count = 0;
  Record<R>::fields(record, [&](std::string_view, Presence, const auto&) { ++count; });
  return count;
}

}  // namespace detail

// The expected-type text of T ("u64", "a string", "struct Run", ...).
template <class T>
std::string expected_name() {
  if constexpr (detail::IsOptional<T>::value) {
    return expected_name<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::string> || IsTextTerm<T>) {
    return std::string(expected::kString);
  } else if constexpr (std::is_same_v<T, bool>) {
    return std::string(expected::kBoolean);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return std::string(expected::kU16);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return std::string(expected::kU32);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return std::string(expected::kU64);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return std::string(expected::kI32);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return std::string(expected::kI64);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::string(expected::kF64);
  } else if constexpr (detail::IsSequence<T>::value) {
    return std::string(expected::kSequence);
  } else if constexpr (detail::IsTextMap<T>::value) {
    return std::string(expected::kMap);
  } else {
    static_assert(IsRecord<T>, "no JSON form for this type");
    return expected::record(Record<T>::kName);
  }
}

template <class T>
void write_any(Writer& out, const T& value);

// A record as an object, every field in order.
template <IsRecord R>
void write_record(Writer& out, const R& record) {
  out.begin_object();
  Record<R>::fields(record, [&](std::string_view key, Presence, const auto& member) {
    out.key(key);
    write_any(out, member);
  });
  out.end_object();
}

// Writes any supported value. A type with an overload `write(Writer&, const
// T&)` found by argument-dependent lookup is written through it (so records
// whose layout lives in another translation unit can be nested); other
// records through their Record specialization.
template <class T>
void write_any(Writer& out, const T& value) {
  if constexpr (detail::IsOptional<T>::value) {
    if (value) {
      write_any(out, *value);
    } else {
      out.null();
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (IsTextTerm<T>) {
    out.string(value.text());
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    out.u64(value);
  } else if constexpr (std::is_integral_v<T>) {
    out.i64(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    out.f64(value);
  } else if constexpr (detail::IsSequence<T>::value) {
    out.begin_array();
    for (const auto& item : value) write_any(out, item);
    out.end_array();
  } else if constexpr (detail::IsTextMap<T>::value) {
    // std::map: ascending byte order of the names.
    out.begin_object();
    for (const auto& [name, text] : value) {
      out.key(name);
      out.string(text);
    }
    out.end_object();
  } else if constexpr (requires { write(out, value); }) {
    write(out, value);
  } else {
    static_assert(IsRecord<T>, "no JSON form for this type");
    write_record(out, value);
  }
}

}  // namespace torvane::json
