// A remote becomes a link the interface may open: only http and https
// survive, and credentials, query and fragment never leave this function.
#include "git/git.hpp"

#include "support/url.hpp"

namespace torvane::git {

namespace {

// The one hosting service whose "git@host:owner/repo" shorthand is rewritten.
constexpr std::string_view kShorthandHost = "github.com";

std::string_view strip_git_suffixes(std::string_view text) {
  while (text.ends_with(".git")) text.remove_suffix(4);
  return text;
}

}  // namespace

std::string safe_remote(std::string_view remote) {
  std::string candidate;
  const std::string prefix = "git@" + std::string(kShorthandHost) + ":";
  if (remote.starts_with(prefix)) {
    candidate = "https://" + std::string(kShorthandHost) + "/" +
                std::string(strip_git_suffixes(remote.substr(prefix.size())));
  } else {
    candidate = std::string(remote);
  }
  auto url = support::parse_url(candidate);
  if (!url || (url->scheme != "https" && url->scheme != "http")) return {};
  url->username.clear();
  url->password.clear();
  url->query.reset();
  url->fragment.reset();
  return std::string(strip_git_suffixes(url->href()));
}

}  // namespace torvane::git
