// A hint for the writer's output when it is reserved in tens of megabytes
// (a snapshot reply): the system may back it with large pages, so filling it
// takes a few page faults instead of thousands. One implementation per
// platform (large_buffer_linux.cpp here); a hint only, never an error.
#pragma once

#include <cstddef>

namespace torvane::json::detail {

// Buffers at least this large are worth the hint.
inline constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;

// Asks for large pages over the whole large pages inside [data, data+size).
void prefer_large_pages(void* data, std::size_t size);

}  // namespace torvane::json::detail
