#include "runner/secrets.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "runner/secret_values.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace torvane::runner {

namespace {

bool is_word_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether `word` stands in the upper-cased name as a whole word, between
// characters that are not letters or digits: KEY in N8N_ENCRYPTION_KEY, not
// in MONKEY or KEYBOARD_LAYOUT.
bool has_word(std::string_view upper, std::string_view word) {
  for (std::size_t at = upper.find(word); at != std::string_view::npos; at = upper.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    const bool starts = at == 0 || !is_word_character(upper[at - 1]);
    const bool ends = end == upper.size() || !is_word_character(upper[end]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

bool is_secret_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "SECRET", "TOKEN", "PASSWORD", "PASSWD", "PASSPHRASE", "API_KEY", "PRIVATE_KEY", "CREDENTIAL"};
  // Full case mapping: a name such as "ſecret" upper-cases to "SECRET".
  const std::string upper = support::to_upper(name);
  return has_word(upper, "KEY") || std::ranges::any_of(kWords, [&](std::string_view word) {
           return upper.find(word) != std::string::npos;
         });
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
    if (secret_named) {
      add_secret_value(values, value);
    } else {
      add_url_password(values, value);
    }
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
    add_secret_value(collected, value);
  }
  return order_secrets(std::move(collected));
}

namespace {

// The first occurrence of `secret` at or after `from`, or npos. glibc's
// memmem skips ahead by the needle's length where std::string::find stops at
// every byte equal to the secret's first.
std::size_t find_secret(std::string_view text, std::string_view secret, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* found = ::memmem(text.data() + from, text.size() - from, secret.data(), secret.size());
  if (found == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// Appends `text` with every occurrence of `secret` replaced, the first of
// them at `match`.
void replace_from(std::string& out, std::string_view text, std::string_view secret,
                  std::size_t match) {
  std::size_t from = 0;
  while (match != std::string_view::npos) {
    out.append(text.substr(from, match - from));
    out.append(kRedacted);
    from = match + secret.size();
    match = find_secret(text, secret, from);
  }
  out.append(text.substr(from));
}

}  // namespace

void append_redacted(std::string& out, std::string_view text, const Secrets& secrets) {
  // Most text holds no secret: look for the first that matches before
  // copying anything.
  auto secret = secrets.begin();
  std::size_t match = std::string_view::npos;
  for (; secret != secrets.end(); ++secret) {
    if (secret->empty()) continue;
    match = find_secret(text, *secret, 0);
    if (match != std::string_view::npos) break;
  }
  if (secret == secrets.end()) {
    out.append(text);
    return;
  }
  std::string current;
  current.reserve(text.size());
  replace_from(current, text, *secret, match);
  std::string replaced;
  for (++secret; secret != secrets.end(); ++secret) {
    if (secret->empty()) continue;
    match = find_secret(current, *secret, 0);
    if (match == std::string_view::npos) continue;
    replaced.clear();
    replaced.reserve(current.size());
    replace_from(replaced, current, *secret, match);
    std::swap(current, replaced);
  }
  out.append(current);
}

std::string redact(std::string_view text, const Secrets& secrets) {
  std::string out;
  append_redacted(out, text, secrets);
  return out;
}

}  // namespace torvane::runner
