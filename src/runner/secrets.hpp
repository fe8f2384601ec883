// Which texts are secrets for one action, and their removal from text.
//
// A secret list holds non-empty values, longest first by byte length, values
// of equal length in the order they were collected, with a value equal to
// the one directly before it dropped. Every redaction works on such a list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/project.hpp"

namespace torvane::runner {

using Secrets = std::vector<std::string>;

inline constexpr std::string_view kRedacted = "[REDACTED]";

// An environment variable is secret-named when its upper-cased name contains
// SECRET, TOKEN, PASSWORD, PASSWD, PASSPHRASE, API_KEY, PRIVATE_KEY or
// CREDENTIAL, or holds KEY as a whole word (between characters that are not
// letters or digits, or the name's ends).
bool is_secret_name(std::string_view name);

// Orders collected values into a secret list (empty values are dropped).
Secrets order_secrets(std::vector<std::string> collected);

// The secrets of the application's environment, in the order it lists the
// variables: what the value of each secret-named variable brings, and the
// password of any variable's value that is a URL with credentials
// (runner/secret_values.hpp; values too plain to be secrets bring nothing).
// A value that is not valid UTF-8 is kept as its bytes (output is redacted as
// bytes); a name that is not is tested in its lossy decoding.
std::vector<std::string> environment_secret_values();

// The secrets of one action: the values above, then what the host values of
// its bindings (by child name) that are set, valid UTF-8 and non-empty bring
// as secret values. Reads the environment afresh at every call.
Secrets known_secrets(const models::Preset& action);

// Every occurrence of every secret replaced by "[REDACTED]", secret by secret
// in list order, each working on the text the previous one left. Works on
// bytes: neither the text nor a secret has to be valid UTF-8.
std::string redact(std::string_view text, const Secrets& secrets);

// The same, appended to `out`; text without any secret is copied once.
void append_redacted(std::string& out, std::string_view text, const Secrets& secrets);

}  // namespace torvane::runner
