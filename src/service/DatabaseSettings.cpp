#include "service/DatabaseSettings.h"

#include "platform/ini/IniFile.h"
#include "service/ProxySettings.h"

namespace brevant {

void SaveDatabaseProfile(const std::filesystem::path& file, DatabaseProfile profile)
{
    CreateSettingsFolder(file);
    IniFile ini(file);
    ini.writeString(kDatabasesSection, "Profile", profileName(profile));
    ini.save();
}

std::string LoadDatabaseProfile(const std::filesystem::path& file)
{
    return IniFile(file).readString(kDatabasesSection, "Profile");
}

} // namespace brevant
