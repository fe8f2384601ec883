// What the app and a run's reaper say to each other over the socket that
// joins them (the reaper's descriptor 3).
//
// The app sends one launch message first: what the reaper is to start.
// Then single command bytes. The reaper answers with report lines, each a
// letter and a decimal number: the leader's id, or why it could not start;
// the leader's wait status once it has ended; that the tree is empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::reaper {

// The reaper's end of the socket.
inline constexpr int kControlFd = 3;

// The run's leading process: `program` (an absolute path: nothing is
// searched) with `args` after argv[0], exactly `environment`, started in
// `cwd`. Its standard output and error are the reaper's own as it started.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::string cwd;
  bool operator==(const Launch&) const = default;
};

// The launch as sent: its length in decimal and a newline, then each field
// as its length, ":" and its bytes (the lists preceded by their counts).
std::string encode_launch(const Launch& launch);
// The fields of a message body (what follows the first line); none when it
// is not of that form or has bytes left over.
std::optional<Launch> decode_launch(std::string_view body);
// The longest body a reaper reads; a launch above it is refused.
inline constexpr std::size_t kMaxLaunchBytes = 64u << 20;

// Command bytes, app to reaper. The end of the socket means kEnd too.
inline constexpr char kTerminate = 'T';  // SIGTERM to the tree
inline constexpr char kKill = 'K';       // SIGKILL to the tree, once
inline constexpr char kEnd = 'E';        // SIGKILL until nothing is left, report kEmpty, exit

// Report letters, reaper to app, each line "<letter><number>\n".
inline constexpr char kStarted = 'P';   // the leader's process id
inline constexpr char kFailed = 'F';    // the errno of the failed start; the reaper exits
inline constexpr char kExited = 'X';    // the leader's raw wait status
inline constexpr char kEmpty = 'Z';     // nothing of the tree is left (number 0)

struct Report {
  char kind = 0;
  long long value = 0;
  bool operator==(const Report&) const = default;
};

std::string encode_report(Report report);

// Takes whole report lines off the front of `pending`; a line of no known
// form is skipped.
std::vector<Report> take_reports(std::string& pending);

}  // namespace torvane::reaper
