#include "platform/net/ServiceAuthorities.h"

#include "platform/config/Config.h"

#include <QHostAddress>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace brevant {

namespace {

X509* fromDer(const QByteArray& der)
{
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_X509(nullptr, &data, der.size());
}

} // namespace

bool ChainVerifiesAgainst(const QList<QSslCertificate>& chain, const QString& host, const QString& pemFile)
{
    if (chain.isEmpty() || host.isEmpty() || pemFile.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    int authorities = 0;
    if (BIO* file = BIO_new_file(pemFile.toLocal8Bit().constData(), "r")) {
        while (X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
            authorities += X509_STORE_add_cert(store.get(), certificate) == 1;
            X509_free(certificate);
        }
        BIO_free(file);
    }
    ERR_clear_error();
    if (authorities == 0)
        return false;

    std::unique_ptr<X509, decltype(&X509_free)> leaf(fromDer(chain.front().toDer()), &X509_free);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> between(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
    if (!leaf || !between)
        return false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        if (X509* certificate = fromDer(chain[i].toDer()))
            sk_X509_push(between.get(), certificate);
    }
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(
        X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), between.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toLatin1();
    if (QHostAddress(host).isNull())
        X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<std::size_t>(name.size()));
    else
        X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    const bool verified = X509_verify_cert(context.get()) == 1;
    ERR_clear_error();
    return verified;
}

bool ServiceAuthoritiesVouchFor(const QUrl& url, const QList<QSslCertificate>& chain)
{
    const Config& c = config();
    if (c.reportCaFile.empty() || url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    const QStringList hosts = { QString::fromStdString(c.report.host).toLower(),
        QUrl(QString::fromStdString(c.webUrl)).host().toLower(),
        QUrl(QString::fromStdString(c.helpUrl)).host().toLower() };
    return hosts.contains(host) && ChainVerifiesAgainst(chain, host, QString::fromStdString(c.reportCaFile));
}

} // namespace brevant
