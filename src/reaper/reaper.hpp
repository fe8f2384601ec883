// The reaper of one run: a small program of its own (torvane-reaper) that
// the app starts for every run, and that starts the run's command.
//
// It is the child subreaper of everything below it, so every orphan of the
// run is re-parented to it whatever session, group or environment it chose:
// the run's processes are exactly its descendants, known by construction.
// It starts the command as the leader of a new process group, reports the
// leader's id and, once the leader has ended, its wait status; it signals
// the whole tree when told to, and ends it when told to or when the app
// ends (its end of the socket closes, however the app ends): SIGKILL to
// every descendant, again and again until it has no child left, so a
// process that keeps forking cannot outrun it. Then it exits.
//
// The app starts it with an empty environment, by absolute path, in a
// process group of its own: nothing of the project's environment reaches
// it, and a Ctrl+C meant for the app or a signal to the run's group does
// not end it first. The signals a run could send it by mistake are ignored.
#pragma once

namespace torvane::reaper {

// Serves one run over `control` (see protocol.hpp); the program's exit
// status.
int serve(int control);

}  // namespace torvane::reaper
