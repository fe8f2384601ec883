#include "shell/page_zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace torvane::shell {
namespace {

TEST(PageZoom, StepsUpAndDownThroughTheBrowsersLevelsWithinTheBounds) {
  struct Case {
    double from, in, out;
  };
  const std::vector<Case> cases = {
      {1.0, 1.1, 0.9},    {1.1, 1.25, 1.0},  {0.9, 1.0, 0.8},  {2.5, 3.0, 2.0},
      {3.0, 3.0, 2.5},    {0.5, 0.67, 0.5},  {0.67, 0.75, 0.5},
      // A desktop's scaling between two steps goes to the step beyond it.
      {1.15, 1.25, 1.1},  {1.3, 1.5, 1.25},
      // A level read back a little off a step is that step.
      {1.2501, 1.5, 1.1},
      // Out of bounds: as the nearest bound.
      {4.0, 3.0, 2.5},    {0.1, 0.67, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in);
    EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out);
  }
  EXPECT_DOUBLE_EQ(clamp_zoom(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

TEST(PageZoom, TheSettingsFileReadsBackTheLevelItWasWrittenWith) {
  for (double level : {0.5, 0.67, 1.0, 1.25, 1.15, 3.0}) {
    const std::string text = zoom_setting_text(level);
    EXPECT_EQ(parse_zoom_setting(text), level) << text;
  }
  EXPECT_EQ(zoom_setting_text(1.25), "{\"zoom\":1.25}\n");
}

TEST(PageZoom, ASettingsFileThatCannotBeReadGivesNoLevel) {
  struct Case {
    std::string text;
    std::optional<double> level;
  };
  const std::vector<Case> cases = {
      {"{\"zoom\":1.5}", 1.5},
      {" {\"other\":[1,{\"zoom\":9}],\"zoom\":2} ", 2.0},  // other members are passed over
      {"{\"zoom\":9}", 3.0},                               // clamped
      {"{\"zoom\":0.01}", 0.5},
      {"{}", std::nullopt},
      {"", std::nullopt},
      {"{\"zoom\":1.5", std::nullopt},  // cut off
      {"{\"zoom\":\"1.5\"}", std::nullopt},
      {"{\"zoom\":1e999}", std::nullopt},
      {"[1.5]", std::nullopt},
      {"{\"zoom\":1.5} x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_zoom_setting(c.text), c.level) << c.text;
}

}  // namespace
}  // namespace torvane::shell
