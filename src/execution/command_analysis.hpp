// What the preflight checks read from an action's command text. The analysis
// is advisory: it recognises a few simple shapes and proves nothing safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::execution {

// The runs of characters between Unicode White_Space characters.
std::vector<std::string_view> command_words(std::string_view command);

// Whether the lower-cased command holds an operation that can remove or
// replace data ("rm -", "git reset --hard", "drop database", ...).
bool has_destructive_marker(std::string_view command);

// Every character an ASCII letter or digit, "_", "-", "." or "/".
bool is_plain_word(std::string_view word);

// One of the shell builtins that name no executable to look for.
bool is_shell_builtin(std::string_view word);

// Both script readers below take a word in plain single quotes ('lint') as
// the word it quotes, the form detection writes.

// The script an interpreter command runs ("python3 manage.py" gives
// "manage.py"), or nothing when the command has no such shape.
std::optional<std::string> interpreter_script(std::string_view command);

// The package script a package-manager command runs ("npm run dev" and
// "yarn test" give "dev" and "test"), or nothing.
std::optional<std::string> package_script(std::string_view command);

}  // namespace torvane::execution
