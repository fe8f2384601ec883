// One push of a changed run to the page. The run is whole; the page already
// holds what earlier pushes carried of its output and events, so only the
// rest travels: `run.output` from byte `new_output` on, which starts at
// stream offset `output_from` of the run's output, and its events from index
// `new_events` on. When the page has not been sent more than the drawer
// shows, `skipped` says that the text carried is only the newest lines (see
// push_range.hpp); `lines_before` counts the line feeds of the retained
// output before it. A run pushed outside live supervision sends everything.
//
// It converts to the run itself, so a callback that only looks at runs can
// take a `const models::Run&`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "models/run.hpp"

namespace torvane::runner {

struct RunUpdate {
  const models::Run& run;
  std::size_t new_output = 0;
  std::uint64_t output_from = 0;
  std::size_t new_events = 0;
  bool skipped = false;
  std::uint64_t lines_before = 0;

  operator const models::Run&() const { return run; }  // NOLINT(google-explicit-constructor)
};

using UpdateCallback = std::function<void(const RunUpdate&)>;

}  // namespace torvane::runner
