#include "ports/conflict.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace torvane::ports {
namespace {

struct ConflictCase {
  std::string output;
  std::string command;
  std::optional<std::uint16_t> port;
};

TEST(ConflictPort, ReadsTheOutputThenTheCommand) {
  const ConflictCase cases[] = {
      {"Error: listen EADDRINUSE: address already in use :::3000\n", "npm run dev", 3000},
      {"Error: listen EADDRINUSE: address already in use 127.0.0.1:8080", "", 8080},
      // The phrase is found case-insensitively, line endings may be CRLF.
      {"boot\r\nADDRESS ALREADY IN USE: 4000\r\n", "", 4000},
      {"Port is already in use: 5174", "", 5174},
      // No piece with leading digits: the command decides.
      {"OSError: [Errno 48] Address already in use", "python3 -m http.server 8000", 8000},
      {"OSError: [Errno 48] Address already in use", "npm run dev -- --port 5173", 5173},
      {"OSError: [Errno 48] Address already in use", "vite --port=5173", std::nullopt},
      {"OSError: [Errno 48] Address already in use", "serve -p +9000", 9000},
      {"OSError: [Errno 48] Address already in use", "serve -p 9000x", std::nullopt},
      {"OSError: [Errno 48] Address already in use", "serve -P 9000", std::nullopt},
      // Without the phrase the command is not looked at.
      {"listening on :3000", "serve -p 3000", std::nullopt},
      // 0 and numbers beyond 16 bits are passed over in the output ...
      {"address already in use: 0: 70000: 7000", "", 7000},
      {"address already in use: 0", "", std::nullopt},
      // ... but 0 is taken from the command.
      {"address already in use: 0", "serve -p 0", 0},
      // Only lines naming an address, a port or the error code are read.
      {"eaddrinuse\nfailed: 3000\nport: 3001", "", 3001},
      // The first number of a dotted address is not its port.
      {"bind: 127.0.0.1:8080: address already in use", "", 8080},
      {"address already in use: 3000.", "", 3000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(conflict_port(c.output, c.command), c.port) << c.output << " | " << c.command;
  }
}

TEST(ConflictOwner, ListsNothingForAPortWithoutListener) {
  // Port 1 needs privileges to bind and is not served in a test environment.
  std::string owner = conflict_owner(1);
  if (owner == "Port inspection requires lsof on this platform.") GTEST_SKIP() << "lsof missing";
  EXPECT_EQ(owner, "");
}

}  // namespace
}  // namespace torvane::ports
