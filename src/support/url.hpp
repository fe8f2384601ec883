// URLs as the WHATWG URL Standard parses and serializes them: the form web
// browsers agree on, which differs from RFC 3986 parsers on backslashes,
// credentials, dot segments, IPv4 shorthands and international host names.
//
// The whole basic URL parser runs (special schemes, file and non-special
// schemes), without the state overrides that only the URL setters need. A
// caller that accepts only http and https checks `scheme` after parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace torvane::support {

// A parsed URL record. Every text member holds its final, percent-encoded
// form, so serializing never encodes again. Clearing `username` or
// `password` (to "") or `query` or `fragment` (to nullopt) keeps the record
// valid; other edits must keep those encoded forms.
struct Url {
  std::string scheme;  // ASCII lower case, without the ":"
  std::string username;
  std::string password;
  // Serialized: a domain in ASCII, "1.2.3.4", "[::1]", an opaque host of a
  // non-special scheme, or "" (file URLs, "sc:///x"). nullopt: no authority.
  std::optional<std::string> host;
  // nullopt when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port;
  // The path segments; a URL with an opaque path ("mailto:x") keeps it in
  // `opaque_path` and leaves `path` empty.
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // http, https, ws, wss, ftp and file.
  bool special() const;
  // "/" and the segments joined by "/", or the opaque path.
  std::string pathname() const;
  // The URL serializer: the normalised text of the whole URL.
  std::string href() const;
};

// The answer for every input that is not a valid URL.
inline constexpr std::string_view kInvalidUrl = "Invalid URL";

// Parses an absolute URL. Input is UTF-8; invalid sequences count as U+FFFD.
Result<Url> parse_url(std::string_view input);

// Parses input, which may be relative, against base.
Result<Url> parse_url(std::string_view input, const Url& base);

// The default port of a special scheme (nullopt for file and non-special).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace torvane::support
