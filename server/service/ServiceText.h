/*
 * Fixed user-facing messages and string helpers shared by the service code; the helpers keep no
 * state and return new strings.
 */
#pragma once

// Text helpers the service's action files share.

#include <cctype>
#include <string>

namespace brevant::server::detail {

inline const char* const kSessionExpired
    = "Your session has expired or you are not logged in. Please log in again.";
inline const char* const kUpToDate = "Your reports, searches and pending pages are up to date.";
inline const char* const kOutboxNote
    = " (This service does not send mail: your mail was written to the outbox.)";

// Strips spaces, tabs, CR and LF at the two ends only, so " a b\n" gives "a b"; an empty or
// all-whitespace string gives "".
inline std::string trimmed(const std::string& s)
{
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

inline std::string inQuotes(const std::string& s)
{
    return "\"" + s + "\"";
}

inline std::string lowered(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace brevant::server::detail
