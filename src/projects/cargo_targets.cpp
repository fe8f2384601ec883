/*
 * Decides whether a Rust crate folder has a binary target cargo can run. read_cargo_manifest reads
 * Cargo.toml line by line, without a TOML parser: it strips comments and blanks, tracks the
 * current table header, and sets three flags. cargo_binary checks those flags in a fixed order.
 * Only when discovery is left on does it look on disk for src/main.rs or a binary under src/bin.
 */
#include "projects/cargo_targets.hpp"

#include <optional>

#include "projects/manifest.hpp"
#include "support/dir_listing.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

// The text without blanks and tabs, for "[ package ]" and "autobins=false".
std::string without_blanks(std::string_view text) {
  // Blanks inside quoted values go too. Only header names, key prefixes and "autobins=false" are
  // compared, so the damage to values does not matter here.
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

// A line up to its comment; a "#" inside a string is rare enough in the
// keys looked at here that strings are not tracked.
std::string_view before_comment(std::string_view line) {
  return line.substr(0, line.find('#'));
}

// A non-folder whose name ends in ".rs" counts, and a symlink is not a folder here. A folder or
// symlink counts when it holds main.rs. A src/bin that cannot be opened gives false.
bool src_bin_holds_binary(const std::string& folder) {
  const std::string bin = support::join_path(support::join_path(folder, "src"), "bin");
  auto listing = support::DirListing::open(bin);
  if (!listing) return false;
  while (const std::optional<support::DirEntry> entry = listing->next()) {
    const bool folder_or_link = entry->kind == support::EntryKind::kDirectory ||
                                entry->kind == support::EntryKind::kSymlink;
    if (entry->name.ends_with(".rs") && entry->kind != support::EntryKind::kDirectory) return true;
    if (folder_or_link && entry_exists(support::join_path(bin, entry->name), "main.rs")) return true;
  }
  return false;
}

}  // namespace

CargoManifest read_cargo_manifest(std::string_view text) {
  CargoManifest manifest;
  std::string table;  // "" before the first header
  for (std::string_view line : support::split_lines(text)) {
    const std::string compact = without_blanks(before_comment(line));
    // Tested before the single-bracket form, since "[[bin]]" also starts with "[" and ends with
    // "]" and would otherwise become the table "[bin]".
    if (compact.starts_with("[[") && compact.ends_with("]]")) {
      table = compact.substr(2, compact.size() - 4);
      if (table == "bin") manifest.bin_table = true;
      continue;
    }
    if (compact.starts_with('[') && compact.ends_with(']')) {
      table = compact.substr(1, compact.size() - 2);
      // "project" is the old name of the package table.
      if (table == "package" || table == "project") manifest.package = true;
      continue;
    }
    // Before any header, a dotted key such as package.name or an inline package table still marks
    // a package.
    if (table.empty() && (compact.starts_with("package.") || compact.starts_with("package={"))) {
      manifest.package = true;
    }
    // Only autobins under the package table counts; the same line under [features] leaves
    // discovery on.
    if (table == "package" && compact == "autobins=false") manifest.autobins = false;
  }
  return manifest;
}

bool cargo_binary(const std::string& folder) {
  const std::optional<std::string> text = read_manifest(folder, "Cargo.toml");
  const CargoManifest manifest = text ? read_cargo_manifest(*text) : CargoManifest{.package = true};
  // A workspace-only manifest stops here, before any file is looked at. A [[bin]] table gives true
  // even when autobins is false.
  if (!manifest.package) return false;
  if (manifest.bin_table) return true;
  if (!manifest.autobins) return false;
  const std::string src = support::join_path(folder, "src");
  return entry_exists(src, "main.rs") || src_bin_holds_binary(folder);
}

}  // namespace torvane::projects
