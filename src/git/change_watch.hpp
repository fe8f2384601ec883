// What tells, between two full probes of a folder, that its git state may
// have changed: kernel notifications on the repository's git directory and
// on every folder of its working tree, and the identity and change times of
// the configuration files outside the repository that git reads. A folder
// whose watch is whole and saw nothing since its last full probe has the
// state that probe read, so a refresh need not start git there.
//
// The watch is conservative: anything it cannot vouch for (a folder not yet
// probed, a probe that failed, a repository laid out in ways not followed
// here, a network filesystem, the bound on kernel watches, a lost
// notification) counts as changed, and the folder is probed as before.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane::git {

// What a full probe read that decides whether its folder can be watched.
struct ProbeSources {
  // The git directory the probe's configuration listing belongs to (see
  // common_directory); none when the listing could not tell.
  std::optional<std::string> git_directory;
  // Files outside the repository the probe read configuration, ignore rules
  // or attributes from (see read_files).
  std::vector<std::string> files;
};

class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;

  // Called just before a full probe of `folder`: from now on anything that
  // changes in what the probe reads marks the folder changed. Until settle
  // is called, the folder counts as changed.
  virtual void arm(const std::string& folder) = 0;

  // Called after a full probe of `folder` that answered (not one that
  // failed or ran out of time, after which the folder stays changed).
  // `sources` is what that probe read; the folder is watched from then on
  // when it is the repository arm found.
  virtual void settle(const std::string& folder, const ProbeSources& sources) = 0;

  // True unless the folder was settled since its last arm, its watch is
  // whole and nothing it depends on changed since that arm.
  virtual bool changed(const std::string& folder) = 0;

  // Stops watching every folder not listed.
  virtual void keep_only(const std::vector<std::string>& folders) = 0;

  // The kernel watches held now (each folder watched once, whatever the
  // number of projects sharing it).
  virtual std::size_t watches() const = 0;
};

// At most this many folders of one repository (its git directory's and its
// working tree's) are watched; a larger one is probed at every refresh, and
// not walked again while the watch lives.
inline constexpr std::size_t kMaxFoldersPerRepository = 20000;

// The watch of this system; one kernel notification instance for every
// folder, using at most half of the user's kernel watches (and one thread
// that sleeps until the kernel reports). Where no instance can be had, every
// folder counts as changed.
std::unique_ptr<ChangeWatch> make_change_watch(std::size_t max_folders = kMaxFoldersPerRepository);

}  // namespace torvane::git
