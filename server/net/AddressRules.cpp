#include "server/net/AddressRules.h"

#include <arpa/inet.h>
#include <cctype>
#include <vector>

namespace brevant::server {

namespace {

struct Range4
{
    uint32_t base;
    int bits;
    AddressKind kind;
};

constexpr uint32_t ip4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

// Everything that is not somebody's public host.
constexpr Range4 kRanges4[] = {
    { ip4(0, 0, 0, 0), 8, AddressKind::Unspecified },
    { ip4(10, 0, 0, 0), 8, AddressKind::Private },
    { ip4(100, 64, 0, 0), 10, AddressKind::Private },
    { ip4(127, 0, 0, 0), 8, AddressKind::Loopback },
    { ip4(169, 254, 0, 0), 16, AddressKind::LinkLocal },
    { ip4(172, 16, 0, 0), 12, AddressKind::Private },
    { ip4(192, 0, 0, 0), 24, AddressKind::Reserved },
    { ip4(192, 0, 2, 0), 24, AddressKind::Reserved },
    { ip4(192, 88, 99, 0), 24, AddressKind::Reserved },
    { ip4(192, 168, 0, 0), 16, AddressKind::Private },
    { ip4(198, 18, 0, 0), 15, AddressKind::Reserved },
    { ip4(198, 51, 100, 0), 24, AddressKind::Reserved },
    { ip4(203, 0, 113, 0), 24, AddressKind::Reserved },
    { ip4(224, 0, 0, 0), 4, AddressKind::Multicast },
    { ip4(255, 255, 255, 255), 32, AddressKind::Multicast },
    { ip4(240, 0, 0, 0), 4, AddressKind::Reserved },
};

AddressKind classify4(uint32_t a)
{
    for (const auto& r : kRanges4) {
        uint32_t mask = r.bits == 0 ? 0 : ~uint32_t(0) << (32 - r.bits);
        if ((a & mask) == r.base)
            return r.kind;
    }
    return AddressKind::Public;
}

uint32_t v4At(const std::array<uint8_t, 16>& b, int at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

bool allZero(const std::array<uint8_t, 16>& b, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (b[i])
            return false;
    return true;
}

AddressKind classify6(const std::array<uint8_t, 16>& b)
{
    if (allZero(b, 0, 16))
        return AddressKind::Unspecified;
    if (allZero(b, 0, 15) && b[15] == 1)
        return AddressKind::Loopback;
    if (allZero(b, 0, 10) && b[10] == 0xff && b[11] == 0xff)
        return classify4(v4At(b, 12)); // ::ffff:a.b.c.d
    if (allZero(b, 0, 12))
        return classify4(v4At(b, 12)); // ::a.b.c.d, deprecated but still routed by some stacks
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && allZero(b, 4, 12))
        return classify4(v4At(b, 12)); // NAT64
    if (b[0] == 0x20 && b[1] == 0x02)
        return classify4(v4At(b, 2)); // 6to4
    if ((b[0] & 0xfe) == 0xfc)
        return AddressKind::UniqueLocal;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)
        return AddressKind::LinkLocal;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0)
        return AddressKind::UniqueLocal; // site-local
    if (b[0] == 0xff)
        return AddressKind::Multicast;
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8)
        return AddressKind::Reserved; // documentation
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00)
        return AddressKind::Reserved; // Teredo hides the address it leads to
    // Global unicast is 2000::/3; everything else is unassigned or special.
    if ((b[0] & 0xe0) != 0x20)
        return AddressKind::Reserved;
    return AddressKind::Public;
}

std::string percentDecoded(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One part of an IPv4 address in the spellings browsers accept.
std::optional<uint64_t> ipv4Number(std::string_view p)
{
    if (p.empty())
        return std::nullopt;
    int base = 10;
    if (p.size() >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p.remove_prefix(2);
    } else if (p.size() >= 2 && p[0] == '0') {
        base = 8;
        p.remove_prefix(1);
    }
    uint64_t v = 0;
    for (char c : p) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        if (d >= base)
            return std::nullopt;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xffffffffull)
            return v; // too big for any part; the caller refuses it
    }
    return v;
}

std::optional<IpAddress> parseIpv4(const std::string& host)
{
    std::vector<std::string_view> parts;
    std::string_view rest(host);
    while (true) {
        auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    if (parts.empty() || parts.size() > 4)
        return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4Number(p);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    uint64_t value = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        value += numbers[i] << (8 * (3 - i));
    return IpAddress::v4(static_cast<uint32_t>(value));
}

} // namespace

IpAddress IpAddress::v4(uint32_t hostOrder)
{
    IpAddress a;
    a.bytes[0] = static_cast<uint8_t>(hostOrder >> 24);
    a.bytes[1] = static_cast<uint8_t>(hostOrder >> 16);
    a.bytes[2] = static_cast<uint8_t>(hostOrder >> 8);
    a.bytes[3] = static_cast<uint8_t>(hostOrder);
    return a;
}

uint32_t IpAddress::v4Value() const
{
    return v4At(bytes, 0);
}

std::string IpAddress::text() const
{
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return buf;
}

AddressKind classifyAddress(const IpAddress& address)
{
    return address.v6 ? classify6(address.bytes) : classify4(address.v4Value());
}

const char* describe(AddressKind kind)
{
    switch (kind) {
    case AddressKind::Public:
        return "a public address";
    case AddressKind::Loopback:
        return "this machine";
    case AddressKind::Private:
        return "a private network";
    case AddressKind::LinkLocal:
        return "a link-local address";
    case AddressKind::UniqueLocal:
        return "a local network";
    case AddressKind::Unspecified:
        return "an unspecified address";
    case AddressKind::Multicast:
        return "a multicast or broadcast address";
    case AddressKind::Reserved:
        return "a reserved address";
    }
    return "an unknown address";
}

std::optional<IpAddress> parseHostAddress(std::string_view raw)
{
    std::string host = percentDecoded(raw);
    if (host.empty())
        return std::nullopt;
    if (host.front() == '[') {
        if (host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    }
    if (host.find(':') != std::string::npos) {
        IpAddress a;
        a.v6 = true;
        if (inet_pton(AF_INET6, host.c_str(), a.bytes.data()) != 1)
            return std::nullopt;
        return a;
    }
    return parseIpv4(host);
}

std::optional<std::string> hostOfUrl(std::string_view url)
{
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    auto rest = url.substr(scheme + 3);
    // Browsers end the authority at a backslash too.
    auto end = rest.find_first_of("/?#\\");
    auto authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty())
        return std::nullopt;
    return std::string(host);
}

bool isLocalName(std::string_view raw)
{
    std::string host = percentDecoded(raw);
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    auto endsWith = [&](std::string_view s) {
        return host.size() >= s.size() && host.compare(host.size() - s.size(), s.size(), s) == 0;
    };
    return host == "localhost" || endsWith(".localhost") || host == "localhost.localdomain"
        || host == "ip6-localhost" || host == "ip6-loopback";
}

std::optional<std::string> refusedHost(std::string_view host)
{
    if (isLocalName(host))
        return std::string("it leads to this machine");
    if (auto a = parseHostAddress(host)) {
        auto kind = classifyAddress(*a);
        if (kind != AddressKind::Public)
            return std::string("it leads to ") + describe(kind);
        return std::nullopt;
    }
    if (!host.empty() && host.front() == '[')
        return std::string("its address is not valid");
    return std::nullopt;
}

} // namespace brevant::server
