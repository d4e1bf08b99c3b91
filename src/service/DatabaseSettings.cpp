#include "service/DatabaseSettings.h"

#include "platform/ini/IniFile.h"

#include <system_error>

namespace brevant {

void SaveDatabaseProfile(const std::filesystem::path& file, DatabaseProfile profile)
{
    std::error_code error;
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), error)) {
        std::filesystem::create_directories(file.parent_path(), error);
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::replace, error);
    }
    IniFile ini(file);
    ini.writeString(kDatabasesSection, "Profile", profileName(profile));
    ini.save();
}

std::string LoadDatabaseProfile(const std::filesystem::path& file)
{
    return IniFile(file).readString(kDatabasesSection, "Profile");
}

} // namespace brevant
