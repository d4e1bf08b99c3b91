#pragma once

// An HTTP server on 127.0.0.1 and a free port, running in the test process
// for as long as the object lives. Handlers are cpp-httplib's.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace brevant::test {

class LocalServer
{
public:
    LocalServer() = default;
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    ~LocalServer() { stop(); }

    httplib::Server& server() { return server_; }

    // Binds to a free port without serving yet, for routes that need the
    // server's own address.
    int bind()
    {
        if (port_ == 0)
            port_ = server_.bind_to_any_port("127.0.0.1");
        return port_;
    }

    // Binds to a free port, unless bound already, and serves on a thread of
    // its own.
    void start()
    {
        bind();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    std::string url(const std::string& target) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Holds server handlers back until opened (20 s at the most), so that a test
// can stall a server and still let it stop. Declared before the server, it
// outlives the handlers waiting on it.
class Gate
{
public:
    void wait()
    {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A port on 127.0.0.1 that refuses connections: it stays bound, without
// listening, for the object's life, so no other server can take it meanwhile.
class RefusedPort
{
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace brevant::test
