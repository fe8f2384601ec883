// Test fixture: a unique temporary folder, removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace torvane::projects::testing {

// Owns one folder made by mkdtemp. Copying is deleted so that only one object removes the folder.
class TestFolder {
 public:
  TestFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string becomes the created
    // path; a failure throws.
    std::string pattern = (std::filesystem::temp_directory_path() / "torvane-projects-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical, so paths compare equal to what resolve() returns.
    root_ = std::filesystem::canonical(pattern).string();
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  // Errors are collected into an ignored code so the destructor never throws.
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }
  // Joins with a plain slash; the relative part is not checked.
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  // Writes a file, creating the folders above it.
  void write(std::string_view relative, std::string_view content = "") const {
    const std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  void folder(std::string_view relative) const { std::filesystem::create_directories(path(relative)); }
  // The target is stored exactly as given, so a relative target resolves from the link's own
  // folder, and a target that does not exist is allowed.
  void link(std::string_view target, std::string_view relative) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::filesystem::create_symlink(target, path(relative));
  }
  // Makes a named pipe readable and writable by the owner only. Unlike write(), it does not create
  // the folders above it.
  void fifo(std::string_view relative) const {
    if (mkfifo(path(relative).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }

 private:
  std::string root_;
};

}  // namespace torvane::projects::testing
