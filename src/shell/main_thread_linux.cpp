/*
 * Queues a function to run once on a main context's thread: an idle source carries the heap-held
 * function, run_once calls it, and release frees it when GLib destroys the source.
 */
#include "shell/main_thread_linux.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace torvane::shell {
namespace {

gboolean run_once(gpointer data) {
  auto* work = static_cast<std::move_only_function<void()>*>(data);
  try {
    (*work)();
  } catch (const std::exception& error) {
    // Exceptions stop here, since they must not unwind through GLib's C dispatch; the failure is
    // only logged.
    g_warning("main-thread task failed: %s", error.what());
  } catch (...) {
    g_warning("main-thread task failed");
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) {
  std::unique_ptr<std::move_only_function<void()>>(static_cast<std::move_only_function<void()>*>(data));
}

}  // namespace

void run_on_main(GMainContext* context, std::move_only_function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto owned = std::make_unique<std::move_only_function<void()>>(std::move(work));
  g_source_set_callback(source, run_once, owned.release(), release);
  g_source_attach(source, context);
  // Once attached, the context holds its own reference, so dropping ours leaves the source alive
  // until it runs.
  g_source_unref(source);
}

}  // namespace torvane::shell
