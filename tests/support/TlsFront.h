#pragma once

// A TLS front on 127.0.0.1 for a plain HTTP server (the stand-in or the
// reference service): it takes TLS connections with the certificate it is
// given and passes the bytes on to 127.0.0.1:backendPort. A connection whose
// handshake fails is closed and never reaches the server.

#include "LoopbackListener.h"
#include "TestCertificates.h"

#include <atomic>
#include <memory>
#include <mutex>

typedef struct ssl_ctx_st SSL_CTX;

namespace brevant::test {

class TlsFront
{
public:
    TlsFront(int backendPort, const KeyAndCertificate& certificate);
    ~TlsFront();

    int port() const { return listener_->port(); }
    // Later connections are served with this certificate.
    void setCertificate(const KeyAndCertificate& certificate);
    // Connections that carried a request on to the server.
    int passed() const { return passed_; }
    // Connections the client gave up before it sent a byte: a failed
    // handshake, or one the client ended at once (its name check failed).
    int refused() const { return refused_; }

private:
    void serve(int fd);
    std::shared_ptr<SSL_CTX> context() const;

    int backendPort_;
    mutable std::mutex mutex_;
    std::shared_ptr<SSL_CTX> context_;
    std::atomic<int> passed_ { 0 };
    std::atomic<int> refused_ { 0 };
    // Last, so that it stops before what its connections use goes.
    std::unique_ptr<LoopbackListener> listener_;
};

} // namespace brevant::test
