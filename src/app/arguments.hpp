// The arguments of one command invocation, read by key with the texts the page
// is shown: "invalid args `{key}` for command `{command}`: {reason}".
//
// A payload that is not a JSON object has no keys: a required argument is then
// missing and an optional one is none. A payload that is not JSON at all is
// the raw-bytes payload, which no argument can be read from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json/read_value.hpp"
#include "support/json/value.hpp"
#include "support/result.hpp"

namespace torvane::app {

class Arguments {
 public:
  Arguments(std::string_view command, const json::Value& payload, bool is_json = true)
      : command_(command), payload_(payload), is_json_(is_json) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    return required<T>(key, [](const json::Value& value) { return json::from_value<T>(value); });
  }

  // With the record's own reader, e.g. models::Project::from_value.
  template <class T, class Read>
  Result<T> required(std::string_view key, Read read_value) const {
    if (!is_json_) return fail(invalid(key, bytes_reason(key)));
    const json::Value* value = payload_.find(key);
    if (value == nullptr) return fail(invalid(key, missing_reason(key)));
    Result<T> read = read_value(*value);
    if (!read) return fail(invalid(key, read.error()));
    return read;
  }

  // A missing key or null gives none.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    if (!is_json_) return fail(invalid(key, bytes_reason(key)));
    const json::Value* value = payload_.find(key);
    if (value == nullptr) return std::optional<T>();
    auto read = json::from_value<std::optional<T>>(*value);
    if (!read) return fail(invalid(key, read.error()));
    return read;
  }

 private:
  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string missing_reason(std::string_view key) const;
  std::string bytes_reason(std::string_view key) const;

  std::string_view command_;
  const json::Value& payload_;
  bool is_json_;
};

}  // namespace torvane::app
