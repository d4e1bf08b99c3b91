#include "search/DatabaseProfile.h"

#include <algorithm>

namespace brevant {

std::string_view profileName(DatabaseProfile profile)
{
    return profile == DatabaseProfile::Current ? "current" : "classic";
}

std::optional<DatabaseProfile> parseDatabaseProfile(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    for (const DatabaseProfile profile : kDatabaseProfiles) {
        const std::string_view name = profileName(profile);
        if (std::equal(text.begin(), text.end(), name.begin(), name.end(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            }))
            return profile;
    }
    return std::nullopt;
}

DatabaseProfile startUpProfile(std::string_view environment, std::string_view stored)
{
    if (const auto chosen = parseDatabaseProfile(environment))
        return *chosen;
    return parseDatabaseProfile(stored).value_or(DatabaseProfile::Classic);
}

} // namespace brevant
