// Test support: actions reduced to (name, command, category), the three
// fields detection tests compare. Compiled into the tests only.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "models/project.hpp"

namespace torvane::projects::testing {

using Triple = std::tuple<std::string, std::string, std::string>;

inline std::vector<Triple> triples_of(const std::vector<models::Preset>& actions) {
  std::vector<Triple> triples;
  for (const models::Preset& action : actions) {
    triples.emplace_back(action.name, action.command, action.category);
  }
  return triples;
}

inline std::vector<Triple> actions_of(const models::Project& project) {
  return triples_of(project.commands);
}

}  // namespace torvane::projects::testing
