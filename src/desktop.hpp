// The desktop application: the window, the store and the one Runner, the
// page's commands through the dispatcher, run updates as "run-update" events
// and git states the change watch saw change as "project-git" events,
// and every live process group killed at exit.
#pragma once

namespace torvane::desktop {

// Runs the application until its window closes (or SIGTERM, SIGINT or
// SIGHUP) and ends the process with its exit status; it does not return.
[[noreturn]] void run();

}  // namespace torvane::desktop
