// The program's entry point.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace {

// Until the command dispatcher lands, every command is unknown.
class NoCommands final : public torvane::shell::CommandHost {
 public:
  torvane::shell::Route route(std::string_view) const override {
    return torvane::shell::Route::kUnhandled;
  }
  torvane::Result<std::string> invoke(std::string_view command, std::string_view) override {
    return torvane::fail("Command " + std::string(command) + " not found");
  }
};

}  // namespace

int main() {
  torvane::Result<void> ran = torvane::shell::run(std::make_shared<NoCommands>(), {});
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
