// The companion tool's status probe on the wire: the request this side
// writes and the reply it accepts.
//
// Request: one compact JSON object, keys in a fixed order, no trailing
// newline; the end of the request is the end of the client's writing half.
// Reply: one JSON value, an object with optional "id" and "error" texts
// (other keys ignored, a key given twice refused) or the array [id, error].
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvane::harborwick {

inline constexpr std::string_view kProbeArgument = "torvane-berthwatch-status-probe";

// A reply longer than this is refused.
inline constexpr std::size_t kReplyLimit = 16384;

struct ProbeReply {
  std::optional<std::string> id;
  std::optional<std::string> error;
  bool operator==(const ProbeReply&) const = default;
};

// The request naming this application's executable and working directory
// (both valid UTF-8).
std::string probe_request(std::string_view executable, std::string_view cwd);

// None when the bytes are not one JSON value of the reply's shape.
std::optional<ProbeReply> parse_probe_reply(std::string_view bytes);

// Capture is on when the tool registered the probe (it gave an id), or when
// it refused it only because it keeps failed commands alone.
bool capture_enabled(const ProbeReply& reply);

}  // namespace torvane::harborwick
