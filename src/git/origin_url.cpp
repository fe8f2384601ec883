// git's own rules (remote.c): a remote's URLs are its `url` entries in
// order, from any scope, and get-url prints the first; the remote exists
// for get-url only when the repository's own configuration (local or
// worktree scope) names some entry of it, or when it has no URL entry and
// one of the files remotes/origin and branches/origin gives it one. Without
// any of them get-url answers "origin" itself when the repository names the
// remote, which is no web address, or fails.
#include "git/origin_url.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace torvane::git {

namespace {

// The key of an entry of the remote named exactly "origin" (a subsection
// may hold dots: remote.origin.x.url belongs to "origin.x").
std::optional<std::string_view> origin_key(std::string_view name) {
  constexpr std::string_view kPrefix = "remote.origin.";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  if (name.find('.') != std::string_view::npos) return std::nullopt;
  return name;
}

bool rewrites_urls(std::string_view name) {
  return name.starts_with("url.") && name.ends_with(".insteadof");
}

// Certain absence only: any other answer of lstat leaves it open.
bool absent(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

std::optional<std::string> origin_url(const std::vector<ConfigEntry>& entries,
                                      const std::optional<std::string>& common) {
  std::optional<std::string> first;
  bool named_by_repository = false;
  for (const ConfigEntry& entry : entries) {
    if (rewrites_urls(entry.name)) return std::nullopt;
    auto key = origin_key(entry.name);
    if (!key) continue;
    if (entry.scope == "local" || entry.scope == "worktree") named_by_repository = true;
    if (*key != "url") continue;
    if (!entry.value || entry.value->empty()) return std::nullopt;
    if (!first) first = entry.value;
  }
  if (!first) {
    if (!common || !absent(*common + "/remotes/origin") || !absent(*common + "/branches/origin")) {
      return std::nullopt;
    }
    return std::string(named_by_repository ? "origin" : "");
  }
  return named_by_repository ? *first : std::string();
}

}  // namespace torvane::git
