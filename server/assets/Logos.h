#pragma once

#include <map>
#include <string>

namespace brevant::server {

// The four database logos the tool shows while it waits for results, drawn
// once at start-up (needs a QGuiApplication): file name to PNG bytes.
std::map<std::string, std::string> drawLogos();

} // namespace brevant::server
