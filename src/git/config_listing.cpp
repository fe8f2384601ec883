#include "git/config_listing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>

namespace torvane::git {

std::vector<ConfigEntry> read_listing(std::string_view output) {
  std::vector<ConfigEntry> entries;
  auto next_field = [&](std::string_view& field) {
    auto end = output.find('\0');
    if (end == std::string_view::npos) return false;
    field = output.substr(0, end);
    output.remove_prefix(end + 1);
    return true;
  };
  std::string_view scope, origin, pair;
  while (next_field(scope) && next_field(origin) && next_field(pair)) {
    ConfigEntry entry{std::string(scope), std::string(origin), {}, {}};
    // A key never holds a newline; a value may.
    auto newline = pair.find('\n');
    entry.name = std::string(pair.substr(0, newline));
    if (newline != std::string_view::npos) entry.value = std::string(pair.substr(newline + 1));
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

// As strict as git's own test of a folder found in discovery (a HEAD that
// names a ref or a commit, objects and refs one may enter), or stricter:
// what passes here passes there.
bool git_directory(const std::filesystem::path& folder) {
  struct stat info{};
  if (::lstat((folder / "HEAD").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(folder / "HEAD", std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const bool names_commit =
      head.size() >= 40 && head.find_first_not_of("0123456789abcdef") >= 40;
  if (!head.starts_with("ref: refs/") && !names_commit) return false;
  return ::access((folder / "objects").c_str(), X_OK) == 0 &&
         ::access((folder / "refs").c_str(), X_OK) == 0;
}

// The first ".git" on the way up from `cwd`, through the physical folders
// as git walks them; none when there is none or a folder cannot be read.
std::optional<std::filesystem::path> first_dot_git(const std::string& cwd) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::canonical(cwd, error);
  if (error) return std::nullopt;
  while (true) {
    std::filesystem::path dot_git = folder / ".git";
    struct stat info{};
    if (::lstat(dot_git.c_str(), &info) == 0) return dot_git;
    if (errno != ENOENT || folder == folder.parent_path()) return std::nullopt;
    folder = folder.parent_path();
  }
}

// The ".git" folder git's discovery settles on from `cwd`: the first one on
// the way up, which must be a git directory itself (else git would go on
// looking). None when that is not certain.
std::optional<std::string> discovered_dot_git(const std::string& cwd) {
  for (const char* name : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"}) {
    if (std::getenv(name)) return std::nullopt;
  }
  auto dot_git = first_dot_git(cwd);
  struct stat info{};
  if (!dot_git || ::lstat(dot_git->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !git_directory(*dot_git)) {
    return std::nullopt;
  }
  return dot_git->string();
}

// The git directory a ".git" file names ("gitdir: PATH", relative to the
// file's folder), canonical; none when it reads otherwise.
std::optional<std::filesystem::path> named_git_directory(const std::filesystem::path& dot_git) {
  std::ifstream in(dot_git, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("gitdir: ")) return std::nullopt;
  std::filesystem::path named = line.substr(8);
  if (named.is_relative()) named = dot_git.parent_path() / named;
  std::error_code error;
  auto resolved = std::filesystem::canonical(named, error);
  if (error) return std::nullopt;
  return resolved;
}

// The layout behind a ".git" that exists (a folder or a file): the git
// directory it is or names, and the common directory that one's
// "commondir" names, each tested as git tests them.
std::optional<GitLayout> layout_of(const std::filesystem::path& dot_git) {
  struct stat info{};
  if (::lstat(dot_git.c_str(), &info) != 0) return std::nullopt;
  std::filesystem::path own;
  if (S_ISDIR(info.st_mode)) {
    own = dot_git;
  } else if (S_ISREG(info.st_mode)) {
    auto named = named_git_directory(dot_git);
    if (!named) return std::nullopt;
    own = *named;
  } else {
    return std::nullopt;
  }
  std::filesystem::path common = own;
  if (std::ifstream in(own / "commondir", std::ios::binary); in) {
    std::string line;
    if (!std::getline(in, line) || line.empty()) return std::nullopt;
    std::filesystem::path named = line;
    if (named.is_relative()) named = own / named;
    std::error_code error;
    common = std::filesystem::canonical(named, error);
    if (error) return std::nullopt;
    struct stat head{};
    if (::lstat((own / "HEAD").c_str(), &head) != 0 || !S_ISREG(head.st_mode)) return std::nullopt;
  }
  if (!git_directory(common)) return std::nullopt;
  return GitLayout{dot_git.parent_path().string(), own.string(), common.string()};
}

bool environment_names_repository() {
  for (const char* name : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY", "GIT_WORK_TREE",
                           "GIT_INDEX_FILE", "GIT_CEILING_DIRECTORIES", "GIT_DISCOVERY_ACROSS_FILESYSTEM"}) {
    if (std::getenv(name)) return true;
  }
  return false;
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// git's own expansion of a path in its configuration: a leading "~/" is the
// home folder; a relative path is taken from `base` (the including file's
// folder for includes, the worktree for the rest).
std::string expanded(std::string_view value, const std::filesystem::path& base) {
  if (value.starts_with("~/")) return home_folder() + std::string(value.substr(1));
  if (value.starts_with('/')) return std::string(value);
  return (base / value).lexically_normal().string();
}

}  // namespace

std::optional<GitLayout> discovered_layout(const std::string& cwd) {
  if (environment_names_repository()) return std::nullopt;
  auto dot_git = first_dot_git(cwd);
  if (!dot_git) return std::nullopt;
  return layout_of(*dot_git);
}

std::optional<GitLayout> layout_at(const std::string& folder) {
  return layout_of(std::filesystem::path(folder) / ".git");
}

bool may_be_in_repository(const std::string& cwd) {
  if (environment_names_repository()) return true;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::canonical(cwd, error);
  if (error) return true;
  while (true) {
    struct stat info{};
    if (::lstat((folder / ".git").c_str(), &info) == 0 || errno != ENOENT) return true;
    if (folder == folder.parent_path()) return false;
    folder = folder.parent_path();
  }
}

std::vector<std::string> read_files(const std::vector<ConfigEntry>& entries, const std::string& cwd) {
  std::vector<std::string> files;
  const std::string home = home_folder();
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string xdg_git = (xdg && *xdg ? std::string(xdg) : home + "/.config") + "/git";
  if (!std::getenv("GIT_CONFIG_NOSYSTEM")) {
    const char* system = std::getenv("GIT_CONFIG_SYSTEM");
    files.push_back(system ? system : "/etc/gitconfig");
  }
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
    files.push_back(global);
  } else {
    files.push_back(xdg_git + "/config");
    files.push_back(home + "/.gitconfig");
  }
  files.push_back(xdg_git + "/ignore");
  files.push_back(xdg_git + "/attributes");
  // git names the repository's own files relative to the top of the
  // worktree; those lie in its git directory, which the caller watches.
  std::optional<std::string> dot_git;
  for (const ConfigEntry& entry : entries) {
    std::filesystem::path origin;
    if (entry.origin.starts_with("file:")) {
      const std::string_view named = std::string_view(entry.origin).substr(5);
      if (named.starts_with('/')) {
        origin = named;
        files.push_back(origin.string());
      } else {
        if (!dot_git) dot_git = discovered_dot_git(cwd).value_or(cwd + "/.git");
        origin = expanded(named, std::filesystem::path(*dot_git).parent_path());
      }
    }
    if (!entry.value) continue;
    const bool include = (entry.name.starts_with("include.") || entry.name.starts_with("includeif.")) &&
                         entry.name.ends_with(".path");
    if (include) files.push_back(expanded(*entry.value, origin.parent_path()));
    if (entry.name == "core.excludesfile" || entry.name == "core.attributesfile") {
      files.push_back(expanded(*entry.value, cwd));
    }
  }
  std::ranges::sort(files);
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::optional<std::string> common_directory(const std::vector<ConfigEntry>& entries,
                                            const std::string& cwd) {
  // With GIT_CONFIG set, `git config` (and only it) reads that file instead
  // of the repository's: the listing tells nothing of the repository.
  if (std::getenv("GIT_CONFIG")) return std::nullopt;
  std::optional<std::string_view> file;
  for (const ConfigEntry& entry : entries) {
    // A worktree elsewhere or a bare repository (every repository says
    // whether it is one): git finds its files in ways not followed here.
    if (entry.name == "core.worktree") return std::nullopt;
    if (entry.name == "core.bare" && entry.value != "false") return std::nullopt;
    if (entry.scope != "local") continue;
    // An included file's entries are local too, under the included file's
    // name; with no include, every local entry is the repository's own file.
    if (entry.name.starts_with("include.") || entry.name.starts_with("includeif.")) {
      return std::nullopt;
    }
    if (!entry.origin.starts_with("file:")) return std::nullopt;
    std::string_view path = std::string_view(entry.origin).substr(5);
    if (file && *file != path) return std::nullopt;
    file = path;
  }
  if (!file) return std::nullopt;
  // git names the file of a ".git" folder it found by discovery relative to
  // the top of the worktree, where it runs; any other by its absolute path.
  if (*file == ".git/config") return discovered_dot_git(cwd);
  if (!file->starts_with('/') || !file->ends_with("/config") || file->size() <= 7) {
    return std::nullopt;
  }
  return std::string(file->substr(0, file->size() - 7));
}

}  // namespace torvane::git
