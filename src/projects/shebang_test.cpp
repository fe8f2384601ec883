/*
 * Checks script_shell on literal lines, including the shells and env forms it accepts, the quoting
 * of words that are not plain, and the forms it refuses. Then it checks script_shell_of on files
 * in a temporary folder, showing that only the start of a regular file is read.
 */
#include "projects/shebang.hpp"

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

TEST(Shebang, TheShellTheFirstLineNamesWithItsWords) {
  // Each expected value is the shell name followed by the line's remaining words; nullopt marks
  // lines for which the caller keeps sh.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"#!/bin/bash", "bash"},
      {"#!/usr/bin/env bash", "bash"},
      {"#!/usr/bin/env -S bash -e", "bash -e"},
      {"#!/usr/bin/env -S bash -euo pipefail", "bash -euo pipefail"},
      {"#! /bin/zsh", "zsh"},
      {"#!/usr/local/bin/bash -e\r\n", "bash -e"},
      {"#!/bin/sh", "sh"},
      {"#!/bin/sh -eu", "sh -eu"},
      {"#!/bin/dash\n", "dash"},
      {"#!\t/usr/bin/env\tzsh  ", "zsh"},
      {"#!/usr/bin/env /bin/bash", "bash"},
      {"#!/bin/bash --rcfile 'a b'", "bash --rcfile ''\\''a' 'b'\\'''"},
      // Unknown interpreters and forms keep the plain sh form.
      {"#!/usr/bin/env python3", std::nullopt},
      {"#!/usr/bin/perl -w", std::nullopt},
      {"#!/bin/ksh", std::nullopt},
      {"#!/bin/bashful", std::nullopt},
      {"#!bash", std::nullopt},
      {"#!/usr/bin/env", std::nullopt},
      {"#!/usr/bin/env -i bash", std::nullopt},
      {"#!/usr/bin/env LC_ALL=C bash", std::nullopt},
      {"#!/usr/bin/env -S", std::nullopt},
      {"#!", std::nullopt},
      {"# !/bin/bash", std::nullopt},
      {" #!/bin/bash", std::nullopt},
      {"set -e", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, shell] : cases) EXPECT_EQ(script_shell(line), shell) << line;
}

TEST(Shebang, OnlyTheStartOfARegularFileIsRead) {
  TemporaryDirectory folder;
  folder.file("ci_setup_clang.sh", "#!/bin/bash\n\nset -ex\nif [[ $1 ]]; then source x; fi\n");
  EXPECT_EQ(script_shell_of(folder.path("ci_setup_clang.sh")), "bash");
  // The first line is followed by 17 << 20 = 17,825,792 bytes, yet only the start is read, so the
  // result is still "zsh".
  folder.file("huge.sh", "#!/usr/bin/env zsh\n" + std::string(17 << 20, '#'));
  EXPECT_EQ(script_shell_of(folder.path("huge.sh")), "zsh");
  // With no newline, the short read is taken as the whole line.
  folder.file("no-line-end.sh", "#!/bin/bash");
  EXPECT_EQ(script_shell_of(folder.path("no-line-end.sh")), "bash");

  // A first line longer than what is read, binary bytes, no "#!", a FIFO,
  // a folder and a missing file give nothing.
  folder.file("long.sh", "#!/bin/bash " + std::string(kFirstLineMaxBytes, 'x') + "\n");
  folder.file("binary.sh", std::string("\x7f" "ELF\x02\x01\x01\0\0\n", 11));
  folder.file("latin1.sh", "#!/bin/bash -\xe9\n");
  folder.file("plain.sh", "echo hi\n");
  // A FIFO and a folder are not regular files, so nothing is read from them.
  folder.fifo("fifo.sh");
  folder.dir("folder.sh");
  for (const char* name : {"long.sh", "binary.sh", "latin1.sh", "plain.sh", "fifo.sh", "folder.sh",
                           "missing.sh"}) {
    EXPECT_EQ(script_shell_of(folder.path(name)), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace torvane::projects
