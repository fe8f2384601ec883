/*
 * Reads a few fixed shapes out of an action's command text by splitting it into
 * whitespace-separated words and comparing them against small constant vocabularies. The script
 * readers look only at the first two or three words. The first word must be an exact,
 * case-sensitive interpreter or package-manager name. The script word goes through unquoted before
 * its characters are checked, so any quoting but one plain pair of single quotes yields nothing.
 * The destructive check instead searches the whole lower-cased text for substrings.
 */
#include "execution/command_analysis.hpp"

#include <algorithm>
#include <array>

#include "support/text.hpp"

namespace torvane::execution {
namespace {

// Only these ASCII ranges count; any other char, including every non-ASCII one, fails.
bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Holds for an empty word too, since all_of over no characters is true.
bool consists_of(std::string_view word, std::string_view extra) {
  return std::ranges::all_of(word, [&](char c) {
    return is_ascii_alphanumeric(c) || extra.find(c) != std::string_view::npos;
  });
}

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::ranges::find(words, word) != words.end();
}

// Matched as substrings of the lower-cased command, so "rm -" needs the space and dash: "rm -rf"
// matches, "rm file.txt" does not.
constexpr std::array<std::string_view, 6> kDestructiveMarkers = {
    "rm -", "git reset --hard", "git push --force", "docker volume rm", "drop database",
    "terraform destroy"};

constexpr std::array<std::string_view, 27> kShellBuiltins = {
    ".",    "cd",   "if",   "set",  "for",   "pwd",   "echo",   "exit",   "true",
    "exec", "test", "wait", "read", "trap",  "case",  "type",   "false",  "while",
    "umask", "unset", "shift", "break", "printf", "export", "return", "command", "continue"};

constexpr std::array<std::string_view, 8> kInterpreters = {"sh",   "zsh",  "bash",   "node",
                                                           "ruby", "perl", "python", "python3"};

constexpr std::array<std::string_view, 4> kPackageManagers = {"npm", "pnpm", "yarn", "bun"};

constexpr std::array<std::string_view, 5> kDirectScripts = {"test", "lint", "dev", "start", "build"};

// Detection writes script names through the project's own shell quoting
// (npm run 'lint', node 'scripts/check.js'). Only that plain form, one pair
// of quotes around text without a quote, reads as the word it quotes; any
// other quoting stays as written and so matches no name.
std::string_view unquoted(std::string_view word) {
  // A word of two characters or fewer, such as '', stays as written, so an empty quoted word never
  // becomes an empty name.
  if (word.size() <= 2 || word.front() != '\'' || word.back() != '\'') return word;
  const std::string_view inner = word.substr(1, word.size() - 2);
  // For 'it'\''s' the inner text still holds a quote, so the whole word is returned and its quotes
  // then fail the character checks.
  return inner.find('\'') == std::string_view::npos ? inner : word;
}

}  // namespace

std::vector<std::string_view> command_words(std::string_view command) {
  return support::split_whitespace(command);
}

bool has_destructive_marker(std::string_view command) {
  // A lower-cased copy lets "RM -RF" and "Terraform Destroy" match the lower-case markers.
  const std::string lower = support::to_lower(command);
  return std::ranges::any_of(kDestructiveMarkers, [&](std::string_view marker) {
    return lower.find(marker) != std::string::npos;
  });
}

bool is_plain_word(std::string_view word) { return consists_of(word, "_-./"); }

bool is_shell_builtin(std::string_view word) { return one_of(word, kShellBuiltins); }

std::optional<std::string> interpreter_script(std::string_view command) {
  auto words = command_words(command);
  if (words.size() < 2 || !one_of(words[0], kInterpreters)) return std::nullopt;
  const std::string_view script = unquoted(words[1]);
  // The dash check follows unquoting, so '--inspect' is refused just like --inspect; an option
  // such as -m means no script is named.
  if (script.starts_with('-') || !consists_of(script, "_/.-")) return std::nullopt;
  return std::string(script);
}

std::optional<std::string> package_script(std::string_view command) {
  auto words = command_words(command);
  if (words.size() < 2 || !one_of(words[0], kPackageManagers)) return std::nullopt;
  std::string_view script;
  const std::string_view second = unquoted(words[1]);
  // A direct name in second place is itself the script (yarn test); otherwise only "run" followed
  // by a third word names one, and later words are ignored.
  if (one_of(second, kDirectScripts)) {
    script = second;
  } else if (second == "run" && words.size() >= 3) {
    script = unquoted(words[2]);
  } else {
    return std::nullopt;
  }
  // Package script names may hold ':' (db:migrate) but not '/', unlike interpreter scripts.
  if (!consists_of(script, "_-:.")) return std::nullopt;
  return std::string(script);
}

}  // namespace torvane::execution
