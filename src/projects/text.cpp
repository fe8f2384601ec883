#include "projects/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>

namespace torvane::projects {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes taken; an invalid subpart has no code point
  bool valid;
};

// Decodes one character at `at`, or the maximal invalid subpart there
// (Unicode's "substitution of maximal subparts").
Decoded decode_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < need; ++i) {
    const std::size_t position = at + 1 + i;
    if (position >= bytes.size()) return {0, length, false};
    const unsigned char next = byte(position);
    const unsigned char min = i == 0 ? low : 0x80;
    const unsigned char max = i == 0 ? high : 0xBF;
    if (next < min || next > max) return {0, length, false};
    value = (value << 6) | (next & 0x3F);
    ++length;
  }
  return {value, length, true};
}

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decode_at(bytes, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decode_at(bytes, at);
    if (decoded.valid) {
      out.append(bytes.substr(at, decoded.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    at += decoded.length;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
  return left.size() == right.size() && ascii_lower(left) == ascii_lower(right);
}

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return to_utf8(unicode.toLower(icu::Locale::getRoot()));
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const Decoded first = decode_at(text, 0);
  if (!first.valid) return std::string(text);
  std::string_view head = text.substr(0, first.length);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(head.data(), static_cast<int32_t>(head.size())));
  std::string out = to_utf8(unicode.toUpper(icu::Locale::getRoot()));
  out.append(text.substr(first.length));
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last non-space character
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_at(text, at);
    const bool space = decoded.valid && is_white_space(decoded.code_point);
    if (!space) {
      if (!seen) begin = at;
      seen = true;
      end = at + decoded.length;
    }
    at += decoded.length;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::optional<std::size_t> start;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_at(text, at);
    const bool space = decoded.valid && is_white_space(decoded.code_point);
    if (space && start) {
      words.push_back(text.substr(*start, at - *start));
      start.reset();
    } else if (!space && !start) {
      start = at;
    }
    at += decoded.length;
  }
  if (start) words.push_back(text.substr(*start));
  return words;
}

}  // namespace torvane::projects
