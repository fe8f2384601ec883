// The Python interpreter that the actions Torvane proposes call: the
// project's own virtual environment where it holds one, since that is where
// its test runner and packages are installed; otherwise python3, the name
// every Linux distribution gives Python 3 (Debian and Ubuntu have no plain
// "python" unless python-is-python3 is installed).
#pragma once

#include <string>

namespace torvane::projects {

// Tried in this order, relative to the project folder.
inline constexpr const char* kVirtualEnvironmentPythons[] = {".venv/bin/python", "venv/bin/python"};
inline constexpr const char* kSystemPython = "python3";

// One shell word naming the interpreter for a command run in `folder`: the
// first of kVirtualEnvironmentPythons that is a regular file there (links
// followed, as a virtual environment's python is a link to its base
// interpreter), single-quoted; else kSystemPython.
std::string python_interpreter(const std::string& folder);

}  // namespace torvane::projects
