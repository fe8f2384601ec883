#include "ports/conflict.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/text.hpp"

namespace torvane::ports {

namespace {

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
      // White_Space before the digits is passed over.
      piece = support::trim(piece);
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

}  // namespace

std::optional<std::uint16_t> conflict_port(std::string_view output, std::string_view command) {
  const std::string text = support::to_lower(output);
  if (text.find("eaddrinuse") == std::string::npos &&
      text.find("address already in use") == std::string::npos &&
      text.find("port is already in use") == std::string::npos) {
    return std::nullopt;
  }
  for (std::string_view line : support::split_lines(text)) {
    if (line.find("address") == std::string_view::npos &&
        line.find("port") == std::string_view::npos &&
        line.find("eaddrinuse") == std::string_view::npos) {
      continue;
    }
    if (auto port = port_in_line(line)) return port;
  }

  const auto words = support::split_whitespace(command);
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
  return support::decode_lossy(listed->output);
}

}  // namespace torvane::ports
