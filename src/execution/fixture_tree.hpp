// Test fixtures only: a unique temporary folder removed with its contents,
// and small helpers to lay out files, links and scripts inside it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace torvane::execution::testing {

// Owns one fresh folder per instance. Copying is deleted so that only one object ever removes the
// folder.
class FixtureTree {
 public:
  FixtureTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvane-exec-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700, so concurrent
    // tests each get their own. Failure throws rather than leave root_ unset.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical, so results compare equal to what the code under test resolves.
    root_ = std::filesystem::canonical(pattern);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;
  ~FixtureTree() {
    std::error_code ignored;
    // Give back permissions a test took away, so the folder can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      // Only real folders get their bits back; links are skipped because chmod would follow them
      // out of the tree. Every error is swallowed through `ignored`, so the destructor does not
      // throw.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root_.c_str(), 0700);
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  std::filesystem::path dir(std::string_view relative) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }

  std::filesystem::path file(std::string_view relative, std::string_view content = "",
                             mode_t mode = 0644) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream writes and closes at the end of this statement, before chmod sets the
    // requested mode.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // The /bin/sh first line and mode 0755 let the returned path be run directly as a program.
  std::filesystem::path script(std::string_view relative, std::string_view body) const {
    return file(relative, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
  }

  std::filesystem::path link(std::string_view relative, const std::filesystem::path& target) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // create_symlink throws if something already exists at the link path, so each link name can be
    // made only once per tree.
    std::filesystem::create_symlink(target, path);
    return path;
  }

 private:
  std::filesystem::path root_;
};

// True when the effective user is root, for whom file permission bits do not restrict access.
inline bool running_as_root() { return ::geteuid() == 0; }

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string,
  // because the stream gives no characters.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace torvane::execution::testing
