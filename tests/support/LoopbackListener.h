#pragma once

// A TCP listener on 127.0.0.1 and a free port that hands each connection to
// a handler on a thread of its own; stopping it ends every connection. The
// base of the test's TLS front and tunnelling proxy.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevant::test {

class LoopbackListener
{
public:
    // The handler owns nothing: the listener closes the socket after it.
    explicit LoopbackListener(std::function<void(int fd)> handler);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    bool stopping() const { return stopping_; }
    // Ends the listener and every connection, and waits for their threads.
    void stop();

private:
    std::function<void(int)> handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<int> fds_;
};

// Connects to 127.0.0.1:port; -1 when that fails.
int ConnectLoopback(int port);

// Reads until the end of an HTTP head ("\r\n\r\n"); false when the
// connection ends first or the head is unreasonably long.
bool ReadHead(int fd, std::string& head);

// Copies bytes both ways between two plain sockets until either side ends
// (stopping the listener ends its side).
void PumpPlain(int a, int b);

} // namespace brevant::test
