#include "runner/secrets.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "support/process.hpp"
#include "support/text.hpp"

namespace torvane::runner {

bool is_secret_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kWords = {
      "SECRET", "TOKEN", "PASSWORD", "API_KEY", "PRIVATE_KEY", "CREDENTIAL"};
  // Full case mapping: a name such as "ſecret" upper-cases to "SECRET".
  const std::string upper = support::to_upper(name);
  return std::ranges::any_of(
      kWords, [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

Secrets order_secrets(std::vector<std::string> collected) {
  std::erase_if(collected, [](const std::string& value) { return value.empty(); });
  std::ranges::stable_sort(collected, [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  auto duplicates = std::ranges::unique(collected);
  collected.erase(duplicates.begin(), duplicates.end());
  return collected;
}

std::vector<std::string> environment_secret_values() {
  std::vector<std::string> values;
  for (const std::string& entry : support::current_environment()) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    const std::string_view value = std::string_view(entry).substr(equals + 1);
    if (value.empty()) continue;
    const bool secret_named = support::is_valid_utf8(name) ? is_secret_name(name)
                                                           : is_secret_name(support::decode_lossy(name));
    if (secret_named) values.emplace_back(value);
  }
  return values;
}

Secrets known_secrets(const models::Preset& action) {
  std::vector<std::string> collected = environment_secret_values();
  // `env` is ordered by child name, as the bindings are to be walked.
  for (const auto& [child_name, host_name] : action.env) {
    if (host_name.empty() || host_name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
      continue;
    }
    const char* value = std::getenv(host_name.c_str());
    if (value == nullptr || *value == '\0' || !support::is_valid_utf8(value)) continue;
    collected.emplace_back(value);
  }
  return order_secrets(std::move(collected));
}

std::string redact(std::string_view text, const Secrets& secrets) {
  std::string current(text);
  std::string replaced;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    std::size_t match = current.find(secret);
    if (match == std::string::npos) continue;
    replaced.clear();
    replaced.reserve(current.size());
    std::size_t from = 0;
    while (match != std::string::npos) {
      replaced.append(current, from, match - from);
      replaced.append(kRedacted);
      from = match + secret.size();
      match = current.find(secret, from);
    }
    replaced.append(current, from, std::string::npos);
    std::swap(current, replaced);
  }
  return current;
}

}  // namespace torvane::runner
