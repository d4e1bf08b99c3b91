#include "service/ReportServiceSettings.h"

#include "platform/ini/IniFile.h"

namespace brevant {

std::string LoadReportServiceUrl(const std::filesystem::path& file)
{
    return IniFile(file).readString(kReportServiceSection, "URL");
}

} // namespace brevant
