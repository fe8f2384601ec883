// State the application's handles share with the window: the event queue,
// the main loop's context and the save dialogs that worker threads wait on.
// Lives as long as any handle; the window closes it when it goes away.
#pragma once

#include <gtk/gtk.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_host.hpp"
#include "support/event_queue.hpp"

namespace torvane::shell {

using support::EventQueue;
using support::QueuedEvent;

class AppState : public std::enable_shared_from_this<AppState> {
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit AppState(Key);
  // Main thread. Events are queued only until they are drained by the sink.
  static std::shared_ptr<AppState> create();

  void emit(std::string_view event, std::string json);
  Result<std::optional<std::string>> save_file(const app::SaveDialogOptions& options);

  // Main thread only.
  EventQueue& events() { return events_; }
  void set_event_sink(std::function<void()> drain) { drain_ = std::move(drain); }
  void set_dialog_parent(GtkWindow* parent) { parent_ = parent; }
  // Ends every pending save wait with cancel and refuses new events and
  // dialogs. Idempotent.
  void close();

 private:
  struct SaveWait;
  void wake_main();

  GMainContext* const main_context_;
  const std::thread::id main_thread_;
  EventQueue events_;
  std::function<void()> drain_;  // main thread only
  GtkWindow* parent_ = nullptr;  // main thread only

  std::mutex mutex_;
  bool closed_ = false;                            // guarded by mutex_
  std::vector<std::shared_ptr<SaveWait>> saves_;   // guarded by mutex_
};

}  // namespace torvane::shell
