/*
 * Tests the manifest reading on texts alone, then cargo_binary on real folders. Each cargo_binary
 * case builds its own temporary directory, so files from one case never reach another.
 */
#include "projects/cargo_targets.hpp"

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

TEST(CargoTargets, WhatTheManifestSaysAboutBinaries) {
  struct Case {
    std::string text;
    bool package;
    bool bin_table;
    bool autobins;
  };
  // The cases cover blanks inside brackets, trailing comments, the old [project] name, dotted keys
  // and a workspace-only manifest. The last case holds [[bench]], a single-bracket [bin] and a
  // commented-out [[bin]], and none of them may set bin_table.
  const std::vector<Case> cases = {
      {"[package]\nname = \"anyhow\"\n\n[dependencies]\n", true, false, true},
      {"[ package ] # the crate\nname = \"x\"\n", true, false, true},
      {"[project]\nname = \"old\"\n", true, false, true},
      {"package.name = \"dotted\"\n", true, false, true},
      {"[workspace]\nmembers = [\"a\", \"b\"]\n", false, false, true},
      {"[package]\nname = \"x\"\n[[bin]]\nname = \"x\"\n", true, true, true},
      {"[package]\nname = \"x\"\n[[ bin ]]  # a tool\npath = \"t.rs\"\n", true, true, true},
      {"[package]\nname = \"x\"\nautobins = false\n", true, false, false},
      {"[package]\nname = \"x\"\nautobins=false # none\n", true, false, false},
      // autobins elsewhere than the package table, and look-alike tables.
      {"[package]\nname = \"x\"\n[features]\nautobins = false\n", true, false, true},
      {"[package]\nname = \"x\"\n[[bench]]\nname = \"b\"\n[bin]\n# [[bin]]\n", true, false, true},
  };
  for (const Case& c : cases) {
    const CargoManifest got = read_cargo_manifest(c.text);
    EXPECT_EQ(got.package, c.package) << c.text;
    EXPECT_EQ(got.bin_table, c.bin_table) << c.text;
    EXPECT_EQ(got.autobins, c.autobins) << c.text;
  }
}

TEST(CargoTargets, BinariesAsCargoFindsThem) {
  const std::string kPackage = "[package]\nname = \"x\"\n";
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;
    bool binary;
  };
  // Covers each layout cargo finds a binary in and each where it finds none. A src/bin holding
  // only README.md and util/mod.rs has no binary, and a workspace root fails even with
  // src/main.rs. The manifest of the last case is not UTF-8. read_cargo_manifest would read it as
  // no package, so true shows it was never parsed and src/main.rs alone decided.
  const std::vector<Case> cases = {
      {"library", {{"Cargo.toml", kPackage}, {"src/lib.rs", ""}}, false},
      {"src/main.rs", {{"Cargo.toml", kPackage}, {"src/main.rs", ""}}, true},
      {"src/bin/*.rs", {{"Cargo.toml", kPackage}, {"src/bin/tool.rs", ""}}, true},
      {"src/bin/*/main.rs", {{"Cargo.toml", kPackage}, {"src/bin/tool/main.rs", ""}}, true},
      {"src/bin holding no binary", {{"Cargo.toml", kPackage}, {"src/bin/README.md", ""}, {"src/bin/util/mod.rs", ""}},
       false},
      {"a [[bin]] table", {{"Cargo.toml", kPackage + "[[bin]]\nname = \"t\"\npath = \"t.rs\"\n"}}, true},
      {"autobins off", {{"Cargo.toml", kPackage + "autobins = false\n"}, {"src/main.rs", ""}}, false},
      {"workspace root", {{"Cargo.toml", "[workspace]\n"}, {"src/main.rs", ""}}, false},
      {"unreadable manifest", {{"Cargo.toml", "caf\xe9"}, {"src/main.rs", ""}}, true},
  };
  for (const Case& c : cases) {
    TemporaryDirectory folder;
    for (const auto& [name, content] : c.files) folder.file(name, content);
    EXPECT_EQ(cargo_binary(folder.path()), c.binary) << c.what;
  }
}

}  // namespace
}  // namespace torvane::projects
