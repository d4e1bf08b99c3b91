// Any bytes as a settings file: reading, writing a key and reading the
// written text again must neither crash nor lose the written value.
#include "platform/ini/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    brevant::IniFile ini = brevant::IniFile::fromBytes(bytes);
    (void)ini.readString("Proxy Server Settings", "Password");
    (void)ini.readString("Proxy Server Settings", "Port");

    // The first line of the input doubles as a value to store.
    const std::string value = bytes.substr(0, bytes.find('\n'));
    ini.writeRaw("Proxy Server Settings", "Password", value);
    const brevant::IniFile again = brevant::IniFile::fromBytes(ini.bytes());
    std::string expected = value;
    for (char& c : expected) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    if (again.readRaw("Proxy Server Settings", "Password", "<missing>") != expected)
        std::abort();
    return 0;
}
