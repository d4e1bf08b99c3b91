#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace brevant::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("cannot make a test key");
    return key;
}

std::string pemOf(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string pemOf(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension " + value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

bool isIpAddress(const std::string& name)
{
    return name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
}

Certificate newCertificate(const std::string& commonName, EVP_PKEY* key, long from, long until)
{
    static long serial = 1000;
    Certificate certificate(X509_new(), &X509_free);
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), from);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), until);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

struct TestAuthority::Keys
{
    Key key { nullptr, &EVP_PKEY_free };
    Certificate certificate { nullptr, &X509_free };
};

std::pair<std::filesystem::path, std::filesystem::path> KeyAndCertificate::write(
    const std::filesystem::path& folder, const std::string& stem) const
{
    const auto key = folder / (stem + ".key");
    const auto certificate = folder / (stem + ".pem");
    writeFile(key, keyPem);
    writeFile(certificate, certificatePem);
    return { key, certificate };
}

TestAuthority::TestAuthority(const std::string& name)
    : keys_(std::make_unique<Keys>())
{
    keys_->key = newKey();
    keys_->certificate = newCertificate(name, keys_->key.get(), -86400, 365L * 86400);
    X509* self = keys_->certificate.get();
    X509_set_issuer_name(self, X509_get_subject_name(self));
    addExtension(self, self, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(self, self, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(self, self, NID_subject_key_identifier, "hash");
    if (X509_sign(self, keys_->key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the test authority");
    own_ = { pemOf(keys_->key.get()), pemOf(self) };
}

TestAuthority::~TestAuthority() = default;

std::filesystem::path TestAuthority::writeCertificate(const std::filesystem::path& file) const
{
    writeFile(file, own_.certificatePem);
    return file;
}

KeyAndCertificate TestAuthority::issue(
    const std::vector<std::string>& names, long fromSeconds, long untilSeconds) const
{
    Key key = newKey();
    Certificate certificate
        = newCertificate(names.empty() ? "server" : names.front(), key.get(), fromSeconds, untilSeconds);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(keys_->certificate.get()));
    std::string alternatives;
    for (const std::string& name : names)
        alternatives
            += (alternatives.empty() ? "" : ",") + std::string(isIpAddress(name) ? "IP:" : "DNS:") + name;
    if (!alternatives.empty())
        addExtension(certificate.get(), keys_->certificate.get(), NID_subject_alt_name, alternatives);
    addExtension(certificate.get(), keys_->certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), keys_->certificate.get(), NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), keys_->certificate.get(), NID_authority_key_identifier, "keyid:always");
    if (X509_sign(certificate.get(), keys_->key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign a test certificate");
    return { pemOf(key.get()), pemOf(certificate.get()) };
}

} // namespace brevant::test
