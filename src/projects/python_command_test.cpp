/*
 * Gives each case a fresh folder and checks which interpreter python_interpreter picks. A virtual
 * environment path wins only when it resolves to a regular file, and .venv beats venv. A dangling
 * link, a folder named python or an environment without python falls back to python3.
 */
#include "projects/python_command.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

TEST(PythonInterpreter, TheProjectsVirtualEnvironmentElsePython3) {
  struct Case {
    std::string what;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links;  // name, target inside the folder
    std::vector<std::string> folders;
    std::string interpreter;
  };
  const std::vector<Case> cases = {
      {"no environment", {"pyproject.toml"}, {}, {}, "python3"},
      {".venv", {".venv/bin/python"}, {}, {}, "'.venv/bin/python'"},
      {"venv", {"venv/bin/python"}, {}, {}, "'venv/bin/python'"},
      {"both", {".venv/bin/python", "venv/bin/python"}, {}, {}, "'.venv/bin/python'"},
      // What python3 -m venv makes: a link to the base interpreter.
      {"linked interpreter", {"base/python3.11"}, {{".venv/bin/python", "base/python3.11"}}, {},
       "'.venv/bin/python'"},
      {"dangling link, then venv", {"venv/bin/python"}, {{".venv/bin/python", "gone"}}, {},
       "'venv/bin/python'"},
      {"a folder named python", {}, {}, {".venv/bin/python"}, "python3"},
      {"environment without python", {".venv/bin/activate", "venv/pyvenv.cfg"}, {}, {}, "python3"},
  };
  for (const Case& c : cases) {
    // A new folder per iteration keeps one case's files from affecting the next.
    TemporaryDirectory folder;
    for (const std::string& name : c.files) folder.file(name);
    for (const std::string& name : c.folders) folder.dir(name);
    // Targets are full paths inside the temporary folder; "gone" is never created, so that link
    // dangles and stat fails on it.
    for (const auto& [name, target] : c.links) folder.link(name, folder.path(target));
    EXPECT_EQ(python_interpreter(folder.path()), c.interpreter) << c.what;
  }
}

}  // namespace
}  // namespace torvane::projects
