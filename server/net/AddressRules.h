#pragma once

// Which addresses a page capture may reach. Pure functions over address
// values and host texts; no lookups and no traffic.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::server {

struct IpAddress
{
    bool v6 = false;
    // IPv4: the first four bytes, in network order; IPv6: all sixteen.
    std::array<uint8_t, 16> bytes {};

    static IpAddress v4(uint32_t hostOrder);
    uint32_t v4Value() const; // host order; IPv4 only
    std::string text() const;
    bool operator==(const IpAddress&) const = default;
};

enum class AddressKind {
    Public,
    Loopback,
    Private, // RFC 1918 and the shared carrier range
    LinkLocal, // 169.254.0.0/16, fe80::/10
    UniqueLocal, // fc00::/7 (and the old site-local fec0::/10)
    Unspecified, // 0.0.0.0/8, ::
    Multicast, // and broadcast
    Reserved, // documentation, benchmarking, future use, protocol ranges
};

// IPv4-mapped, IPv4-compatible, NAT64 and 6to4 addresses are judged by the
// IPv4 address inside them.
AddressKind classifyAddress(const IpAddress& address);
const char* describe(AddressKind kind);

// A host as a browser reads it, when it is an address: IPv4 in any spelling
// browsers accept (one to four parts, each decimal, octal with a leading 0,
// or hex with 0x; a trailing dot), IPv6 with or without brackets (a zone is
// refused). Percent escapes are undone first. Nothing for a host name or an
// invalid address.
std::optional<IpAddress> parseHostAddress(std::string_view host);

// The host part of an absolute http(s) address: after the user information,
// without the port, brackets kept for IPv6. Nothing when there is none.
std::optional<std::string> hostOfUrl(std::string_view url);

// Names that always mean this machine, whatever a resolver says.
bool isLocalName(std::string_view host);

// Why a capture may not reach this host, judged without lookups; nothing when
// the host is an allowed address or a name that must be looked up.
std::optional<std::string> refusedHost(std::string_view host);

} // namespace brevant::server
