/*
 * Checks find_program against a directory laid out so that each case can be told apart: first
 * holds a non-executable file, a folder and an executable tool, and second holds executables of
 * every name. The current directory is moved to the root so that relative entries would find
 * something if they were followed.
 */
#include "support/program_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::support {
namespace {

using testing::TemporaryDirectory;
using testing::write_file;

TEST(FindProgram, TakesTheFirstAbsoluteEntryHoldingAnExecutable) {
  TemporaryDirectory root;
  const std::string first = root.path() + "/first";
  const std::string second = root.path() + "/second";
  write_file(first + "/plain", "", 0644);
  std::filesystem::create_directories(first + "/folder");
  for (const char* name : {"tool", "plain", "folder"}) {
    write_file(second + "/" + name, "#!/bin/sh\n", 0755);
  }
  // The current directory holds every name too; no relative entry reaches it.
  write_file(root.path() + "/tool", "#!/bin/sh\n", 0755);
  // With the root as current directory, the relative entry "first" would reach this executable, so
  // the ".:first:" case proves relative entries are skipped and not just empty.
  write_file(root.path() + "/first/tool", "#!/bin/sh\n", 0755);
  // Saved so the working directory is put back once the cases have run.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path());

  struct Case {
    std::string name;
    std::string search_path;
    std::optional<std::string> found;
  };
  // The second case shows that a trailing slash is not doubled: the entry second + "/" yields
  // second + "/tool". The case with an empty name finds nothing even though second holds files.
  const Case cases[] = {
      {"tool", first + ":" + second, first + "/tool"},
      {"tool", second + "/:" + first, second + "/tool"},
      {"plain", first + ":" + second, second + "/plain"},    // no execute bit
      {"folder", first + ":" + second, second + "/folder"},  // not a file
      {"tool", ":" + second, second + "/tool"},              // empty entry skipped
      {"tool", ".:first:" + second, second + "/tool"},
      {"tool", "", std::nullopt},
      {"tool", ":.:first", std::nullopt},
      {"missing", first + ":" + second, std::nullopt},
      {"", second, std::nullopt},
  };
  for (const auto& c : cases) {
    // The name and search path are streamed so that a failing case can be identified.
    EXPECT_EQ(find_program(c.name, c.search_path), c.found) << c.name << " in " << c.search_path;
  }
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace torvane::support
