#include "runner/push_range.hpp"

#include <algorithm>
#include <cstring>

namespace torvane::runner {
namespace {

// Where the last `lines` lines of text[offset..] start: just after its
// lines-th line feed from the end; `offset` when it holds fewer.
std::size_t last_lines(std::string_view text, std::size_t offset, std::size_t lines) {
  std::size_t end = text.size();
  for (std::size_t found = 0; end > offset;) {
    const void* at = ::memrchr(text.data() + offset, '\n', end - offset);
    if (at == nullptr) return offset;
    end = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    if (++found == lines) return end + 1;
  }
  return offset;
}

}  // namespace

PushRange push_range(std::string_view text, std::uint64_t end, std::uint64_t pushed_to, PushShape shape) {
  const std::uint64_t start = end - text.size();
  PushRange range;
  if (shape != PushShape::kWholeTail) range.offset = static_cast<std::size_t>(std::max(pushed_to, start) - start);
  if (shape == PushShape::kNewestLines) {
    const std::size_t cut = last_lines(text, range.offset, kPushLines);
    range.skipped = cut > range.offset;
    range.offset = cut;
  }
  range.from = start + range.offset;
  range.lines_before =
      static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(range.offset), '\n'));
  return range;
}

}  // namespace torvane::runner
