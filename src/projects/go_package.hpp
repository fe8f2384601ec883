// Whether a Go module's root folder is a main package, so that `go run .`
// has something to run there ("is not a main package" otherwise).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::projects {

// How much of a .go file is read for its package clause: far more than any
// licence header before it.
inline constexpr std::size_t kGoHeaderMaxBytes = 64 * 1024;

struct GoFileHeader {
  std::string package;       // the name in the package clause
  bool constrained = false;  // a //go:build or // +build line precedes it
};

// The package clause of a Go source text, after any blank space, line and
// block comments (and a byte-order mark); nullopt when the text does not
// start that way.
std::optional<GoFileHeader> go_file_header(std::string_view source);

// True when a .go file of `folder` (not a test file, not one the go tool
// ignores by its leading "_" or ".") that carries no build constraint
// declares package main. A file under a constraint is left out whatever it
// declares: a generator under //go:build ignore sits beside many library
// packages, and a root whose every file is constrained is not worth a guess.
bool go_main_package(const std::string& folder);

}  // namespace torvane::projects
