/*
 * Steps a page zoom level through the fixed browser levels and writes or reads the one-member
 * settings text that holds it. Every entry point passes its level through clamp_zoom first, so NaN
 * becomes 1 and an out-of-range value becomes the nearest bound, both before stepping and after
 * parsing.
 */
#include "shell/page_zoom.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace torvane::shell {
namespace {

// The steps browsers offer between half and three times the size.
constexpr std::array<double, 13> kSteps = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels this close count as one: a saved level reads back within it.
constexpr double kSameLevel = 0.005;

}  // namespace

double clamp_zoom(double level) {
  if (std::isnan(level)) return 1.0;
  if (level < kMinimumZoom) return kMinimumZoom;
  if (level > kMaximumZoom) return kMaximumZoom;
  return level;
}

double zoom_in(double level) {
  level = clamp_zoom(level);
  for (double step : kSteps) {
    // kSameLevel makes a level just off a step count as that step, so 1.2501 steps in past 1.25 to
    // 1.5.
    if (step > level + kSameLevel) return step;
  }
  // Only reached from 2.995 up, where no step lies beyond.
  return kMaximumZoom;
}

double zoom_out(double level) {
  level = clamp_zoom(level);
  for (auto step = kSteps.rbegin(); step != kSteps.rend(); ++step) {
    // Walking from the top down finds the highest step below, so 1.2501 steps out to 1.1.
    if (*step < level - kSameLevel) return *step;
  }
  return kMinimumZoom;
}

std::string zoom_setting_text(double level) {
  json::Writer writer;
  writer.begin_object();
  writer.key("zoom");
  writer.f64(clamp_zoom(level));
  writer.end_object();
  return writer.take() + "\n";
}

std::optional<double> parse_zoom_setting(std::string_view text) {
  json::Reader reader(text);
  if (reader.peek() != json::Reader::Token::kObject || !reader.begin_object()) return std::nullopt;
  std::optional<double> level;
  std::string_view key;
  for (bool first = true;; first = false) {
    Result<bool> more = reader.next_key(first, key);
    if (!more) return std::nullopt;
    if (!*more) break;
    // A later "zoom" member replaces an earlier one, and a "zoom" that is not a number is skipped
    // like any other member.
    if (key == "zoom" && reader.peek() == json::Reader::Token::kNumber) {
      Result<std::string_view> number = reader.read_number();
      if (!number) return std::nullopt;
      double value = 0;
      const auto parsed = std::from_chars(number->data(), number->data() + number->size(), value);
      // 1e999 sets ec, so it gives no level rather than the upper bound.
      if (parsed.ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
      level = clamp_zoom(value);
    } else if (!reader.skip()) {
      return std::nullopt;
    }
  }
  if (reader.peek() != json::Reader::Token::kEnd) return std::nullopt;
  return level;
}

}  // namespace torvane::shell
