// The page's zoom levels as a browser steps them, and the small settings
// file that keeps the chosen level across starts. No toolkit here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvane::shell {

inline constexpr double kMinimumZoom = 0.5;
inline constexpr double kMaximumZoom = 3.0;

// The level within [kMinimumZoom, kMaximumZoom]; not a number reads as 1.
double clamp_zoom(double level);

// The next step up or down from `level`, which need not be a step itself (a
// desktop's text scaling of 1.15, say); the bounds stay where they are.
double zoom_in(double level);
double zoom_out(double level);

// The settings file's text: {"zoom":LEVEL}.
std::string zoom_setting_text(double level);
// The saved level, clamped; nullopt when the text holds none that can be
// read (another program's file, a cut-off write, a level that is not a number).
std::optional<double> parse_zoom_setting(std::string_view text);

}  // namespace torvane::shell
