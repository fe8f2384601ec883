/*
 * Holds ended runs the store did not accept in a vector under one mutex, in the order first kept.
 * Each accessor copies out under the lock, so no caller keeps a reference into the vector.
 */
#include "runner/unsaved_runs.hpp"

#include <algorithm>

namespace torvane::runner {

void UnsavedRuns::keep(const models::Run& run) {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(runs_, run.id, &models::Run::id);
  // Replacing in place keeps the first position, so oldest() follows the id's first keep.
  if (found != runs_.end()) *found = run;
  else runs_.push_back(run);
}

std::optional<models::Run> UnsavedRuns::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(runs_, id, &models::Run::id);
  if (found == runs_.end()) return std::nullopt;
  return *found;
}

std::vector<models::Run> UnsavedRuns::all() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::optional<models::Run> UnsavedRuns::oldest() const {
  std::lock_guard lock(mutex_);
  if (runs_.empty()) return std::nullopt;
  return runs_.front();
}

bool UnsavedRuns::empty() const {
  std::lock_guard lock(mutex_);
  return runs_.empty();
}

void UnsavedRuns::drop(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Removes each entry with that id, and an unknown id changes nothing.
  std::erase_if(runs_, [&](const models::Run& run) { return run.id == id; });
}

}  // namespace torvane::runner
