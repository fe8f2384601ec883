// The shell a script names on its first line ("#!/bin/bash",
// "#!/usr/bin/env bash", "#!/usr/bin/env -S bash -e"), so that a suggestion
// runs the script as executing it would: sh is dash on Debian, where a bash
// script's "[[", arrays or "source" fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::projects {

// How much of a script is read for its first line: more than the kernels
// themselves read of it.
inline constexpr std::size_t kFirstLineMaxBytes = 512;

// The start of the command that runs a script whose first line is `line`
// (its line end removed or not): the shell by name (found through PATH, as
// every suggested command's programs are), then the words the line hands it,
// each a shell word ("bash", "bash -e"). nullopt when the line is no "#!"
// line or names a program other than bash, zsh, sh and dash, directly by an
// absolute path or through env (with env's -S, but no other option of env).
std::optional<std::string> script_shell(std::string_view line);

// The same for the file at `path`, of which at most kFirstLineMaxBytes are
// read; nullopt also when it is not a readable regular file, or its first
// line is longer than that or not UTF-8.
std::optional<std::string> script_shell_of(const std::string& path);

}  // namespace torvane::projects
