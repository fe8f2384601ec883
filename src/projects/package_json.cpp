/*
 * Reads a folder's package.json and fills a Project with its name, description, package manager,
 * technologies and one action per script. The file is parsed once. The manager comes from
 * kLockFiles and the technologies from kFrameworks through has_dependency. Each script's command
 * begins with project.package_manager, so the manager has to be set before the script loop.
 * declares_dependency reuses has_dependency for a single dependency name.
 */
#include "projects/package_json.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "projects/action_label.hpp"
#include "projects/manifest.hpp"
#include "projects/preset.hpp"
#include "projects/shell_quote.hpp"
#include "support/json/value.hpp"

namespace torvane::projects {
namespace {

// Checked in order and the first file present wins, so a folder holding both pnpm-lock.yaml and
// yarn.lock gets "pnpm"; both bun lock names give "bun".
constexpr std::pair<std::string_view, std::string_view> kLockFiles[] = {
    {"pnpm-lock.yaml", "pnpm"},
    {"yarn.lock", "yarn"},
    {"bun.lockb", "bun"},
    {"bun.lock", "bun"},
};

constexpr std::pair<std::string_view, std::string_view> kFrameworks[] = {
    {"react", "React"},       {"next", "Next.js"}, {"vite", "Vite"},       {"vue", "Vue"},
    {"typescript", "TypeScript"}, {"svelte", "Svelte"}, {"express", "Express"},
};

std::string package_manager(const std::string& folder) {
  for (const auto& [lock_file, manager] : kLockFiles) {
    if (entry_exists(folder, lock_file)) return std::string(manager);
  }
  return "npm";
}

bool has_dependency(const json::Value& package, std::string_view key) {
  for (const std::string_view group : {"dependencies", "devDependencies"}) {
    const json::Value* dependencies = package.find(group);
    if (dependencies == nullptr) continue;
    const json::Value* entry = dependencies->find(key);
    // A present but null entry does not count, so {"react": null} is no dependency; any other
    // value, even a non-string, does.
    if (entry != nullptr && !entry->is_null()) return true;
  }
  return false;
}

// Case-sensitive, on the key as written.
std::string script_category(std::string_view key) {
  // "deploy" anywhere wins over the prefix tests, so "test:deploy" is Deploy, not Test.
  if (key.find("deploy") != std::string_view::npos) return "Deploy";
  if (key.starts_with("test")) return "Test";
  if (key.starts_with("build")) return "Build";
  if (key == "start" || key == "dev") return "Development";
  return "Custom";
}

}  // namespace

void read_package_json(const std::string& folder, models::Project& project) {
  const std::optional<std::string> text = read_manifest(folder, "package.json");
  // A missing or unparsable file returns before any field is written, so the project keeps what it
  // had.
  if (!text) return;
  const Result<json::Value> parsed = json::parse(*text);
  if (!parsed) return;
  const json::Value& package = *parsed;

  if (const json::Value* name = package.find("name"); name != nullptr && name->is_string()) {
    project.name = name->text();
  }
  if (const json::Value* description = package.find("description");
      description != nullptr && description->is_string()) {
    project.description = description->text();
  }
  project.package_manager = package_manager(folder);

  // Appended for every parsed manifest, ahead of any framework; technologies already present are
  // kept.
  project.technologies.emplace_back("Node.js");
  for (const auto& [key, framework] : kFrameworks) {
    if (has_dependency(package, key)) project.technologies.emplace_back(framework);
  }

  const json::Value* scripts = package.find("scripts");
  if (scripts == nullptr || !scripts->is_object()) return;
  std::vector<std::string_view> keys;
  keys.reserve(scripts->members().size());
  for (const auto& member : scripts->members()) keys.push_back(member.first);
  // Sorting makes the action order independent of member order in the file.
  std::sort(keys.begin(), keys.end());  // ascending byte order
  for (const std::string_view key : keys) {
    // The manager chosen above prefixes the command, so a pnpm project's "dev" runs as "pnpm run "
    // plus the quoted key.
    project.commands.push_back(preset(action_label(key),
                                      project.package_manager + " run " + shell_quote(key),
                                      script_category(key)));
  }
}

bool declares_dependency(const std::string& folder, std::string_view package) {
  const std::optional<std::string> text = read_manifest(folder, "package.json");
  if (!text) return false;
  const Result<json::Value> parsed = json::parse(*text);
  return parsed && has_dependency(*parsed, package);
}

}  // namespace torvane::projects
