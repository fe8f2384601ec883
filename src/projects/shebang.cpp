/*
 * Turns a script's first line into the start of a command that runs it under a known shell.
 * script_shell_of reads a bounded start of a regular file, cuts it at the first newline, and
 * rejects a line that may be truncated or is not UTF-8. It then hands the line to script_shell,
 * which splits the words after "#!" and steps past env and an optional -S. The program's base name
 * is checked against the known shells, and the remaining words are emitted, quoting any that are
 * not plain.
 */
#include "projects/shebang.hpp"

#include <algorithm>
#include <vector>

#include "projects/shell_quote.hpp"
#include "support/file_read.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

// Matched exactly against the program's base name, so "bashful" and "ksh" are refused.
constexpr std::string_view kShells[] = {"bash", "zsh", "sh", "dash"};

// The kernel splits a "#!" line at blanks and tabs only.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    // Runs of blanks and tabs are skipped, so no empty word is produced and trailing blanks add
    // nothing.
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = text.find_first_of(" \t");
    words.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  return words;
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A word the shell reads as itself needs no quotes ("-e", "-o", "pipefail").
bool is_plain_word(std::string_view word) {
  return std::ranges::all_of(word, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.,:=+/@%").find(c) != std::string_view::npos;
  });
}

}  // namespace

std::optional<std::string> script_shell(std::string_view line) {
  // One "\n" and then one "\r" are removed, so a "\r\n" ending leaves "-e" rather than "-e\r".
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!line.starts_with("#!")) return std::nullopt;
  std::vector<std::string_view> words = split_blanks(line.substr(2));
  // A program not given by an absolute path, such as "#!bash", is refused, as is "#!" with no
  // words.
  if (words.empty() || !words[0].starts_with('/')) return std::nullopt;
  auto program = words.begin();
  if (base_name(*program) == "env") {
    ++program;
    // -S is skipped only directly after env; "env -S" with nothing after it reaches the end and
    // gives nullopt.
    if (program != words.end() && *program == "-S") ++program;
    // Other options of env, and the variables it would set, change what runs.
    if (program == words.end() || program->starts_with('-') ||
        program->find('=') != std::string_view::npos) {
      return std::nullopt;
    }
  }
  // The base name is taken again after env, so "#!/usr/bin/env /bin/bash" gives "bash".
  const std::string_view shell = base_name(*program);
  if (std::ranges::find(kShells, shell) == std::end(kShells)) return std::nullopt;
  std::string command(shell);
  for (auto word = program + 1; word != words.end(); ++word) {
    command.push_back(' ');
    // Quotes in the line are not parsed: "'a" is one word, not plain, so it becomes ''\''a'.
    command += is_plain_word(*word) ? std::string(*word) : shell_quote(*word);
  }
  return command;
}

std::optional<std::string> script_shell_of(const std::string& path) {
  const auto start = support::read_regular_file_start(path, kFirstLineMaxBytes);
  if (!start) return std::nullopt;
  const std::size_t end = start->find('\n');
  // A full read with no newline means the line may go on past what was read; a shorter read
  // without a newline is the whole file, as in a file holding only "#!/bin/bash".
  if (end == std::string::npos && start->size() == kFirstLineMaxBytes) return std::nullopt;
  const std::string_view line = std::string_view(*start).substr(0, end);
  if (!support::is_valid_utf8(line)) return std::nullopt;
  return script_shell(line);
}

}  // namespace torvane::projects
