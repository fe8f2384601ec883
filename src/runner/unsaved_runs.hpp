// The runs that ended but whose final state the store did not take (a full
// disk, a read-only database): kept whole in memory, in the order they
// ended, until a save succeeds. The Runner shows them from here and writes
// them at its next successful save; a restart before that finds their
// stored rows still active and marks them interrupted.
//
// Its lock is a leaf: held only to copy, add or drop entries, never across
// a store call, and no other lock is taken while it is held. Entries never
// change once kept (a run here is final), so a copy written to the store is
// the entry it came from.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "models/run.hpp"

namespace torvane::runner {

class UnsavedRuns {
 public:
  // Keeps the run (replacing an earlier copy of the same id).
  void keep(const models::Run& run);
  // A copy of the run with that id; none when it is not kept.
  std::optional<models::Run> find(const std::string& id) const;
  // Copies of every run kept, oldest first.
  std::vector<models::Run> all() const;
  // The run kept longest; none when there is none.
  std::optional<models::Run> oldest() const;
  bool empty() const;
  // Drops the run with that id, once it is stored.
  void drop(const std::string& id);

 private:
  mutable std::mutex mutex_;
  std::vector<models::Run> runs_;  // guarded by mutex_, oldest first
};

}  // namespace torvane::runner
