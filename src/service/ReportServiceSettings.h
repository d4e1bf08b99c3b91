#pragma once

// The report service's address kept in the settings file
// (service/ProxySettings.h), in a section of its own, so that an installed
// tool can be pointed at an organisation's service without environment
// variables. The tool only reads it; whoever installs the tool writes it.

#include <filesystem>
#include <string>

namespace brevant {

inline constexpr const char* kReportServiceSection = "ReportService";

// The stored address (URL=), as stored; empty when missing.
std::string LoadReportServiceUrl(const std::filesystem::path& file);

} // namespace brevant
