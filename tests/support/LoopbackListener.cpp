#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace brevant::test {

LoopbackListener::LoopbackListener(std::function<void(int fd)> handler)
    : handler_(std::move(handler))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listenFd_, 64) != 0
        || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting { listenFd_, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex_);
            fds_.push_back(fd);
            connections_.emplace_back([this, fd] {
                handler_(fd);
                ::shutdown(fd, SHUT_RDWR);
            });
        }
    });
}

LoopbackListener::~LoopbackListener()
{
    stop();
}

void LoopbackListener::stop()
{
    if (stopping_.exchange(true))
        return;
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(connections_);
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int fd : fds_)
        ::close(fd);
    ::close(listenFd_);
}

int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool ReadHead(int fd, std::string& head)
{
    char c = 0;
    while (head.size() < 16384) {
        if (::recv(fd, &c, 1, 0) != 1)
            return false;
        head += c;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
            return true;
    }
    return false;
}

void PumpPlain(int a, int b)
{
    char buffer[16384];
    for (;;) {
        pollfd both[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
        if (::poll(both, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            const int to = i == 0 ? b : a;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t m = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                if (m <= 0)
                    return;
                sent += m;
            }
        }
    }
}

} // namespace brevant::test
