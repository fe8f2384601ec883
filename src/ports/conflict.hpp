// Port conflicts: which port a failed command could not bind, and which
// process listens on a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::ports {

// The port named by an "address already in use" failure in `output`, else
// the port given to the command by -p, --port or http.server; none when the
// output reports no such failure. Pure text analysis.
std::optional<std::uint16_t> conflict_port(std::string_view output, std::string_view command);

// lsof's listing of the TCP listeners on `port` ("" when there are none), or
// "Port inspection requires lsof on this platform." when lsof cannot start.
std::string conflict_owner(std::uint16_t port);

}  // namespace torvane::ports
