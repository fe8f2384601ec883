// The native end of the page bridge: injects the runtime script, answers the
// page's messages (commands, listen and unlisten, the open dialog) and pushes
// queued events. Messages are refused unless the view shows our own origin
// and they come from the runtime of its top frame.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "shell/app_state_linux.hpp"
#include "app/command_host.hpp"
#include "support/thread_pool.hpp"

namespace torvane::shell {

class PendingReply;

class PageBridge : public std::enable_shared_from_this<PageBridge> {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Main thread. Installs the script and the handler on `content`, which
  // belongs to `view`; the window outlives the bridge.
  static std::shared_ptr<PageBridge> install(WebKitWebView* view, WebKitUserContentManager* content,
                                             GtkWindow* window, std::shared_ptr<app::CommandHost> host,
                                             std::shared_ptr<AppState> state);
  PageBridge(Key, WebKitWebView* view, WebKitUserContentManager* content, GtkWindow* window,
             std::shared_ptr<app::CommandHost> host, std::shared_ptr<AppState> state);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // A new document has no listeners yet.
  void reset_listeners() { listeners_.clear(); }

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* message, const std::shared_ptr<PendingReply>& pending);
  void dispatch(std::string command, std::string args, std::shared_ptr<PendingReply> reply);
  void drain();
  bool shows_own_origin() const;

  WebKitWebView* const view_;
  WebKitUserContentManager* const content_;
  GtkWindow* const window_;
  const std::shared_ptr<app::CommandHost> host_;
  const std::shared_ptr<AppState> state_;
  // Written into the top frame's runtime and required in every message: a
  // fresh version-4 UUID per window.
  const std::string token_;
  std::map<std::string, int, std::less<>> listeners_;  // event name -> listen calls not yet undone
  int in_flight_ = 0;                                  // pushes the web view has not finished
  support::ThreadPool workers_;  // its jobs hold what they use, so they may outlive the bridge
};

}  // namespace torvane::shell
