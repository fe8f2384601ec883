/*
 * Decodes UTF-8 one character at a time under the maximal-subpart rule and builds every other
 * helper on that. decode_at is the only place that judges bytes, and character_start walks back
 * from any byte to the character that holds it. The cuts, trimming, validation and lossy decoding
 * all step by the lengths decode_at reports. Case mapping goes through ICU strings, and
 * contains_lowered avoids that copy for ASCII text.
 */
#include "support/text.hpp"

#include <algorithm>
#include <functional>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <optional>

namespace torvane::support {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range the second byte must lie in after a given lead byte (Unicode
// Table 3-7); the later continuation bytes are always 80..BF. This is what
// rules out overlong forms, surrogates and values above U+10FFFF.
struct LeadRule {
  int length;  // 0: never a lead byte
  unsigned char second_low;
  unsigned char second_high;
};

LeadRule lead_rule(unsigned char lead) {
  // 80..BF are continuation bytes, and C0 and C1 could only start overlong two-byte forms, so none
  // of them leads.
  if (lead < 0xC2) return {0, 0, 0};
  if (lead <= 0xDF) return {2, 0x80, 0xBF};
  // E0 needs a second byte of A0 or above to exclude overlong three-byte forms.
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  // ED stops at 9F, which excludes the surrogates D800..DFFF.
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead <= 0xEF) return {3, 0x80, 0xBF};
  // F0 needs 90 or above to exclude overlong four-byte forms, and F4 stops at 8F to stay at or
  // below U+10FFFF.
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Start of the character that holds byte `position` (< text.size()):
// continuation bytes belong to at most the three bytes before them.
std::size_t character_start(std::string_view text, std::size_t position) {
  for (std::size_t back = 1; back <= 3 && back <= position; ++back) {
    const std::size_t start = position - back;
    if (!is_continuation(static_cast<unsigned char>(text[start]))) {
      // The lead found counts only if its character reaches past position. For E2 41 80 at
      // position 2, the byte before is 41 with length 1, and 1 + 1 > 2 fails, so byte 2 is its own
      // ill-formed unit.
      return start + decode_at(text, start).length > position ? start : position;
    }
  }
  // Reached at position 0, or after three continuation bytes; a stray continuation byte then
  // stands alone.
  return position;
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

}  // namespace

Decoded decode_at(std::string_view text, std::size_t position) {
  const auto lead = static_cast<unsigned char>(text[position]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadRule rule = lead_rule(lead);
  if (rule.length == 0) return {kReplacementCharacter, 1, false};

  // Keeps only the payload bits of the lead: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
  char32_t scalar = lead & (0xFF >> (rule.length + 1));
  std::size_t taken = 1;
  for (; taken < static_cast<std::size_t>(rule.length); ++taken) {
    // A sequence cut off by the end of the text is one unit covering the bytes taken so far.
    if (position + taken >= text.size()) return {kReplacementCharacter, taken, false};
    const auto byte = static_cast<unsigned char>(text[position + taken]);
    const bool fits = taken == 1 ? byte >= rule.second_low && byte <= rule.second_high
                                 : is_continuation(byte);
    // The offending byte is not consumed, so it starts the next unit: E2 41 gives U+FFFD of length
    // 1, then "A".
    if (!fits) return {kReplacementCharacter, taken, false};
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  return {scalar, taken, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t position = 0; position < text.size();) {
    const Decoded decoded = decode_at(text, position);
    if (!decoded.valid) return false;
    position += decoded.length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) {
    const Decoded decoded = decode_at(bytes, position);
    if (decoded.valid) {
      // Valid bytes are copied as they stand rather than re-encoded.
      out.append(bytes.substr(position, decoded.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    position += decoded.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t scalar) {
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacementCharacter;
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    // For U+00E9 this gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

std::string_view prefix_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Cuts at the start of the character holding the first byte past the limit. For "a€" (61 E2 82
  // AC) with a limit of 2, byte 2 belongs to the character at 1, so the result is "a".
  return text.substr(0, character_start(text, max_bytes));
}

std::string_view suffix_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  const std::size_t holder = character_start(text, start);
  // A start inside a character skips that whole character. For "€b" with a limit of 2, start 2
  // lies in the character at 0, so start becomes 3 and the result is "b".
  if (holder != start) start = holder + decode_at(text, holder).length;
  return text.substr(start);
}

std::string_view prefix_scalars(std::string_view text, std::size_t count) {
  std::size_t position = 0;
  // Each ill-formed unit counts as one character.
  for (; count > 0 && position < text.size(); --count) position += decode_at(text, position).length;
  return text.substr(0, position);
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString unicode = to_icu(text);
  // The root locale keeps results independent of the process locale.
  unicode.toLower(icu::Locale::getRoot());
  return from_icu(unicode);
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool contains_lowered(std::string_view haystack, std::string_view lowered_needle) {
  if (lowered_needle.empty()) return true;
  // Full mapping is needed here because lower-casing non-ASCII text can change its byte length.
  if (!is_ascii(haystack)) return to_lower(haystack).find(lowered_needle) != std::string::npos;
  // ASCII lower-cases to ASCII, so a needle that is not ASCII cannot match.
  if (!is_ascii(lowered_needle)) return false;
  // The hash and the equality both fold ASCII case, so they agree and the search ignores case on
  // both sides.
  const std::boyer_moore_horspool_searcher searcher(
      lowered_needle.begin(), lowered_needle.end(),
      [](char c) { return std::hash<char>{}(ascii_lower(c)); },
      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
  return std::search(haystack.begin(), haystack.end(), searcher) != haystack.end();
}

std::string to_upper(std::string_view text) {
  icu::UnicodeString unicode = to_icu(text);
  unicode.toUpper(icu::Locale::getRoot());
  return from_icu(unicode);
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded decoded = decode_at(text, begin);
    // An ill-formed unit is not White_Space, so trimming stops at it.
    if (!decoded.valid || !u_isUWhiteSpace(static_cast<UChar32>(decoded.scalar))) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back by whole characters, so a multibyte space is removed in one go.
    const std::size_t start = character_start(text, end - 1);
    const Decoded decoded = decode_at(text, start);
    if (!decoded.valid || !u_isUWhiteSpace(static_cast<UChar32>(decoded.scalar))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::optional<std::size_t> start;
  const Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    const Decoded c = *it;
    const bool space = c.valid && u_isUWhiteSpace(static_cast<UChar32>(c.scalar)) != 0;
    if (space && start) {
      // The word ends at the byte offset of the White_Space character that follows it.
      words.push_back(text.substr(*start, it.position() - *start));
      start.reset();
    } else if (!space && !start) {
      start = it.position();
    }
  }
  // A final word with no White_Space after it is still kept.
  if (start) words.push_back(text.substr(*start));
  return words;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A final "\n" leaves the text empty, so the loop ends without adding an empty line;
    // "a\r\n\nb" gives "a", "" and "b".
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace torvane::support
