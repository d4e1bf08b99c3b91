#include "server/auth/Credentials.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sodium.h>
#include <stdexcept>

namespace brevant::server {

namespace {

void ensureInit()
{
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw std::runtime_error("libsodium could not be initialised");
}

class Gate
{
public:
    explicit Gate(int n)
        : free_(n)
    { }
    void enter()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return free_ > 0; });
        --free_;
    }
    void leave()
    {
        {
            std::lock_guard lock(m_);
            ++free_;
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int free_;
};

Gate& hashGate()
{
    static Gate g(2);
    return g;
}

struct Held
{
    Held() { hashGate().enter(); }
    ~Held() { hashGate().leave(); }
};

} // namespace

std::string hashPassword(const std::string& password)
{
    ensureInit();
    char out[crypto_pwhash_STRBYTES];
    Held held;
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool verifyPassword(const std::string& hash, const std::string& password)
{
    ensureInit();
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    Held held;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& decoyHash()
{
    static const std::string hash = hashPassword(randomPassword(24));
    return hash;
}

std::string randomGuid()
{
    ensureInit();
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[40];
    std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string randomToken()
{
    ensureInit();
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    char out[33];
    sodium_bin2hex(out, sizeof out, b, sizeof b);
    return out;
}

std::string randomPassword(int length)
{
    ensureInit();
    static constexpr char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < length; ++i)
        out += kChars[randombytes_uniform(sizeof kChars - 1)];
    return out;
}

std::string tokenDigest(const std::string& token)
{
    ensureInit();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace brevant::server
