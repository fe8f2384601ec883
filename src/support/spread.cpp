#include "support/spread.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace torvane::support {

void for_each_spread(std::size_t count, std::size_t at_once,
                     const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto take_next = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::jthread> helpers;
  const std::size_t wanted = std::min(at_once, count);
  try {
    while (helpers.size() + 1 < wanted) helpers.emplace_back(take_next);
  } catch (const std::system_error&) {
    // No thread to spare: those started and this one do all.
  }
  take_next();
}  // the helpers join here, once their last piece is done

}  // namespace torvane::support
