#include "app/open_commands.hpp"

#include <utility>

#include "app/opener.hpp"
#include "app/project_commands.hpp"
#include "projects/resolve.hpp"
#include "storage/storage.hpp"
#include "support/url.hpp"

namespace torvane::app {
namespace {

Result<void> answer(const std::string& target, Result<OpenOutcome> outcome) {
  if (!outcome) return fail("Unable to open " + target + ": " + outcome.error());
  if (*outcome == OpenOutcome::kReturnedError) {
    return fail(target + " returned an error. Ensure it is installed and on PATH.");
  }
  return {};
}

}  // namespace

Result<void> open_project(runner::Runner& runner, const std::string& project_id,
                          const std::string& target) {
  auto stored = runner.storage().projects();
  if (!stored) return pass_on(std::move(stored));
  const auto project = runner::find_project(std::move(*stored), project_id);
  if (!project) return fail(kProjectNotRegistered);
  // Resolved for every target: a project whose folder is gone opens nothing.
  auto folder = projects::resolve(project->path);
  if (!folder) return pass_on(std::move(folder));
  if (target == "terminal") return answer(target, open_in_terminal(*folder));
  if (target == "editor") return answer(target, open_in_editor(*folder));
  if (target == "repository") return open_url(project->git.remote);
  return fail(kUnknownOpenTarget);
}

Result<void> open_url(const std::string& url) {
  if (url.size() > kMaxUrlBytes) return fail(kUrlTooLong);
  auto parsed = support::parse_url(url);
  if (!parsed) return fail(support::kInvalidUrl);
  const bool web = parsed->scheme == "http" || parsed->scheme == "https";
  const bool has_host = parsed->host && !parsed->host->empty();
  if (!web || !has_host || !parsed->username.empty() || !parsed->password.empty()) {
    return fail(kOnlyWebAddresses);
  }
  if (parsed->host->size() > kMaxHostLength) return fail(kHostTooLong);
  // Normalising percent-encodes what needs it, which can lengthen it.
  std::string address = parsed->href();
  if (address.size() > kMaxUrlBytes) return fail(kUrlTooLong);
  return open_address(address);
}

}  // namespace torvane::app
