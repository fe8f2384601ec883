#include "shell/page_bridge_linux.hpp"

#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "shell/bridge_script.hpp"
#include "shell/config.hpp"
#include "shell/dialogs_linux.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/json_text.hpp"
#include "shell/main_thread_linux.hpp"
#include "models/run_state.hpp"

namespace torvane::shell {
namespace {

// Pushes the web view may have under way at once; the rest wait in the
// event queue, so a slow page bounds what is held in flight.
constexpr int kMaxInFlight = 8;

}  // namespace

// The page's reply callback, answered exactly once on the main thread. An
// owner that goes away unanswered answers with an error.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_ != nullptr) send("0the desktop layer dropped the reply");
    g_object_unref(context_);
  }

  // `tagged`: "1" and the value's JSON, or "0" and the error text.
  void send(std::string_view tagged) {
    if (reply_ == nullptr) return;
    GBytes* bytes = g_bytes_new(tagged.data(), tagged.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

namespace {

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (value != nullptr && jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.emplace(data == nullptr ? "" : std::string(data, size));
    g_bytes_unref(bytes);
  }
  if (value != nullptr) g_object_unref(value);
  return text;
}

// Whether the string property `name` surely holds more than `limit` bytes
// of UTF-8, judged by its length without copying it: each UTF-16 unit
// takes at least one byte.
bool longer_than(JSCValue* object, const char* name, std::size_t limit) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  bool longer = false;
  if (value != nullptr && jsc_value_is_string(value)) {
    JSCValue* length = jsc_value_object_get_property(value, "length");
    if (length != nullptr) {
      longer = jsc_value_is_number(length) &&
               jsc_value_to_double(length) > static_cast<double>(limit);
      g_object_unref(length);
    }
  }
  if (value != nullptr) g_object_unref(value);
  return longer;
}

bool bool_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  bool result = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  return result;
}

std::string answer(app::CommandHost& host, std::string_view command, std::string_view args) {
  try {
    Result<std::string> reply = host.invoke(command, args);
    return reply ? "1" + *reply : "0" + reply.error();
  } catch (const std::bad_alloc&) {
    return "0" + std::string(app::kOutOfMemory);
  } catch (const std::exception& error) {
    return "0" + std::string(error.what());
  } catch (...) {
    return "0command " + std::string(command) + " failed";
  }
}

std::string paths_reply(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return "1null";
  for (const std::string& path : paths) {
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
      GCharPtr shown(g_filename_display_name(path.c_str()));
      return "0The chosen path is not valid UTF-8: " + std::string(shown.get());
    }
  }
  if (!multiple) return "1" + quote_json(paths.front());
  std::string list = "1[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) list += ',';
    list += quote_json(paths[i]);
  }
  return list + "]";
}

// The payload travels as a string argument of a fixed function body; the
// GVariant borrows the JSON's bytes (with their terminating NUL) instead of
// copying a possibly large text.
GVariant* string_variant(std::string text) {
  auto owned = std::make_unique<std::string>(std::move(text));
  const char* data = owned->c_str();
  std::size_t size = owned->size() + 1;
  GBytes* bytes = g_bytes_new_with_free_func(data, size, [](gpointer p) {
    std::unique_ptr<std::string>(static_cast<std::string*>(p));
  }, owned.release());
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

}  // namespace

std::shared_ptr<PageBridge> PageBridge::install(WebKitWebView* view,
                                                WebKitUserContentManager* content,
                                                GtkWindow* window,
                                                std::shared_ptr<app::CommandHost> host,
                                                std::shared_ptr<AppState> state) {
  auto bridge = std::make_shared<PageBridge>(Key{}, view, content, window, std::move(host),
                                             std::move(state));
  const std::string own_pages = std::string(kOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  const std::string runtime = bridge_script(bridge->token_);
  WebKitUserScript* script =
      webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::torvane",
                   G_CALLBACK(on_message), bridge.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName,
                                                                        nullptr);
  bridge->state_->set_event_sink([weak = std::weak_ptr<PageBridge>(bridge)] {
    if (auto self = weak.lock()) self->drain();
  });
  return bridge;
}

PageBridge::PageBridge(Key, WebKitWebView* view, WebKitUserContentManager* content,
                       GtkWindow* window, std::shared_ptr<app::CommandHost> host,
                       std::shared_ptr<AppState> state)
    : view_(view), content_(content), window_(window), host_(std::move(host)),
      state_(std::move(state)), token_(models::id()),
      // Grows up to its bound, since a command may block for long (a save
      // dialog, a scan) and a small fixed pool would let a few such commands
      // starve the rest; beyond the bound commands wait their turn. Commands
      // under way at the window's end finish on their own; nothing waits.
      workers_(support::ThreadPool::Options{
          .min_threads = 0,
          .max_threads = support::kCommandThreads,
          .at_destruction = support::ThreadPool::AtDestruction::kDetach,
      }) {}

PageBridge::~PageBridge() {
  webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandlerName);
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_remove_all_scripts(content_);
}

bool PageBridge::shows_own_origin() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_own_origin(uri);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  try {
    static_cast<PageBridge*>(self)->handle(message, pending);
  } catch (const std::bad_alloc&) {
    // Nothing may unwind into WebKit; the page hears why, and the app goes on.
    pending->send("0" + std::string(app::kOutOfMemory));
  }
  return TRUE;
}

void PageBridge::handle(JSCValue* message, const std::shared_ptr<PendingReply>& pending) {
  if (!shows_own_origin()) {
    pending->send("0refused: the page is not the interface's own");
    return;
  }
  if (!jsc_value_is_object(message)) {
    pending->send("0malformed message");
    return;
  }
  // Only the top frame's runtime knows the token (see bridge_script.hpp).
  if (string_property(message, "token") != token_) {
    pending->send("0refused: the message is not from the interface's top frame");
    return;
  }
  const std::string kind = string_property(message, "kind").value_or("");
  if (kind == "invoke") {
    // A message too large is refused before it is copied out of the page.
    if (longer_than(message, "args", app::kMaxMessageBytes)) {
      pending->send("0" + std::string(app::kMessageTooLarge));
      return;
    }
    std::optional<std::string> command = string_property(message, "command");
    std::optional<std::string> args = string_property(message, "args");
    if (!command || !args) {
      pending->send("0malformed message");
      return;
    }
    if (args->size() > app::kMaxMessageBytes) {
      pending->send("0" + std::string(app::kMessageTooLarge));
      return;
    }
    dispatch(std::move(*command), std::move(*args), pending);
  } else if (kind == "listen" || kind == "unlisten") {
    std::string event = string_property(message, "event").value_or("");
    if (kind == "listen") {
      ++listeners_[event];
    } else if (auto it = listeners_.find(event); it != listeners_.end() && --it->second <= 0) {
      listeners_.erase(it);
    }
    pending->send("1null");
  } else if (kind == "open") {
    OpenDialogOptions options{
        .directory = bool_property(message, "directory"),
        .multiple = bool_property(message, "multiple"),
        .title = string_property(message, "title").value_or(""),
        .default_path = string_property(message, "defaultPath").value_or(""),
    };
    show_open_dialog(window_, options,
                     [pending, multiple = options.multiple](std::vector<std::string> paths) {
                       pending->send(paths_reply(paths, multiple));
                     });
  } else {
    pending->send("0malformed message");
  }
}

void PageBridge::dispatch(std::string command, std::string args,
                          std::shared_ptr<PendingReply> reply) {
  app::Route route = app::Route::kUnhandled;
  try {
    route = host_->route(command);
  } catch (...) {
    route = app::Route::kUnhandled;
  }
  switch (route) {
    case app::Route::kUnhandled:
      reply->send("0Command " + command + " not found");
      return;
    case app::Route::kMainThread:
      reply->send(answer(*host_, command, args));
      return;
    case app::Route::kWorker: {
      // The job hands its reply on, so the reply is released on the main
      // thread whatever the timing.
      auto posted = workers_.post([host = host_, command = std::move(command),
                                   args = std::move(args), reply]() mutable {
        std::string tagged = answer(*host, command, args);
        run_on_main(g_main_context_default(),
                    [reply = std::move(reply), tagged = std::move(tagged)] { reply->send(tagged); });
      });
      // No thread for it: answered now rather than never.
      if (!posted) reply->send("0" + posted.error());
      return;
    }
  }
}

void PageBridge::drain() {
  while (in_flight_ < kMaxInFlight) {
    std::optional<QueuedEvent> event = state_->events().next();
    if (!event) return;
    // Events nobody listens to are not kept for later: the page reads the
    // whole state with a snapshot when it starts listening.
    if (!shows_own_origin() || !listeners_.contains(event->name)) continue;
    if (!g_utf8_validate(event->json.data(), static_cast<gssize>(event->json.size()), nullptr) ||
        !g_utf8_validate(event->name.data(), static_cast<gssize>(event->name.size()), nullptr)) {
      continue;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "event", string_variant(std::move(event->name)));
    g_variant_builder_add(&builder, "{sv}", "payload", string_variant(std::move(event->json)));
    // The web view only borrows the arguments: we hold the one reference and
    // drop it after the call, or the payload's bytes are never freed.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    ++in_flight_;
    auto weak = std::make_unique<std::weak_ptr<PageBridge>>(weak_from_this());
    webkit_web_view_call_async_javascript_function(
        view_, kDeliverFunction, -1, arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<PageBridge>> owner(static_cast<std::weak_ptr<PageBridge>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) g_object_unref(value);
          g_clear_error(&error);  // a page that failed one event still gets the next
          if (auto self = owner->lock()) {
            --self->in_flight_;
            self->drain();
          }
        },
        weak.release());
    g_variant_unref(arguments);
  }
  state_->events().pause();
}

}  // namespace torvane::shell
