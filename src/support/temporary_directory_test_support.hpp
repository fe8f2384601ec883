// Test support: the one temporary folder of every test and benchmark that
// lays out files of its own, with writers for what the tests put in it, and
// the plain file helpers they share. Compiled into tests and benchmarks only.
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

namespace torvane::support::testing {

// Writes (replaces) a file with the given mode, creating the folders above it.
inline void write_file(const std::filesystem::path& path, std::string_view content,
                       mode_t mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

// The whole file ("" when it cannot be read). A read that fails midway, as
// one of /proc/PID/stat does when the process ends meanwhile, throws from
// inside the stream buffer whatever the stream's exception mask says.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// A fresh folder (mode 0700) under TMPDIR, else /tmp, named `prefix` and a
// unique suffix; removed with everything in it when dropped. The root is
// canonical, so paths made from it compare equal to what the code under test
// resolves.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(std::string_view prefix = "torvane-test") {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/" +
                          std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = std::filesystem::canonical(pattern);
    path_ = root_.string();
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code ignored;
    // Give back permissions a test took away, so the folder can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root_.c_str(), 0700);
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }
  // The root, and an entry below it, as text.
  const std::string& path() const { return path_; }
  std::string path(std::string_view relative) const { return path_ + "/" + std::string(relative); }

  // Each writer makes the folders above the entry and answers its path.
  std::filesystem::path dir(std::string_view relative) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  std::filesystem::path file(std::string_view relative, std::string_view content = "",
                             mode_t mode = 0644) const {
    auto path = root_ / relative;
    write_file(path, content, mode);
    return path;
  }
  // An executable /bin/sh script of `body`.
  std::filesystem::path script(std::string_view relative, std::string_view body) const {
    return file(relative, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
  }
  std::filesystem::path link(std::string_view relative, const std::filesystem::path& target) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
    return path;
  }
  std::filesystem::path fifo(std::string_view relative) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return path;
  }

 private:
  std::filesystem::path root_;
  std::string path_;
};

}  // namespace torvane::support::testing
