// Every git call lists the repository's filter drivers first and switches
// each one off, because status and the other probes would otherwise run the
// clean or process commands a checked-out repository configures.
#include "git/git.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <string>
#include <vector>

#include "support/capture.hpp"

namespace torvane::git {

namespace {

constexpr std::string_view kFilterPattern = "^filter\\..*\\.(clean|smudge|process|required)$";

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
      .toUTF8String(text);
  return text;
}

// White_Space removed at both ends; `text` is valid UTF-8.
std::string_view trim(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// "-c" pairs that blank every configured clean, smudge and process command
// and make required filters optional, in the order git lists them.
std::vector<std::string> filter_overrides(const std::string& cwd) {
  std::vector<std::string> overrides;
  support::CaptureOptions options;
  options.cwd = cwd;
  auto listed = support::capture(
      "git", {"config", "--null", "--name-only", "--get-regexp", std::string(kFilterPattern)},
      options);
  if (!listed) return overrides;
  std::string names = decode_lossy(listed->output);
  std::string_view rest = names;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!piece.starts_with("filter.")) continue;
    overrides.emplace_back("-c");
    overrides.emplace_back(std::string(piece) + (piece.ends_with(".required") ? "=false" : "="));
  }
  return overrides;
}

// An unsigned decimal with an optional leading "+"; 0 when it does not read.
std::uint64_t read_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) return 0;
  return value;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    text = trim(text);
    if (text.empty()) return words;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t end = 0;
    while (end < length) {
      int32_t next = end;
      UChar32 c;
      U8_NEXT(bytes, next, length, c);
      if (c >= 0 && u_isUWhiteSpace(c)) break;
      end = next;
    }
    words.push_back(text.substr(0, static_cast<size_t>(end)));
    text.remove_prefix(static_cast<size_t>(end));
  }
}

}  // namespace

std::string git(const std::string& cwd, std::initializer_list<std::string_view> args) {
  std::vector<std::string> arguments = filter_overrides(cwd);
  // log.showSignature would make `log` run the repository's gpg.program.
  for (std::string_view fixed : {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                 "-c", "log.showSignature=false"}) {
    arguments.emplace_back(fixed);
  }
  for (std::string_view arg : args) arguments.emplace_back(arg);
  support::CaptureOptions options;
  options.cwd = cwd;
  options.extra_environment = {{"GIT_OPTIONAL_LOCKS", "0"}};
  auto run = support::capture("git", arguments, options);
  if (!run || !run->status.success()) return {};
  return std::string(trim(decode_lossy(run->output)));
}

models::GitInfo inspect(const std::string& path) {
  models::GitInfo info;
  // Submodules are compared by commit only: looking inside one for dirt runs
  // git there, under that submodule's own filters.
  std::string status = git(path, {"status", "--porcelain", "--ignore-submodules=dirty"});
  if (!status.empty()) {
    info.changes = 1;
    for (char c : status) info.changes += c == '\n';
  }
  std::string counts = git(path, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"});
  auto words = split_whitespace(counts);
  if (words.size() > 0) info.ahead = read_count(words[0]);
  if (words.size() > 1) info.behind = read_count(words[1]);
  info.branch = git(path, {"branch", "--show-current"});
  info.commit = git(path, {"rev-parse", "HEAD"});
  info.message = git(path, {"log", "-1", "--format=%s"});
  info.remote = safe_remote(git(path, {"remote", "get-url", "origin"}));
  return info;
}

}  // namespace torvane::git
