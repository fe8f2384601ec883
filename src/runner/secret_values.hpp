// Which parts of an environment value are secrets.
//
// A value too plain to be anyone's secret is none: one of fewer than four
// characters, or one of the words true, false, yes, no, on and off in any
// letter case, not counting blanks around it. Such values are what flags hold (FEATURE_TOKEN_CHECK=1,
// USE_PASSWORD_AUTH=true), and taking them for secrets would redact every
// "1" and "true" of every log while hiding nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::runner {

bool is_plain_value(std::string_view value);

// Appends the secrets that a secret value brings, each unless plain: the
// value itself; for a value of several lines, each line without the blanks
// around it (so that a re-indented copy, or one with CRLF line ends, is
// found line by line); and the password of a value that is a URL with
// credentials (below).
void add_secret_value(std::vector<std::string>& out, std::string_view value);

// Appends the password of a value that is a URL with credentials
// (scheme://user:password@host...), as written and percent-decoded, unless
// plain. A password is a secret whatever the variable's name.
void add_url_password(std::vector<std::string>& out, std::string_view value);

}  // namespace torvane::runner
