// Reading typed values and records from a parsed json::Value: the path of
// the page's command arguments. Same rules and messages as reading text
// (read_text.hpp), except: no position; no duplicate keys (parse already let
// the later value win); an array longer than its record fails with
// "invalid length N, expected fewer elements in array" (N its length).
//
// A command dispatcher reads each argument with from_value<T>, for example
// from_value<std::string>, from_value<std::uint64_t>, from_value<bool>,
// from_value<std::optional<std::string>>, from_value<std::vector<std::string>>;
// a wrong value fails with "invalid type: integer `5`, expected a string" and
// the like (vocabulary.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json/number.hpp"
#include "support/json/record.hpp"
#include "support/json/value.hpp"
#include "support/result.hpp"

namespace torvane::json {

// The unexpected-value text of `value`: null, boolean `true`, integer `5`,
// floating point `5.0`, string "x", sequence, map.
std::string describe(const Value& value);

template <class T>
Result<void> read_any(const Value& in, T& out);

namespace detail {

template <class R>
Result<void> read_record(const Value& in, R& out) {
  if (in.is_object()) {
    std::uint64_t seen = 0;
    for (const auto& [key, value] : in.members()) {
      Result<void> status;
      bool known = false;
      std::size_t index = 0;
      Record<R>::fields(out, [&](std::string_view name, Presence, auto& member) {
        if (!known && name == key) {
          known = true;
          seen |= std::uint64_t{1} << index;
          status = read_any(value, member);
        }
        ++index;
      });
      if (!status) return status;
    }
    Result<void> status;
    std::size_t index = 0;
    Record<R>::fields(out, [&](std::string_view name, Presence presence, auto&) {
      if (status && presence == Presence::kRequired && !(seen & (std::uint64_t{1} << index))) {
        status = fail(missing_field(name));
      }
      ++index;
    });
    return status;
  }
  if (in.is_array()) {
    const auto& items = in.items();
    Result<void> status;
    std::size_t index = 0;
    Record<R>::fields(out, [&](std::string_view, Presence presence, auto& member) {
      if (!status) return;
      if (index < items.size()) {
        status = read_any(items[index], member);
      } else if (presence != Presence::kDefault) {
        status = fail(
            invalid_length(index, expected::record_length(Record<R>::kName, field_count(out))));
      }
      ++index;
    });
    if (status && items.size() > index) {
      status = fail(invalid_length(items.size(), expected::kFewerElements));
    }
    return status;
  }
  return fail(invalid_type(describe(in), expected_name<R>()));
}

}  // namespace detail

template <class T>
Result<void> read_any(const Value& in, T& out) {
  if constexpr (detail::IsOptional<T>::value) {
    if (in.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return read_any(in, *out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!in.is_string()) return fail(invalid_type(describe(in), expected::kString));
    out = in.text();
    return {};
  } else if constexpr (IsTextTerm<T>) {
    if (!in.is_string()) return fail(invalid_type(describe(in), expected::kString));
    out = T::from_text(in.text());
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!in.is_bool()) return fail(invalid_type(describe(in), expected::kBoolean));
    out = in.as_bool();
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    if (!in.is_number()) return fail(invalid_type(describe(in), expected_name<T>()));
    auto value = integer_from_lexeme<T>(in.text(), expected_name<T>());
    if (!value) return pass_on(value);
    out = *value;
    return {};
  } else if constexpr (std::is_same_v<T, double>) {
    if (!in.is_number()) return fail(invalid_type(describe(in), expected::kF64));
    auto value = double_from_lexeme(in.text());
    if (!value) return pass_on(value);
    out = *value;
    return {};
  } else if constexpr (detail::IsSequence<T>::value) {
    if (!in.is_array()) return fail(invalid_type(describe(in), expected::kSequence));
    out.clear();
    for (const Value& item : in.items()) {
      out.emplace_back();
      if (auto read = read_any(item, out.back()); !read) return read;
    }
    return {};
  } else if constexpr (detail::IsTextMap<T>::value) {
    if (!in.is_object()) return fail(invalid_type(describe(in), expected::kMap));
    out.clear();
    for (const auto& [name, member] : in.members()) {
      std::string text;
      if (auto read = read_any(member, text); !read) return read;
      out.insert_or_assign(name, std::move(text));
    }
    return {};
  } else {
    static_assert(IsRecord<T>, "no JSON form for this type");
    return detail::read_record(in, out);
  }
}

template <class T>
Result<T> from_value(const Value& value) {
  T out{};
  if (auto read = read_any(value, out); !read) return pass_on(read);
  return out;
}

}  // namespace torvane::json
