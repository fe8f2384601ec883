/*
 * Decides whether a stored HEAD subject can be reused: subject_settings folds the i18n entries
 * into one comparable text, and no_replacements checks that no replacement refs exist.
 */
#include "git/head_subject.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace torvane::git {

std::optional<std::string> subject_settings(const std::vector<ConfigEntry>& entries) {
  std::string settings;
  for (const ConfigEntry& entry : entries) {
    if (entry.name == "extensions.refstorage") return std::nullopt;
    if (!entry.name.starts_with("i18n.")) continue;
    // NUL bytes keep fields apart, and a valueless entry writes "\n", so it never compares equal
    // to an empty value.
    settings += entry.scope + '\0' + entry.name + '\0' + entry.value.value_or("\n") + '\0';
  }
  return settings;
}

bool no_replacements(const std::string& common) {
  if (std::getenv("GIT_REPLACE_REF_BASE")) return false;
  std::error_code error;
  const std::filesystem::path loose = common + "/refs/replace";
  // Deleting the last replacement leaves the folder empty at most.
  std::filesystem::directory_iterator listing(loose, error);
  // A missing folder means no loose replacements; any other listing error leaves the answer
  // unknown.
  if (error && error != std::errc::no_such_file_or_directory) return false;
  if (!error && listing != std::filesystem::directory_iterator()) return false;
  std::ifstream packed(common + "/packed-refs", std::ios::binary);
  if (!packed) {
    struct stat info{};
    // Only certain absence of packed-refs counts as no packed replacements.
    return ::lstat((common + "/packed-refs").c_str(), &info) != 0 && errno == ENOENT;
  }
  const std::string text((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
  if (packed.bad()) return false;
  // Any occurrence of the prefix anywhere in the file counts as a replacement.
  return text.find("refs/replace/") == std::string::npos;
}

}  // namespace torvane::git
