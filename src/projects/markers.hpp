// The build-system markers other than package.json: each one present adds a
// technology and its everyday actions.
#pragma once

#include <string>

#include "models/project.hpp"

namespace torvane::projects {

// Tests Cargo.toml, pyproject.toml or requirements.txt, go.mod, Dockerfile
// and the compose files, in that order, appending to `project`. The run
// actions of Rust and Go come only where there is something to run: a
// binary target of the crate, a main package at the module's root. Python's
// tests run under the project's own interpreter (projects/python_command.hpp).
void add_marker_actions(const std::string& folder, models::Project& project);

}  // namespace torvane::projects
