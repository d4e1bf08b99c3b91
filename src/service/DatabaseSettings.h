#pragma once

// The database profile chosen on the Settings tab, kept in the settings file
// (service/ProxySettings.h) in a section of its own; the file's other
// sections stay as they are.

#include "search/DatabaseProfile.h"

#include <filesystem>
#include <string>

namespace brevant {

inline constexpr const char* kDatabasesSection = "Databases";

// Writes Profile=<name>, keeping whatever else the file holds; creates the
// file (and its folder) when missing. Throws IniWriteError.
void SaveDatabaseProfile(const std::filesystem::path& file, DatabaseProfile profile);

// The stored text, as stored (empty when missing); startUpProfile judges it.
std::string LoadDatabaseProfile(const std::filesystem::path& file);

} // namespace brevant
