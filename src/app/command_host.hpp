// What the desktop layer needs from the application: a host that answers the
// page's commands, and the two services the layer offers back (pushing events
// to the page, asking the user where to save a file). The headless bridge
// provides the same services without a window.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace torvane::app {

// Where a command runs. Main-thread commands run inline while the page
// waits and hold up the window; worker commands run on a pool that grows
// on demand up to a bound (support::kCommandThreads), since a command may
// block for long (a save dialog, a scan), and queues the rest.
enum class Route { kUnhandled, kMainThread, kWorker };

// The largest message a command is read from, far above any real project
// (kMaxProjectActions actions of a few KiB each). The desktop layer and the
// headless bridge refuse a larger one with kMessageTooLarge before reading
// it whole.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;
inline constexpr std::string_view kMessageTooLarge =
    "The message is larger than 64 MiB and was refused unread";
// The answer to an invocation that ran out of memory; the process goes on.
inline constexpr std::string_view kOutOfMemory = "Not enough memory to answer the command";

class CommandHost {
 public:
  virtual ~CommandHost() = default;

  // Called on the main thread for every invocation. kUnhandled makes the
  // layer answer "Command {command} not found" without calling invoke.
  virtual Route route(std::string_view command) const = 0;

  // Runs one command. `args_json` is the page's argument value as JSON text
  // (normally an object). The value is JSON text of the reply; the error is
  // the plain message the page receives. Called on the main thread or on a
  // pool thread as route() said, possibly concurrently with itself. An
  // exception is answered with its what() text.
  virtual Result<std::string> invoke(std::string_view command, std::string_view args_json) = 0;
};

// Pushes one event to the page: `json` is the payload's JSON text. Callable
// from any thread, any number of times, concurrently; never blocks on the
// page. An event for which the page has no listener is dropped.
using Emitter = std::function<void(std::string_view event, std::string json)>;

struct FileFilter {
  std::string name;                     // e.g. "Log"
  std::vector<std::string> extensions;  // without the dot, e.g. {"log", "txt"}
};

struct SaveDialogOptions {
  std::string title;           // empty: the toolkit's own
  std::string suggested_name;  // file name offered in the name field
  std::vector<FileFilter> filters;
};

// Shows a native save-file dialog (overwrite confirmed by the dialog) and
// waits for the user: the chosen path, or nullopt when cancelled or when the
// application closed meanwhile. Must not be called on the main thread (it
// would wait for itself); doing so answers an error.
using SaveFileDialog =
    std::function<Result<std::optional<std::string>>(const SaveDialogOptions& options)>;

}  // namespace torvane::app
