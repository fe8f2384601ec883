/*
 * Looks up, decodes and types the assets embedded in the executable. find_asset picks an entry by
 * exact key, decompress checks the Brotli stream against the size recorded for it, and
 * content_type maps a key's extension to a MIME type.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <cstdint>

namespace torvane::shell {

// Linear, case-sensitive exact comparison; the first match wins.
const Asset* find_asset(std::span<const Asset> table, std::string_view key) {
  for (const Asset& asset : table) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress(const Asset& asset) {
  // One spare byte lets an over-long stream show itself instead of being cut.
  std::string out(asset.size + 1, '\0');
  // In and out: the buffer's capacity on entry, the bytes produced on return.
  std::size_t written = out.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressed.size(), asset.compressed.data(), &written,
      reinterpret_cast<std::uint8_t*>(out.data()));
  // Example: with size 100 the buffer holds 101 bytes. A stream that decodes to 99 bytes fails the
  // length check, and one that decodes past 101 fails the decoder for lack of space.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size) {
    return fail("embedded asset " + std::string(asset.key) + " is corrupt");
  }
  out.resize(written);
  return out;
}

std::string_view content_type(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},         {".js", "text/javascript"},
      {".css", "text/css"},           {".svg", "image/svg+xml"},
      {".png", "image/png"},          {".json", "application/json"},
      {".woff2", "font/woff2"},       {".ico", "image/x-icon"},
  };
  // The first suffix that matches wins; a key with none of these extensions falls back to
  // octet-stream.
  for (const Type& type : kTypes) {
    if (key.ends_with(type.extension)) return type.mime;
  }
  return "application/octet-stream";
}

}  // namespace torvane::shell
