/*
 * Tests go_file_header on source texts with byte-order marks, licence and doc comments, block
 * comments inside the clause, and build constraints. Tests go_main_package on temporary folders
 * written per case. Each failure reports its source text or case description.
 */
#include "projects/go_package.hpp"

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

TEST(GoPackage, ThePackageClauseAfterCommentsAndConstraints) {
  struct Case {
    std::string source;
    std::optional<GoFileHeader> header;
  };
  // "package mainly" shows the name is read whole rather than matched by prefix.
  // "package\tmain_test" shows that a tab separates and that underscores belong to the identifier.
  const std::vector<Case> cases = {
      {"package main\n\nfunc main() {}\n", GoFileHeader{"main", false}},
      {"\xEF\xBB\xBFpackage main", GoFileHeader{"main", false}},
      {"// Copyright 2020 The Authors.\n// license text\n\n// Package chi routes.\npackage chi\n",
       GoFileHeader{"chi", false}},
      {"/*\nCommand tool does it.\n\n    package main would be text here\n*/\npackage main // the tool\n",
       GoFileHeader{"main", false}},
      {"package/* odd */main\n", GoFileHeader{"main", false}},
      {"package\tmain_test\n", GoFileHeader{"main_test", false}},
      {"package mainly\n", GoFileHeader{"mainly", false}},
      {"//go:build ignore\n\npackage main\n", GoFileHeader{"main", true}},
      {"// Copyright\n\n//go:build linux && amd64\n\npackage main\n", GoFileHeader{"main", true}},
      {"// +build tools\n\npackage tools\n", GoFileHeader{"tools", true}},
      // Look-alikes of a constraint are plain comments.
      {"//go:buildx\n// go:build ignore\npackage main\n", GoFileHeader{"main", false}},
      // No clause where one must stand.
      {"", std::nullopt},
      {"/* never closed\npackage main\n", std::nullopt},
      {"packagemain\n", std::nullopt},
      {"import \"fmt\"\npackage main\n", std::nullopt},
      {"package 9lives\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<GoFileHeader> got = go_file_header(c.source);
    // ASSERT ends the test on a presence mismatch, so the dereferences below run only when both
    // sides hold a header.
    ASSERT_EQ(got.has_value(), c.header.has_value()) << c.source;
    if (!got) continue;
    EXPECT_EQ(got->package, c.header->package) << c.source;
    EXPECT_EQ(got->constrained, c.header->constrained) << c.source;
  }
}

TEST(GoPackage, OnlyBuildableRootFilesDecide) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;
    bool main;
  };
  // In the long-header case the clause starts at byte 30004 ("// ", 30000 x's, a newline), well
  // within the 65536 bytes read. "main.go/x" makes main.go a directory, which the kind check
  // skips.
  const std::vector<Case> cases = {
      {"main file", {{"main.go", "package main\n"}}, true},
      {"library with a test in package main", {{"lib.go", "package lib\n"}, {"x_test.go", "package main\n"}},
       false},
      {"library with an ignored generator", {{"lib.go", "package lib\n"}, {"gen.go", "//go:build ignore\npackage main\n"}},
       false},
      {"ignored names", {{"_main.go", "package main\n"}, {".main.go", "package main\n"}}, false},
      {"main below the root only", {{"cmd/x/main.go", "package main\n"}}, false},
      {"a folder named like a file", {{"main.go/x", "package main\n"}}, false},
      {"clause after a long header",
       {{"main.go", "// " + std::string(30000, 'x') + "\npackage main\n"}}, true},
      {"no go files", {{"README.md", "package main\n"}}, false},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps one case's files from deciding another.
    TemporaryDirectory folder;
    for (const auto& [name, content] : c.files) folder.file(name, content);
    EXPECT_EQ(go_main_package(folder.path()), c.main) << c.what;
  }
  // A FIFO named main.go passes both the name filter and the directory check, so it reaches the
  // file read, which has to refuse it.
  TemporaryDirectory fifo;
  fifo.fifo("main.go");  // must not wait for a writer
  EXPECT_FALSE(go_main_package(fifo.path()));
}

}  // namespace
}  // namespace torvane::projects
