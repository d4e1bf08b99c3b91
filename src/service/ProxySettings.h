#pragma once

// The proxy settings of the report-service connection and the small settings
// file that keeps them between runs.

#include "platform/http/HttpClient.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

inline constexpr const char* kSettingsFileName = "OrvandelSettings.ini";
inline constexpr const char* kProxySection = "Proxy Server Settings";

// The four texts of the settings page, as typed or as stored.
struct ProxyFields
{
    std::string password;
    std::string port;
    std::string server;
    std::string username;
    bool operator==(const ProxyFields&) const = default;
};

// The port of a text that is a whole number from 1 to 65535 (blanks around
// it allowed), else nothing.
std::optional<int> ParseProxyPort(std::string_view text);

// The error text for a port that ParseProxyPort refuses: a text that is no
// whole number "'<text>' is not a valid integer value", a number outside
// 1..65535 "'<text>' is not a valid port: the port must be from 1 to 65535".
std::string InvalidPortText(std::string_view text);

// The connection's settings for the given texts, or nothing when the port is
// not acceptable; nothing is half applied.
std::optional<http::ProxySettings> ProxyFromFields(const ProxyFields& fields);

// Where the settings file is written: the host program's folder when it may
// be written, else `settingsDir` when set, else `userConfigDir`.
std::filesystem::path SettingsFilePath(const std::filesystem::path& programDir,
    const std::string& settingsDir, const std::filesystem::path& userConfigDir);

// Creates the settings file's folder, readable by its owner only, when it
// does not exist yet; what fails shows when the file itself is written.
void CreateSettingsFolder(const std::filesystem::path& file);

// Where start-up reads it: the file SettingsFilePath names when it exists,
// else one left in the host program's folder, else nothing.
std::optional<std::filesystem::path> SettingsFileToRead(const std::filesystem::path& programDir,
    const std::string& settingsDir, const std::filesystem::path& userConfigDir);

// Writes Password, Username, Server and Port, in this order, keeping whatever
// else the file holds; creates the file (and its folder) when missing.
// Throws IniWriteError ("Unable to write to <path>").
void SaveProxySettings(const std::filesystem::path& file, const ProxyFields& fields);

// The stored texts; missing keys read as empty.
ProxyFields LoadProxySettings(const std::filesystem::path& file);

} // namespace brevant
