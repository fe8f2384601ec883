// The supervisor of one live run: a thread that owns the child from launch
// until the run is stored with its final status.
//
// Its watch loop handles one event at a time, picked at random among those
// ready so none is favoured: an output chunk, the 100 ms push tick, a stop
// request, the time-out, the leader's exit, a metrics sample, the 2 s
// sample-and-checkpoint tick. Both ticks fire at once when supervision
// starts; the time-out counts from then. The push tick is awaited only while
// output has come since it last looked (it would find nothing else). Once the leader has ended it has
// its reaper end what is left of the tree, drains the output for up to 5 s,
// waits for the reaper to report the tree gone, adds the port-conflict
// hint, and settles, saves and pushes the run; the live-run lock is held
// only to copy the run and to remove its entry.
#pragma once

#include <array>
#include <memory>
#include <stop_token>
#include <thread>

#include "runner/output_reader.hpp"
#include "runner/runner.hpp"
#include "support/channel.hpp"

namespace torvane::runner {

struct SupervisorInputs {
  Supervision launch;
  OutputReceiver output;
  std::array<std::jthread, 2> readers;
  std::shared_ptr<support::Wakeup> wakeup;  // signalled by the output channel
};

// Runs the supervision to its end. When `abandon` is requested (the Runner
// shuts down or is destroyed) it has the tree ended, aborts the readers and
// returns without saving or pushing anything.
void supervise_run(Runner& runner, SupervisorInputs inputs, std::stop_token abandon);

}  // namespace torvane::runner
