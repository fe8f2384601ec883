// The application's compiled configuration: product identity, the one
// window, the content security policy and the origin the interface is
// served from. Fixed at build time; nothing here changes at run time.
#pragma once

#include <string_view>

#include "app/data_folder.hpp"

namespace torvane::shell {

inline constexpr std::string_view kProductName = "Torvane";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kDescription = "A local developer command center.";
inline constexpr std::string_view kPackageName = "torvane";
using app::kIdentifier;

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Torvane — Local command center.";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 940;
inline constexpr int kWindowMinWidth = 920;
inline constexpr int kWindowMinHeight = 650;
// #101214, opaque: the page's own background, so no flash while it loads.
inline constexpr unsigned char kBackgroundRed = 16;
inline constexpr unsigned char kBackgroundGreen = 18;
inline constexpr unsigned char kBackgroundBlue = 20;

// Sent verbatim with every asset the scheme serves. It names no endpoint we
// do not serve: commands go through the page bridge's message handler and
// assets through app://, and on Linux any *.localhost host is the loopback
// address, where whatever listens would be reached. Forms, base addresses
// and plug-in objects are not used at all.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'none'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "form-action 'none'; base-uri 'none'; object-src 'none'";

// The interface is served by our own scheme from memory; the bridge exists
// only in documents of this origin.
inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kOrigin = "app://localhost";
inline constexpr std::string_view kStartPage = "app://localhost/index.html";

// Whether `uri` belongs to the interface's own origin. Only the exact
// "app://localhost/" prefix counts: user info, ports and other hosts all
// fail it.
inline bool is_own_origin(std::string_view uri) {
  return uri.starts_with("app://localhost/");
}

}  // namespace torvane::shell
