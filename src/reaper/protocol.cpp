/*
 * Encodes and decodes the messages between the app and the reaper. A launch body is a run of
 * fields, each "<decimal length>:<bytes>", and each list sends its count first as a field of its
 * own. decode_launch reads program, cwd, args and environment in that order. Reports are text
 * lines taken whole from a buffer that grows as data arrives.
 */
#include "reaper/protocol.hpp"

#include <charconv>

namespace torvane::reaper {
namespace {

// For example, "sh" becomes "2:sh". The bytes are copied as they are, so colons, newlines and NUL
// bytes need no escaping.
void put_field(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads one field off the front of `rest`.
std::optional<std::string> take_field(std::string_view& rest) {
  const auto colon = rest.find(':');
  // A missing colon or an empty length, as in ":x", fails.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + colon, size);
  // The length must be all digits and must fit in what follows the colon. With rest "3:ab", 3
  // exceeds 4 - 1 - 1 = 2, so it fails. On failure, rest is left as it was.
  if (error != std::errc() || end != rest.data() + colon || size > rest.size() - colon - 1) {
    return std::nullopt;
  }
  std::string field(rest.substr(colon + 1, size));
  rest.remove_prefix(colon + 1 + size);
  return field;
}

// For example, "2:" "2:" "1:a" "1:b" gives {"a", "b"}. A count that is not all digits, or too few
// fields after it, fails.
std::optional<std::vector<std::string>> take_list(std::string_view& rest) {
  const auto count_text = take_field(rest);
  if (!count_text) return std::nullopt;
  std::size_t count = 0;
  const auto [end, error] =
      std::from_chars(count_text->data(), count_text->data() + count_text->size(), count);
  if (error != std::errc() || end != count_text->data() + count_text->size()) return std::nullopt;
  std::vector<std::string> list;
  for (std::size_t i = 0; i < count; ++i) {
    auto field = take_field(rest);
    if (!field) return std::nullopt;
    list.push_back(std::move(*field));
  }
  return list;
}

void put_list(std::string& out, const std::vector<std::string>& list) {
  put_field(out, std::to_string(list.size()));
  for (const std::string& entry : list) put_field(out, entry);
}

}  // namespace

std::string encode_launch(const Launch& launch) {
  std::string body;
  put_field(body, launch.program);
  put_field(body, launch.cwd);
  put_list(body, launch.args);
  put_list(body, launch.environment);
  return std::to_string(body.size()) + "\n" + body;
}

std::optional<Launch> decode_launch(std::string_view body) {
  Launch launch;
  auto program = take_field(body);
  // Each field is read only if the one before it succeeded, so the first failure carries through
  // to the check below.
  auto cwd = program ? take_field(body) : std::nullopt;
  auto args = cwd ? take_list(body) : std::nullopt;
  auto environment = args ? take_list(body) : std::nullopt;
  // Bytes left over after the environment mean the body is malformed.
  if (!environment || !body.empty()) return std::nullopt;
  launch.program = std::move(*program);
  launch.cwd = std::move(*cwd);
  launch.args = std::move(*args);
  launch.environment = std::move(*environment);
  return launch;
}

std::string encode_report(Report report) {
  // For example, {kExited, 256} becomes "X256\n".
  return std::string(1, report.kind) + std::to_string(report.value) + "\n";
}

std::vector<Report> take_reports(std::string& pending) {
  std::vector<Report> reports;
  std::size_t start = 0;
  // start moves past each newline found, so on exit it marks the first byte not yet in a whole
  // line.
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line = std::string_view(pending).substr(start, end - start);
    // A line needs at least a letter and one digit; shorter ones are skipped.
    if (line.size() < 2) continue;
    Report report{line[0], 0};
    const auto [at, error] = std::from_chars(line.data() + 1, line.data() + line.size(), report.value);
    // The number must run to the end of the line, so "Xnope" or "X1a" is skipped.
    if (error != std::errc() || at != line.data() + line.size()) continue;
    if (report.kind == kStarted || report.kind == kFailed || report.kind == kExited ||
        report.kind == kEmpty) {
      reports.push_back(report);
    }
  }
  // Only whole lines are removed. A trailing partial line such as "Z" stays for the next call.
  pending.erase(0, start);
  return reports;
}

}  // namespace torvane::reaper
