#include "projects/make_targets.hpp"

#include "projects/action_label.hpp"
#include "projects/manifest.hpp"
#include "projects/preset.hpp"
#include "projects/shell_quote.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

// make never expands a goal named on its command line, so a name holding a
// variable reference ("$(CORE_T)", "${X}", "$@") is no goal anyone can
// give; an escaped "$$" does not spell its target either. A name starting
// with "." is a special target (.PHONY, .SILENT), not a thing to run.
bool is_target_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && !name.starts_with('#') &&
         name.find_first_of("\t %=$") == std::string_view::npos;
}

// Case-sensitive, on the name as written.
std::string target_category(std::string_view name) {
  if (name.find("test") != std::string_view::npos) return "Test";
  if (name.find("build") != std::string_view::npos) return "Build";
  if (name.find("deploy") != std::string_view::npos) return "Deploy";
  return "Utilities";
}

// "NAME := value", "NAME ::= value" and ":::=" set a variable: the colons
// belong to the operator. A rule's colons are never followed by "=" ("a::
// b" is a double-colon rule). The other assignments ("=", "?=", "+=",
// "!=") put their "=" before any colon, in the name.
bool is_assignment(std::string_view line, std::size_t colon) {
  const std::size_t after = line.find_first_not_of(':', colon);
  return after != std::string_view::npos && line[after] == '=';
}

}  // namespace

std::vector<models::Preset> make_targets(std::string_view makefile) {
  std::vector<models::Preset> targets;
  for (std::string_view line : support::split_lines(makefile)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || is_assignment(line, colon)) continue;
    const std::string_view name = support::trim(line.substr(0, colon));
    if (!is_target_name(name)) continue;
    models::Preset action = preset(action_label(name), "make " + shell_quote(name), target_category(name));
    action.description = "Run the `" + std::string(name) + "` Make target.";
    action.pinned = false;
    targets.push_back(std::move(action));
  }
  return targets;
}

void append_make_targets(const std::string& folder, std::vector<models::Preset>& list) {
  const std::string_view name = entry_exists(folder, "Makefile") ? "Makefile" : "makefile";
  const std::optional<std::string> text = read_manifest(folder, name);
  if (!text) return;
  for (models::Preset& target : make_targets(*text)) list.push_back(std::move(target));
}

}  // namespace torvane::projects
