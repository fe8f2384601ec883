#include "projects/script_files.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "projects/package_json.hpp"
#include "projects/preset.hpp"
#include "projects/python_command.hpp"
#include "projects/shebang.hpp"
#include "projects/shell_quote.hpp"
#include "projects/text.hpp"
#include "support/dir_listing.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

constexpr std::string_view kSkippedFolders[] = {
    "dist", ".git", "venv", "build", ".venv", "target", "vendor", "__pycache__", "node_modules"};

constexpr std::string_view kScriptFolders[] = {"scripts/", "tools/", "bin/"};

struct SplitName {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// A leading dot starts no extension (".sh" has none); "a.b.sh" has stem "a.b".
SplitName split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// tsx through the project's package manager in a form that runs only what
// is installed: a missing tsx fails the run instead of fetching whatever
// package the registry has under that name. pnpm exec and yarn exec only
// run installed programs; npm exec and bunx install unless told not to. A
// folder without a package manager (or one this does not know) gets npm's.
std::string tsx_command(std::string_view package_manager, const std::string& quoted_path) {
  if (package_manager == "pnpm") return "pnpm exec tsx " + quoted_path;
  if (package_manager == "yarn") return "yarn exec tsx " + quoted_path;
  if (package_manager == "bun") return "bunx --no-install tsx " + quoted_path;
  return "npm exec --no -- tsx " + quoted_path;
}

// What the project's folder says about running its scripts, read once for
// the whole walk.
struct Runners {
  std::string python;  // one shell word
  bool tsx = false;    // the project declares tsx
  std::string package_manager;
};

Runners runners_for(const std::string& root, const models::Project& project) {
  Runners runners;
  runners.python = python_interpreter(root);
  // Without a declared tsx the command could never run (npm exec --no and
  // pnpm exec refuse a program that is not installed); a Deno project's
  // TypeScript is not tsx's either.
  runners.tsx = declares_dependency(root, "tsx");
  runners.package_manager = project.package_manager;
  return runners;
}

// A shell script runs under the shell its first line names, where that is
// one sh-like shell; otherwise under sh.
std::optional<std::string> command_for(std::string_view extension, const std::string& path,
                                       const std::string& quoted_path, const Runners& runners) {
  const std::string lowered = ascii_lower(extension);
  if (lowered == "sh") return script_shell_of(path).value_or("sh") + " " + quoted_path;
  if (lowered == "py") return runners.python + " " + quoted_path;
  if (lowered == "js" || lowered == "mjs" || lowered == "cjs") return "node " + quoted_path;
  if (lowered == "ts" && runners.tsx) return tsx_command(runners.package_manager, quoted_path);
  return std::nullopt;
}

std::string script_name(std::string_view stem) {
  std::string spaced = support::decode_lossy(stem);
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
  std::string name;
  for (const std::string_view word : support::split_whitespace(spaced)) {
    if (!name.empty()) name.push_back(' ');
    name.append(upper_first(word));
  }
  return name;
}

std::string script_category(const std::string& name) {
  const std::string lowered = support::to_lower(name);
  const auto holds = [&](std::string_view part) { return lowered.find(part) != std::string::npos; };
  if (holds("test")) return "Test";
  if (holds("deploy")) return "Deploy";
  if (holds("seed") || holds("migrat") || holds("database") || holds("db ")) return "Database";
  return "Utilities";
}

bool in_script_folder(std::string_view relative_path) {
  return std::any_of(std::begin(kScriptFolders), std::end(kScriptFolders),
                     [&](std::string_view prefix) { return relative_path.starts_with(prefix); });
}

void visit(const std::string& root, const std::string& folder, int depth, const Runners& runners,
           std::vector<models::Preset>& list) {
  if (depth > kSuggestionsMaxDepth || list.size() >= kSuggestionsMaxEntries) return;
  auto listing = support::DirListing::open(folder);
  if (!listing) return;

  while (list.size() < kSuggestionsMaxEntries) {
    const std::optional<support::DirEntry> entry = listing->next();
    if (!entry) return;
    const std::string path = support::join_path(folder, entry->name);
    if (entry->kind == support::EntryKind::kDirectory) {
      const bool skipped = std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders),
                                     entry->name) != std::end(kSkippedFolders);
      if (!skipped) visit(root, path, depth + 1, runners, list);
      continue;
    }
    if (entry->kind == support::EntryKind::kSymlink || entry->kind == support::EntryKind::kUnknown) {
      continue;
    }

    const SplitName split = split_name(entry->name);
    if (!split.extension) continue;
    std::string relative = support::decode_lossy(std::string_view(path).substr(root.size()));
    while (relative.starts_with('/')) relative.erase(0, 1);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!in_script_folder(relative)) continue;
    std::optional<std::string> command =
        command_for(*split.extension, path, shell_quote(relative), runners);
    if (!command) continue;

    std::string name = script_name(split.stem);
    std::string category = script_category(name);
    models::Preset action = preset(std::move(name), std::move(*command), category);
    action.description = "Run " + relative;
    action.icon = category == "Database" ? "Database" : "FileCode";
    action.pinned = false;
    list.push_back(std::move(action));
  }
}

}  // namespace

void suggestions_visit(const std::string& root, const std::string& folder, int depth,
                       const models::Project& project, std::vector<models::Preset>& list) {
  if (depth > kSuggestionsMaxDepth || list.size() >= kSuggestionsMaxEntries) return;
  visit(root, folder, depth, runners_for(root, project), list);
}

}  // namespace torvane::projects
