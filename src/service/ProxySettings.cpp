#include "service/ProxySettings.h"

#include "platform/ini/IniFile.h"

#include <charconv>
#include <system_error>
#include <unistd.h>

namespace brevant {

namespace {

bool isWritableFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    return !folder.empty() && std::filesystem::is_directory(folder, error)
        && ::access(folder.c_str(), W_OK) == 0;
}

bool isFile(const std::filesystem::path& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

} // namespace

namespace {

// A whole number that fits an int (blanks around it and a plus sign allowed).
std::optional<int> ParseInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> ParseProxyPort(std::string_view text)
{
    const std::optional<int> port = ParseInteger(text);
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return port;
}

std::string InvalidPortText(std::string_view text)
{
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    if (ParseInteger(text))
        return quoted + " is not a valid port: the port must be from 1 to 65535";
    return quoted + " is not a valid integer value";
}

std::optional<http::ProxySettings> ProxyFromFields(const ProxyFields& fields)
{
    const std::optional<int> port = ParseProxyPort(fields.port);
    if (!port)
        return std::nullopt;
    return http::ProxySettings { fields.server, *port, fields.username, fields.password };
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& programDir,
    const std::string& settingsDir, const std::filesystem::path& userConfigDir)
{
    if (isWritableFolder(programDir))
        return programDir / kSettingsFileName;
    if (!settingsDir.empty())
        return std::filesystem::path(settingsDir) / kSettingsFileName;
    return userConfigDir / kSettingsFileName;
}

std::optional<std::filesystem::path> SettingsFileToRead(const std::filesystem::path& programDir,
    const std::string& settingsDir, const std::filesystem::path& userConfigDir)
{
    const std::filesystem::path chosen = SettingsFilePath(programDir, settingsDir, userConfigDir);
    if (isFile(chosen))
        return chosen;
    if (!programDir.empty() && isFile(programDir / kSettingsFileName))
        return programDir / kSettingsFileName;
    return std::nullopt;
}

void CreateSettingsFolder(const std::filesystem::path& file)
{
    std::error_code error;
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), error)) {
        std::filesystem::create_directories(file.parent_path(), error);
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::replace, error);
    }
}

void SaveProxySettings(const std::filesystem::path& file, const ProxyFields& fields)
{
    CreateSettingsFolder(file);
    IniFile ini(file);
    ini.writeString(kProxySection, "Password", fields.password);
    ini.writeString(kProxySection, "Username", fields.username);
    ini.writeString(kProxySection, "Server", fields.server);
    ini.writeString(kProxySection, "Port", fields.port);
    ini.save();
}

ProxyFields LoadProxySettings(const std::filesystem::path& file)
{
    const IniFile ini(file);
    ProxyFields fields;
    fields.password = ini.readString(kProxySection, "Password");
    fields.port = ini.readString(kProxySection, "Port");
    fields.server = ini.readString(kProxySection, "Server");
    fields.username = ini.readString(kProxySection, "Username");
    return fields;
}

} // namespace brevant
