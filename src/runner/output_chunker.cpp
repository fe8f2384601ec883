#include "runner/output_chunker.hpp"

#include <algorithm>
#include <cstring>

#include "support/text.hpp"

namespace torvane::runner {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The byte length of the sequence a lead byte starts, 0 for a byte that
// starts none; and the allowed range of the byte after it.
struct Lead {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

Lead lead_of(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t taken = 1; taken <= 3 && taken <= size; ++taken) {
    const auto byte = static_cast<unsigned char>(bytes[size - taken]);
    if (is_continuation(byte)) continue;
    const Lead lead = lead_of(byte);
    if (lead.length <= taken) return 0;
    for (std::size_t i = 1; i < taken; ++i) {
      const auto next = static_cast<unsigned char>(bytes[size - taken + i]);
      const bool fits = i == 1 ? next >= lead.second_low && next <= lead.second_high
                               : is_continuation(next);
      if (!fits) return 0;
    }
    return taken;
  }
  return 0;
}

std::size_t cut_point(std::string_view pending, const Secrets& secrets) {
  const std::size_t size = pending.size();
  std::size_t cut = size;

  // A tail that begins a secret may continue in the next read.
  for (const std::string& secret : secrets) {
    if (secret.size() < 2) continue;
    for (std::size_t k = std::min(size, secret.size() - 1); k >= 1; --k) {
      if (pending.substr(size - k) == std::string_view(secret).substr(0, k)) {
        cut = std::min(cut, size - k);
        break;
      }
    }
  }

  // Never cut through a complete occurrence; moving the cut back may put it
  // inside another one, so repeat until no occurrence spans it.
  for (bool moved = true; moved;) {
    moved = false;
    for (const std::string& secret : secrets) {
      const std::size_t length = secret.size();
      if (length < 2 || cut == 0) continue;
      std::size_t from = cut >= length - 1 ? cut - (length - 1) : 0;
      for (std::size_t start = pending.find(secret, from); start != std::string_view::npos && start < cut;
           start = pending.find(secret, start + 1)) {
        if (start + length > cut) {
          cut = start;
          moved = true;
          break;
        }
      }
    }
  }

  while (cut > 0 && cut < size && is_continuation(static_cast<unsigned char>(pending[cut]))) --cut;
  cut -= incomplete_tail(pending.substr(0, cut));
  return cut;
}

namespace {

// The length of the leading ASCII run of `bytes`.
std::size_t ascii_prefix(std::string_view bytes) {
  // Most output is ASCII: look at it word by word.
  std::size_t ascii = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (ascii + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + ascii, sizeof word);
    if (word & kHighBits) break;
    ascii += 8;
  }
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  return ascii;
}

// Decodes `text` from `from` on in place; valid text (nearly all) is left as
// it is without a copy.
void decode_in_place(std::string& text, std::size_t from) {
  const std::size_t ascii = from + ascii_prefix(std::string_view(text).substr(from));
  const std::string_view rest = std::string_view(text).substr(ascii);
  if (rest.empty() || support::is_valid_utf8(rest)) return;
  std::string decoded = support::decode_lossy(rest);
  text.replace(ascii, std::string::npos, decoded);
}

}  // namespace

std::string decode_chunk(std::string_view bytes) {
  std::string out(bytes);
  decode_in_place(out, 0);
  return out;
}

std::string mark_stderr_lines(std::string_view text, bool& at_line_start) {
  const auto lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
  std::string marked;
  marked.reserve(text.size() + lines * kStderrPrefix.size());
  while (!text.empty()) {
    if (at_line_start) marked.append(kStderrPrefix);
    const std::size_t end = text.find('\n');
    const std::size_t taken = end == std::string_view::npos ? text.size() : end + 1;
    marked.append(text.substr(0, taken));
    at_line_start = end != std::string_view::npos;
    text.remove_prefix(taken);
  }
  return marked;
}

std::string OutputChunker::make_chunk(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Redacted before decoding, so that a secret that is not valid UTF-8
  // still matches the bytes it was read as; marked after both, so that a
  // marker never splits a secret or lands inside a character.
  append_redacted(text, bytes, secrets_);
  decode_in_place(text, 0);
  if (!is_stderr_) return text;
  return mark_stderr_lines(text, at_line_start_);
}

std::optional<std::string> OutputChunker::feed(std::string_view bytes) {
  // Nothing held back (the usual case): cut the new bytes where they lie and
  // keep only what stays behind.
  const bool held = !pending_.empty();
  if (held) pending_.append(bytes);
  const std::string_view pending = held ? std::string_view(pending_) : bytes;
  const std::size_t cut = cut_point(pending, secrets_);
  if (cut == 0) {
    if (!held) pending_.assign(bytes);
    return std::nullopt;
  }
  std::string chunk = make_chunk(pending.substr(0, cut));
  if (held) pending_.erase(0, cut);
  else pending_.assign(bytes.substr(cut));
  return chunk;
}

std::optional<std::string> OutputChunker::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string chunk = make_chunk(pending_);
  pending_.clear();
  return chunk;
}

}  // namespace torvane::runner
