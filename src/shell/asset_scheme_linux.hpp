// The interface's own URL scheme: app://localhost/<key> answers the embedded
// asset of that key, decompressed, with the content security policy as a
// response header. Every other URL of the scheme is "not found". No other
// scheme serves content, so the page can read nothing from disk.
#pragma once

#include <webkit2/webkit2.h>

namespace torvane::shell {

// Registers the scheme as secure and CORS-enabled on `context`.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace torvane::shell
