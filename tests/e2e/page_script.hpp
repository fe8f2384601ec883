// Drives the real window's page from a test or benchmark program on the GTK
// main thread: run the main loop until a condition holds, run a script in the
// page and read its answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace torvane::e2e {

// The default bound of every wait below: it only catches what never comes,
// on a loaded machine too, where the web process starts slowly.
inline constexpr std::chrono::milliseconds kPagePatience = std::chrono::seconds(60);

// Iterates the main loop until `done` answers true; false after `limit`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = kPagePatience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

// The visible file chooser dialog the page's Browse or an export opened;
// null when none shows within `limit`.
inline GtkFileChooser* wait_for_file_chooser(
    std::chrono::milliseconds limit = kPagePatience) {
  GtkFileChooser* found = nullptr;
  pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        found = GTK_FILE_CHOOSER(item->data);
      }
    }
    g_list_free(windows);
    return found != nullptr;
  }, limit);
  return found;
}

inline void pump_for(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  pump_until([&] { return std::chrono::steady_clock::now() > end; },
             span + std::chrono::seconds(1));
}

// Runs an async function body in the page and answers its result as text
// (an error as "error: …"). The outcome is shared with the callback, which
// may still come after this call has given up waiting.
inline std::string page(WebKitWebView* view, const std::string& body,
                        std::chrono::milliseconds limit = kPagePatience) {
  struct Outcome {
    bool done = false;
    std::string text;
  };
  auto outcome = std::make_shared<Outcome>();
  auto held = std::make_unique<std::shared_ptr<Outcome>>(outcome);
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> out(static_cast<std::shared_ptr<Outcome>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          (*out)->text = std::string("error: ") + (error != nullptr ? error->message : "?");
          g_clear_error(&error);
        } else {
          char* text = jsc_value_to_string(value);
          (*out)->text = text;
          g_free(text);
          g_object_unref(value);
        }
        (*out)->done = true;
      },
      held.release());
  if (!pump_until([&] { return outcome->done; }, limit)) return "error: timed out";
  return outcome->text;
}

// Waits until a page expression is truthy.
inline bool page_until(WebKitWebView* view, const std::string& condition,
                       std::chrono::milliseconds limit = kPagePatience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (page(view, "return String(Boolean(" + condition + "));") == "true") return true;
    pump_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Writes what the web view shows to `file` as PNG (its folder made first);
// waits for the snapshot up to `limit`.
inline void save_snapshot(WebKitWebView* view, const std::filesystem::path& file,
                          std::chrono::milliseconds limit = kPagePatience) {
  std::filesystem::create_directories(file.parent_path());
  struct Shot {
    bool done = false;
    std::string file;
  };
  auto shot = std::make_shared<Shot>();
  shot->file = file.string();
  auto held = std::make_unique<std::shared_ptr<Shot>>(shot);
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> out(static_cast<std::shared_ptr<Shot>*>(data));
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface != nullptr) {
          cairo_surface_write_to_png(surface, (*out)->file.c_str());
          cairo_surface_destroy(surface);
        }
        (*out)->done = true;
      },
      held.release());
  pump_until([&] { return shot->done; }, limit);
}

}  // namespace torvane::e2e
