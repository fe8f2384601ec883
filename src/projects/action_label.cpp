/*
 * Turns a script or target name into a display label. The name is ASCII-lower-cased once, and the
 * lower-cased text is matched whole against a fixed table. Only when no entry matches is it split
 * into words at separators, and each word has its first character upper-cased by upper_first.
 */
#include "projects/action_label.hpp"

#include <utility>

#include "projects/text.hpp"

namespace torvane::projects {
namespace {

// Keys are compared with the already lower-cased name, so a key holding an upper-case letter could
// never match. The scan is linear and stops at the first equal key, so several keys can share one
// label.
constexpr std::pair<std::string_view, std::string_view> kKnownLabels[] = {
    {"dev", "Run Dev"},
    {"start", "Run Dev"},
    {"serve", "Run Dev"},
    {"build", "Build"},
    {"test", "Run Tests"},
    {"tests", "Run Tests"},
    {"check", "Run Tests"},
    {"lint", "Run Linter"},
    {"fmt", "Format Code"},
    {"format", "Format Code"},
    {"types", "Type Check"},
    {"typecheck", "Type Check"},
    {"type-check", "Type Check"},
    {"seed", "Seed Database"},
    {"db:seed", "Seed Database"},
    {"db-seed", "Seed Database"},
    {"migrate", "Run Migrations"},
    {"migration", "Run Migrations"},
    {"db:migrate", "Run Migrations"},
    {"db:reset", "Reset Database"},
    {"reset-db", "Reset Database"},
    {"gen", "Generate Types"},
    {"generate", "Generate Types"},
    {"storybook", "Open Storybook"},
};

// A blank is not a separator, so "my script" stays one piece and gives "My script".
bool is_separator(char c) { return c == ':' || c == '-' || c == '_'; }

}  // namespace

std::string action_label(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  for (const auto& [known, label] : kKnownLabels) {
    if (lowered == known) return std::string(label);
  }
  std::string label;
  std::size_t start = 0;
  // Runs while start <= size so the last piece, which no separator ends, is still taken. With
  // "db--reset" the pieces are "db", an empty one and "reset", giving "Db Reset".
  while (start <= lowered.size()) {
    std::size_t end = start;
    while (end < lowered.size() && !is_separator(lowered[end])) ++end;
    // Drops the empty pieces left by leading, trailing or doubled separators, so ":-_" gives "".
    if (end > start) {
      if (!label.empty()) label.push_back(' ');
      label.append(upper_first(std::string_view(lowered).substr(start, end - start)));
    }
    start = end + 1;
  }
  return label;
}

}  // namespace torvane::projects
