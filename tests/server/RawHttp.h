#pragma once

// Plain sockets to the service, from a chosen loopback source address
// (127.0.0.1 to 127.255.255.254 all reach the loopback interface, and the
// service counts each as a client address of its own).

#include <string>
#include <sys/types.h>

namespace brevant::server::clientside {

// A connected socket, or -1.
int connectFrom(const std::string& source, int port);

// Sends an HTTP/1.0 request and reads the whole answer (the service closes
// the connection after it); empty when nothing came within timeoutSeconds.
std::string roundTrip(
    const std::string& source, int port, const std::string& target, int timeoutSeconds = 30);

// The status code of a raw answer, 0 for none; its body.
int statusOf(const std::string& answer);
std::string bodyOf(const std::string& answer);

// Resident memory of a process in KiB.
long rssKiB(pid_t pid);

} // namespace brevant::server::clientside
