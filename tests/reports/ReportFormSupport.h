#pragma once

// Answers of the report service for the form's report handlers, which talk to
// a stand-in service in the test process.

#include "FormTestSupport.h"
#include "StandInService.h"

#include <string>

namespace brevant::test {

inline std::string Element(const char* name, const std::string& value)
{
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

// An answer with code, message and, when given, the report's address.
inline std::string ReportAnswer(
    int statuscd, const std::string& message, const std::string& downloadPath = {})
{
    return "<klevresponse>" + Element("statuscd", std::to_string(statuscd)) + Element("message", message)
        + (downloadPath.empty() ? std::string() : Element("ReportDownloadPath", downloadPath))
        + "</klevresponse>";
}

} // namespace brevant::test
