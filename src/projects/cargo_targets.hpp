// Whether a Rust crate has a binary target, so that `cargo run` has
// something to run ("a bin target must be available" otherwise).
#pragma once

#include <string>
#include <string_view>

namespace torvane::projects {

// What a Cargo.toml text says about binaries: whether it describes a package
// (a [package] table; a workspace-only manifest does not), names a [[bin]]
// target, and leaves cargo's discovery of src/main.rs and src/bin on
// (autobins not false).
struct CargoManifest {
  bool package = false;
  bool bin_table = false;
  bool autobins = true;
};

CargoManifest read_cargo_manifest(std::string_view text);

// True for a package with a [[bin]] target, or, with autobins on, a
// src/main.rs, a src/bin/*.rs or a src/bin/*/main.rs: the binaries cargo
// itself finds. A manifest that cannot be read is taken for a plain package
// (the files alone decide); a workspace-only root has no binary of its own.
bool cargo_binary(const std::string& folder);

}  // namespace torvane::projects
