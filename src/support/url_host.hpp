// Host parsing of URLs: bracketed IPv6 addresses, IPv4 addresses in every
// form browsers accept (0x1.010.1, 16843009), domains through UTS 46, and
// the opaque hosts of non-special schemes. Hosts are kept serialized.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::support::url_detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser. is_opaque is true for non-special schemes. An empty
// input is only valid as an opaque host. nullopt: not a valid host.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

// Domain to ASCII without the strict checks: UTS 46 with bidi and joiner
// checks and nontransitional processing, no hyphen or DNS length checks,
// then refusing an empty result or a forbidden domain code point.
std::optional<std::string> domain_to_ascii(std::string_view domain_utf8);

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input);
// Lower-case hex pieces, the first longest run of two or more zero pieces
// written as "::". No brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace torvane::support::url_detail
