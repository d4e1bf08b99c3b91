#include "TlsFront.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace brevant::test {

namespace {

std::shared_ptr<SSL_CTX> makeContext(const KeyAndCertificate& pair)
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
    BIO* certificateBio
        = BIO_new_mem_buf(pair.certificatePem.data(), static_cast<int>(pair.certificatePem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    BIO_free(certificateBio);
    BIO* keyBio = BIO_new_mem_buf(pair.keyPem.data(), static_cast<int>(pair.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok = certificate && key && SSL_CTX_use_certificate(context.get(), certificate) == 1
        && SSL_CTX_use_PrivateKey(context.get(), key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!ok)
        throw std::runtime_error("the TLS front cannot use its certificate");
    return context;
}

} // namespace

TlsFront::TlsFront(int backendPort, const KeyAndCertificate& certificate)
    : backendPort_(backendPort)
    , context_(makeContext(certificate))
    , listener_(std::make_unique<LoopbackListener>([this](int fd) { serve(fd); }))
{ }

TlsFront::~TlsFront()
{
    listener_->stop();
}

void TlsFront::setCertificate(const KeyAndCertificate& certificate)
{
    auto context = makeContext(certificate);
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::shared_ptr<SSL_CTX> TlsFront::context() const
{
    std::lock_guard lock(mutex_);
    return context_;
}

void TlsFront::serve(int fd)
{
    const std::shared_ptr<SSL_CTX> context = this->context();
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
        ++refused_;
        ERR_clear_error();
        return;
    }
    // A client that checks the host name after the handshake closes here
    // without sending a byte: refused as well.
    char buffer[16384];
    const int first = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (first <= 0) {
        ++refused_;
        ERR_clear_error();
        return;
    }
    const int backend = ConnectLoopback(backendPort_);
    if (backend < 0)
        return;
    ++passed_;
    bool open = ::send(backend, buffer, static_cast<std::size_t>(first), MSG_NOSIGNAL) == first;
    while (open && !listener_->stopping()) {
        pollfd both[2] = { { fd, POLLIN, 0 }, { backend, POLLIN, 0 } };
        if (SSL_pending(ssl.get()) == 0 && ::poll(both, 2, 50) <= 0)
            continue;
        if (SSL_pending(ssl.get()) > 0 || (both[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (int sent = 0; open && sent < n;) {
                const ssize_t m
                    = ::send(backend, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
                open = m > 0;
                sent += m > 0 ? static_cast<int>(m) : 0;
            }
        }
        if (open && (both[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            open = SSL_write(ssl.get(), buffer, static_cast<int>(n)) == n;
        }
    }
    SSL_shutdown(ssl.get());
    ::close(backend);
    ERR_clear_error();
}

} // namespace brevant::test
