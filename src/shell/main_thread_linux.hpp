// Handing work to the main thread. GTK and WebKit are called only there;
// other threads queue a function and never wait for it.
#pragma once

#include <glib.h>

#include <functional>

namespace torvane::shell {

// Queues `work` to run once on the thread that iterates `context` (the main
// thread). Unlike g_main_context_invoke, it never runs `work` inline on the
// calling thread, even when no thread owns the context at that moment.
// Work queued after the loop ended is released unrun when the context is
// freed, or never.
void run_on_main(GMainContext* context, std::move_only_function<void()> work);

}  // namespace torvane::shell
