/*
 * Checks a folder for marker entries and appends technologies and preset actions to a project in a
 * fixed order: Rust, Python, Go, Docker, compose. The Rust and Go run actions depend on
 * cargo_binary and go_main_package. The Python test command is built from python_interpreter.
 * Docker is added once even when a Dockerfile and a compose file are both present.
 */
#include "projects/markers.hpp"

#include <algorithm>
#include <string_view>

#include "projects/cargo_targets.hpp"
#include "projects/go_package.hpp"
#include "projects/manifest.hpp"
#include "projects/preset.hpp"
#include "projects/python_command.hpp"

namespace torvane::projects {
namespace {

// Any one of these names enables the compose actions. They are tried in this order, and the search
// stops at the first one found.
constexpr std::string_view kComposeFiles[] = {
    "compose.yaml", "compose.yml", "docker-compose.yml", "docker-compose.yaml"};

void add_action(models::Project& project, std::string name, std::string command,
                std::string category) {
  project.commands.push_back(preset(std::move(name), std::move(command), std::move(category)));
}

}  // namespace

void add_marker_actions(const std::string& folder, models::Project& project) {
  auto& technologies = project.technologies;
  if (entry_exists(folder, "Cargo.toml")) {
    technologies.emplace_back("Rust");
    if (cargo_binary(folder)) add_action(project, "Run", "cargo run", "Development");
    add_action(project, "Build Rust", "cargo build", "Build");
    add_action(project, "Test Rust", "cargo test", "Test");
  }
  // Either file marks the folder as Python, but Python is added only once.
  if (entry_exists(folder, "pyproject.toml") || entry_exists(folder, "requirements.txt")) {
    technologies.emplace_back("Python");
    add_action(project, "Test Python", python_interpreter(folder) + " -m pytest", "Test");
  }
  if (entry_exists(folder, "go.mod")) {
    technologies.emplace_back("Go");
    if (go_main_package(folder)) add_action(project, "Run Go", "go run .", "Development");
    add_action(project, "Test Go", "go test ./...", "Test");
  }
  if (entry_exists(folder, "Dockerfile")) technologies.emplace_back("Docker");
  const bool compose = std::any_of(std::begin(kComposeFiles), std::end(kComposeFiles),
                                   [&](std::string_view name) { return entry_exists(folder, name); });
  if (compose) {
    // Only the Dockerfile check can have added Docker before this point, so this test keeps it
    // from appearing twice.
    if (std::find(technologies.begin(), technologies.end(), "Docker") == technologies.end()) {
      technologies.emplace_back("Docker");
    }
    add_action(project, "Compose up", "docker compose up", "Development");
    add_action(project, "Compose down", "docker compose down", "Maintenance");
  }
}

}  // namespace torvane::projects
