#pragma once

// Certificate authorities and server certificates made when a test runs
// (OpenSSL), so that no key or certificate is ever kept in the repository
// and validity dates are always relative to now.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brevant::test {

// A private key and its certificate, both PEM.
struct KeyAndCertificate
{
    std::string keyPem;
    std::string certificatePem;

    // Writes "<stem>.key" and "<stem>.pem" into the folder; returns their paths.
    std::pair<std::filesystem::path, std::filesystem::path> write(
        const std::filesystem::path& folder, const std::string& stem) const;
};

class TestAuthority
{
public:
    // A self-signed authority, valid from a day ago for a year.
    explicit TestAuthority(const std::string& name);
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& certificatePem() const { return own_.certificatePem; }
    // Writes the authority's certificate as a PEM file.
    std::filesystem::path writeCertificate(const std::filesystem::path& file) const;

    // A server certificate signed by this authority for the names (DNS names,
    // or IP addresses written as such), valid from `fromSeconds` to
    // `untilSeconds` relative to now.
    KeyAndCertificate issue(const std::vector<std::string>& names, long fromSeconds = -3600,
        long untilSeconds = 30L * 86400) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    KeyAndCertificate own_;
};

} // namespace brevant::test
