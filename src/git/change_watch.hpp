// What tells, between two full probes of a folder, that its git state may
// have changed. For a folder in a repository: kernel notifications on the
// repository's git directories and on the folders of its working tree that
// git sees (what git ignores is neither walked nor watched, unless it holds
// tracked files), and the identity and change times of the configuration
// and ignore files outside the repository that git reads. For a folder git
// says is in no repository: notifications on it and on every folder above
// it, for a ".git" (or a bare repository's files) appearing, or one of them
// moving. A folder whose watch is whole and saw nothing since its last
// full probe has the state that probe read, so a refresh need not start git
// there.
//
// The watch is conservative: anything it cannot vouch for (a folder not yet
// probed, a probe that failed, a repository laid out in ways not followed
// here, a network filesystem, the bound on kernel watches, a watch the
// kernel refused, a lost notification) counts as changed, and the folder is
// probed as before.
#pragma once

#include <cstddef>
#include <functional>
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
  // git said the folder is in no repository.
  bool outside_repository = false;
  // The folder does not exist (deleted, renamed away, or no folder).
  bool gone = false;
};

class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;

  // Called just before a full probe of `folder`: from now on anything that
  // changes in what the probe reads marks the folder changed. Until settle
  // is called, the folder counts as changed.
  virtual void arm(const std::string& folder) = 0;

  // The top of the working tree whose folders arm left to be watched once
  // the probe has asked git what it ignores there; none when nothing is left
  // (not a repository, or a watch that cannot be whole anyway).
  virtual std::optional<std::string> tree_to_list(const std::string& folder) = 0;

  // Watches the working tree tree_to_list named, leaving out what git
  // ignores there (`ignored`: paths from the top as `git ls-files
  // --others --ignored --directory` lists them); null when git could not
  // tell, and the folder then counts as changed.
  virtual void watch_tree(const std::string& folder, const std::vector<std::string>* ignored) = 0;

  // Called after a full probe of `folder` that answered (not one that
  // failed or ran out of time, after which the folder stays changed).
  // `sources` is what that probe read; the folder is watched from then on
  // when it is the repository arm found, or is in none as arm found. A
  // folder gone is no longer watched.
  virtual void settle(const std::string& folder, const ProbeSources& sources) = 0;

  // True unless the folder was settled since its last arm, its watch is
  // whole and nothing it depends on changed since that arm.
  virtual bool changed(const std::string& folder) = 0;

  // Stops watching every folder not listed.
  virtual void keep_only(const std::vector<std::string>& folders) = 0;

  // Called, on the watch's own thread or on one that asked it something,
  // with every watched folder that the kernel reports changed since it was
  // last armed (once until then). Set before the first arm; the listener
  // must not block or call the watch back.
  virtual void on_change(std::function<void(const std::string& folder)> listener) = 0;

  // The kernel watches held now (each folder watched once, whatever the
  // number of projects sharing it).
  virtual std::size_t watches() const = 0;
};

// At most this many folders of one repository (its git directories' and
// the working-tree folders git sees) are watched; a larger one is probed at
// every refresh, and not walked again while the watch lives.
inline constexpr std::size_t kMaxFoldersPerRepository = 20000;

// The watch of this system; one kernel notification instance for every
// folder, using at most a quarter of the user's kernel watches (the rest is
// the editors' and other tools'), and one thread that sleeps until the
// kernel reports. Where no instance can be had, every folder counts as
// changed. Where the kernel refuses a watch, the folder is probed at every
// refresh and standard error says so once.
std::unique_ptr<ChangeWatch> make_change_watch(std::size_t max_folders = kMaxFoldersPerRepository);

}  // namespace torvane::git
