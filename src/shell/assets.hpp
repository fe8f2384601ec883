// The interface's files, stored Brotli-compressed inside the executable.
// The table itself is generated at build time by tools/embed from the
// interface build; this header is its contract.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace torvane::shell {

struct Asset {
  std::string_view key;                      // the path the web view asks for, e.g. "/index.html"
  std::span<const unsigned char> compressed; // Brotli stream
  std::size_t size;                          // decompressed length
};

// The generated table: index.html, favicon.svg, one script, one stylesheet.
std::span<const Asset> embedded_assets();

// The entry whose key is exactly `key`, or nullptr.
const Asset* find_asset(std::span<const Asset> table, std::string_view key);

// The asset's bytes; fails when the stream is corrupt or not of the recorded size.
Result<std::string> decompress(const Asset& asset);

// Content type from the key's extension.
std::string_view content_type(std::string_view key);

}  // namespace torvane::shell
