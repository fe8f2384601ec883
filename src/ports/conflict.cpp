#include "ports/conflict.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <vector>

#include "support/capture.hpp"

namespace torvane::ports {

namespace {

std::string lower(std::string_view text) {
  std::string result;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(result);
  return result;
}

std::string_view trim_start(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  return text.substr(static_cast<size_t>(start));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint16_t> read_port(std::string_view digits) {
  std::uint16_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// The port of one examined output line: the leading digits of the first
// colon-separated piece (after the first) that reads as a non-zero port.
std::optional<std::uint16_t> port_in_line(std::string_view line) {
  std::string_view rest = line;
  bool first = true;
  while (true) {
    auto colon = rest.find(':');
    std::string_view piece = rest.substr(0, colon);
    if (!first) {
      piece = trim_start(piece);
      size_t count = 0;
      while (count < piece.size() && is_digit(piece[count])) ++count;
      // Digits that open a dotted address ("127.0.0.1:8080") are the
      // address, not the port; the port is the piece after it.
      bool address = count + 1 < piece.size() && piece[count] == '.' && is_digit(piece[count + 1]);
      if (!address) {
        if (auto port = read_port(piece.substr(0, count)); port && *port != 0) return port;
      }
    }
    first = false;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// An unsigned decimal with an optional leading "+".
std::optional<std::uint16_t> read_flag_value(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  return read_port(word);
}

// The runs of text between White_Space characters.
std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t position = 0;
  int32_t start = -1;
  while (position < length) {
    int32_t next = position;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      words.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(position - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = position;
    }
    position = next;
  }
  if (start >= 0) words.push_back(text.substr(static_cast<size_t>(start)));
  return words;
}

}  // namespace

std::optional<std::uint16_t> conflict_port(std::string_view output, std::string_view command) {
  const std::string text = lower(output);
  std::string_view view = text;
  if (view.find("eaddrinuse") == std::string_view::npos &&
      view.find("address already in use") == std::string_view::npos &&
      view.find("port is already in use") == std::string_view::npos) {
    return std::nullopt;
  }
  while (!view.empty()) {
    auto end = view.find('\n');
    std::string_view line = view.substr(0, end);
    view = end == std::string_view::npos ? std::string_view() : view.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("address") == std::string_view::npos &&
        line.find("port") == std::string_view::npos &&
        line.find("eaddrinuse") == std::string_view::npos) {
      continue;
    }
    if (auto port = port_in_line(line)) return port;
  }

  const auto words = split_whitespace(command);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "-p" || words[i] == "--port" || words[i] == "http.server") {
      if (auto port = read_flag_value(words[i + 1])) return port;
    }
  }
  return std::nullopt;
}

std::string conflict_owner(std::uint16_t port) {
  auto listed =
      support::capture("lsof", {"-nP", fmt::format("-iTCP:{}", port), "-sTCP:LISTEN"});
  if (!listed) return "Port inspection requires lsof on this platform.";
  std::string text;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(listed->output.data(), static_cast<int32_t>(listed->output.size())))
      .toUTF8String(text);
  return text;
}

}  // namespace torvane::ports
