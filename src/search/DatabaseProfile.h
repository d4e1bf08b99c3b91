#pragma once

// Which addresses the five databases are searched at: the "classic" search
// pages the tool was made for (the default), or the "current" search
// interfaces the same databases offer today. The profile picks the query
// builder of each database's row and the way a loaded page is read for its
// number and title; everything else about a database is the same in both.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

enum class DatabaseProfile {
    Classic,
    Current,
};

inline constexpr std::array<DatabaseProfile, 2> kDatabaseProfiles { DatabaseProfile::Classic,
    DatabaseProfile::Current };

// "classic" or "current": the name in BREVANT_DATABASES, on the command line
// and in the settings file.
std::string_view profileName(DatabaseProfile profile);

// The profile of a name, letter case and surrounding blanks ignored; nothing
// for any other text.
std::optional<DatabaseProfile> parseDatabaseProfile(std::string_view text);

// The profile a run starts with: the environment's choice when it names a
// profile, else the stored choice when it names one, else classic.
DatabaseProfile startUpProfile(std::string_view environment, std::string_view stored);

} // namespace brevant
