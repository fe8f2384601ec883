// Linux: transparent huge pages through madvise(MADV_HUGEPAGE), which takes
// effect where the system leaves huge pages to the program's choice.
#include <sys/mman.h>

#include <cstdint>

#include "support/json/large_buffer.hpp"

namespace torvane::json::detail {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void prefer_large_pages(void* data, std::size_t size) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end <= begin) return;
  // Refused (no huge page support) or not: the buffer works the same.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace torvane::json::detail
