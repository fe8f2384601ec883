// The configuration listing an inspection starts with: one `git config`
// that names the repository's filter drivers (to switch them off) and, from
// the same reading of git's configuration, the entries that decide what
// `remote get-url origin` and the subject of a commit answer, each with its
// scope and the file it came from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::git {

// Arguments of the listing: filter commands, the origin remote, URL
// rewriting, the text encoding of commit subjects, the ref storage, include
// directives, where the worktree is, the ignore and attributes files status
// reads, and the entry every repository's own configuration file holds.
inline constexpr std::string_view kListingPattern =
    "^filter\\..*\\.(clean|smudge|process|required)$|^remote\\.origin\\.|^url\\.|^i18n\\.|"
    "^extensions\\.refstorage$|^include\\.|^includeif\\.|"
    "^core\\.(repositoryformatversion|worktree|bare|excludesfile|attributesfile)$";

struct ConfigEntry {
  std::string scope;   // "system", "global", "local", "worktree", "command"
  std::string origin;  // "file:PATH", "command line:", ...
  std::string name;    // as git canonicalises it: section and key in lower case
  std::optional<std::string> value;  // none for a key written without "="

  bool operator==(const ConfigEntry&) const = default;
};

// The listing's output (`--null --show-scope --show-origin --get-regexp`):
// records of scope, origin and "name\nvalue", each ended by NUL. A trailing
// piece that is not a whole record is dropped.
std::vector<ConfigEntry> read_listing(std::string_view output);

// The git directory shared by the repository's worktrees, where its own
// configuration file, refs and remote files live; found from where git read
// the repository's configuration. None when that cannot be told for sure:
// no entry of the repository's own file, entries of several files (an
// include), a worktree set elsewhere, a bare repository, or a ".git" that
// git's discovery may have passed over.
std::optional<std::string> common_directory(const std::vector<ConfigEntry>& entries,
                                            const std::string& cwd);

// Where a repository's files lie, as git's discovery finds them from a
// folder: a ".git" folder, or the ".git" file of a linked worktree or a
// submodule naming its git directory elsewhere.
struct GitLayout {
  std::string top;            // the working tree's top folder
  std::string own_directory;  // HEAD, the index: the worktree's own git directory
  std::string common_directory;  // refs, packed refs, the configuration
};

// The layout git's discovery settles on from `cwd` (the first ".git" on the
// way up), where that is certain: a git directory as git tests one, every
// path canonical, no environment that points git elsewhere. None otherwise.
std::optional<GitLayout> discovered_layout(const std::string& cwd);

// The layout of the repository whose top is `folder` (its ".git" is right
// there), or none when it has no ".git" or one not followed here.
std::optional<GitLayout> layout_at(const std::string& folder);

// False only where no repository can be found from `cwd`: no ".git" in it
// or in any folder above it and no environment naming a repository (git
// would still have to say so: a folder above may be a bare repository).
bool may_be_in_repository(const std::string& cwd);

// The files outside the repository whose content decides what git answers
// in `cwd` with this listing: the system and global configuration files as
// the environment names them, the global ignore and attributes files, and
// every file the listing came from or names (includes, core.excludesFile,
// core.attributesFile). Missing files are listed too: creating one changes
// the answer.
std::vector<std::string> read_files(const std::vector<ConfigEntry>& entries, const std::string& cwd);

}  // namespace torvane::git
