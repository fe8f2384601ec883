// Byte scanning shared by the reader and the writer (internal to the JSON
// module). Both walk string contents in bulk and stop only at the bytes that
// need attention: the quotation mark, the backslash, controls below 0x20 and
// the first byte of every non-ASCII sequence.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvane::json::detail {

// True for the bytes a string scan must stop at.
inline bool is_string_special(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// The first special byte in [p, end), or end.
inline const char* find_string_special(const char* p, const char* end) {
  // Where special bytes are dense (escape-heavy or non-ASCII text) the next
  // one is usually close: look at a few bytes before starting block scans.
  for (int i = 0; i < 4 && p < end; ++i, ++p) {
    if (is_string_special(static_cast<unsigned char>(*p))) return p;
  }
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Signed comparison: below 0x20 holds for controls and for every byte
  // >= 0x80, which reads as negative.
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i ma = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(a, backslash)),
                              _mm_cmplt_epi8(a, space));
    __m128i mb = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash)),
                              _mm_cmplt_epi8(b, space));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(ma)) |
                    (static_cast<unsigned>(_mm_movemask_epi8(mb)) << 16);
    if (bits != 0) return p + std::countr_zero(bits);
    p += 32;
  }
  while (end - p >= 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i ma = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(a, backslash)),
                              _mm_cmplt_epi8(a, space));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(ma));
    if (bits != 0) return p + std::countr_zero(bits);
    p += 16;
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      auto zero = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
      // Borrows only spread upwards, so the lowest flagged byte is exact.
      std::uint64_t hits = zero(w ^ (kOnes * '"')) | zero(w ^ (kOnes * '\\')) |
                           ((w - kOnes * 0x20) & ~w & kHigh) | (w & kHigh);
      if (hits != 0) return p + std::countr_zero(hits) / 8;
      p += 8;
    }
  }
#endif
  while (p < end && !is_string_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// One step of UTF-8 decoding at a byte >= 0x80. A valid sequence gives its
// length; an invalid one gives the length of its maximal invalid subpart (the
// longest prefix that could start a valid sequence, at least one byte), which
// becomes one U+FFFD.
struct Utf8Step {
  std::size_t length;
  bool valid;
};

inline Utf8Step utf8_step(const char* at, const char* end) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
  unsigned char lead = byte(0);
  if (lead < 0xC2 || lead > 0xF4) return {1, false};
  std::size_t continuation = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;  // no surrogates
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  std::size_t available = static_cast<std::size_t>(end - at);
  if (available < 2 || byte(1) < low || byte(1) > high) return {1, false};
  for (std::size_t i = 2; i <= continuation; ++i) {
    if (i >= available || (byte(i) & 0xC0) != 0x80) return {i, false};
  }
  return {continuation + 1, true};
}

}  // namespace torvane::json::detail
