#pragma once

// Password hashing and random identifiers.

#include <string>

namespace brevant::server {

// Salted Argon2id hash in libsodium's self-describing text form. At most two
// hashes run at once: each takes tens of MiB, and a burst of logins must not
// exhaust memory.
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);
// A hash of no one's password, made like the real ones: checking a password
// against it costs what checking against an account's hash costs.
const std::string& decoyHash();

// A random 128-bit value in the braced upper-case GUID text form
// ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"), from the system's CSPRNG.
std::string randomGuid();

// 32 random lower-case hex digits, for addresses.
std::string randomToken();

// What the database keeps of a session token: its SHA-256 in hex, so that a
// copy of the database does not let anyone act as a signed-in user.
std::string tokenDigest(const std::string& token);

// A readable random password for reminders (letters and digits).
std::string randomPassword(int length = 12);

} // namespace brevant::server
