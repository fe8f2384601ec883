// Spreading independent pieces of blocking work (git probes, file reads)
// over a few threads. The threads are the caller's own and end before the
// call returns; none waits for another, so a caller that is itself a job of
// a bounded pool holds one thread of it and waits only for work under way.
#pragma once

#include <cstddef>
#include <functional>

namespace torvane::support {

// Calls `work(i)` once for every i below `count`, on the calling thread and
// on at most `at_once - 1` threads more, each taking the next index as it
// becomes free; returns once every call has returned. When no thread can be
// started the calling thread does all. `work` must not throw.
void for_each_spread(std::size_t count, std::size_t at_once,
                     const std::function<void(std::size_t)>& work);

}  // namespace torvane::support
