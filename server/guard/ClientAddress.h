#pragma once

// The address a limit counts against. One holder of an IPv6 address usually
// holds its whole /64, so IPv6 clients are counted by that prefix; an
// IPv4-mapped IPv6 address counts as the IPv4 address it carries.

#include <string>
#include <sys/socket.h>

namespace brevant::server {

// "192.0.2.7", "2001:db8:1:2::/64"; empty for anything but IPv4 and IPv6.
std::string clientKey(const sockaddr* address);

} // namespace brevant::server
