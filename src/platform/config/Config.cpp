#include "platform/config/Config.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace brevant {
namespace {

std::string valueOr(const Config::Lookup& lookup, const char* name, std::string fallback)
{
    const char* value = lookup(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    return value;
}

std::string withoutTrailingSlash(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// A whole number in 1..max, else the fallback.
long long wholeNumberOr(const Config::Lookup& lookup, const char* name, long long max, long long fallback)
{
    const char* value = lookup(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    long long number = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return fallback;
        number = number * 10 + (*c - '0');
        if (number > max)
            return fallback;
    }
    return number >= 1 ? number : fallback;
}

int portOr(const Config::Lookup& lookup, const char* name, int fallback)
{
    return static_cast<int>(wholeNumberOr(lookup, name, 65535, fallback));
}

// The first two entries of a comma-separated list; a missing one is empty.
std::array<std::string, 2> twoOf(const std::string& list)
{
    std::array<std::string, 2> two;
    const std::size_t comma = list.find(',');
    two[0] = list.substr(0, comma);
    if (comma != std::string::npos)
        two[1] = list.substr(comma + 1, list.find(',', comma + 1) - comma - 1);
    return two;
}

} // namespace

Config Config::fromLookup(const Lookup& lookup)
{
    Config c;
    c.reportHost = valueOr(lookup, "BREVANT_REPORT_HOST", "localhost");
    c.reportPort = portOr(lookup, "BREVANT_REPORT_PORT", 8080);
    // The report service serves the logos and the help site too, so by default
    // the web server is that service, port included: a tool started with no
    // settings at all finds both at the service it talks to.
    const std::string reportSite
        = "http://" + c.reportHost + (c.reportPort == 80 ? "" : ":" + std::to_string(c.reportPort));
    c.webUrl = withoutTrailingSlash(valueOr(lookup, "BREVANT_WEB_URL", reportSite));
    c.helpUrl = withoutTrailingSlash(valueOr(lookup, "BREVANT_HELP_URL", c.webUrl));
    c.translatorUrl = valueOr(lookup, "BREVANT_TRANSLATOR_URL", "https://translate.google.com/");
    c.dictionaryUrl = valueOr(lookup, "BREVANT_DICTIONARY_URL", "https://www.thefreedictionary.com/");
    c.usptoHost = valueOr(lookup, "BREVANT_USPTO_HOST", "patft.uspto.gov");
    c.usptoAppHost = valueOr(lookup, "BREVANT_USPTO_APP_HOST", "appft.uspto.gov");
    c.espacenetHost = valueOr(lookup, "BREVANT_ESPACENET_HOST", "worldwide.espacenet.com");
    c.wipoHost = valueOr(lookup, "BREVANT_WIPO_HOST", "patentscope.wipo.int");
    c.googleHost = valueOr(lookup, "BREVANT_GOOGLE_HOST", "www.google.com");
    c.usptoImageHosts = twoOf(
        valueOr(lookup, "BREVANT_USPTO_IMAGE_HOSTS", "http://patimg1.uspto.gov,http://patimg2.uspto.gov"));
    c.usptoImagePrefix = valueOr(lookup, "BREVANT_USPTO_IMAGE_PREFIX", "http://patimg");
    c.usptoAppImageHosts = twoOf(
        valueOr(lookup, "BREVANT_USPTO_APP_IMAGE_HOSTS", "http://aiw1.uspto.gov,http://aiw2.uspto.gov"));
    c.settingsDir = valueOr(lookup, "BREVANT_SETTINGS_DIR", "");
    c.pluginPath = valueOr(lookup, "BREVANT_PLUGIN", "");
    c.timing = valueOr(lookup, "BREVANT_TIMING", "0") == "1";
    c.databases = valueOr(lookup, "BREVANT_DATABASES", "");
    c.ppubsHost = valueOr(lookup, "BREVANT_PPUBS_HOST", "ppubs.uspto.gov");
    c.googlePatentsHost = valueOr(lookup, "BREVANT_GOOGLE_PATENTS_HOST", "patents.google.com");
    constexpr long long kDayMs = 24LL * 60 * 60 * 1000;
    c.clientTimeout = std::chrono::milliseconds(
        wholeNumberOr(lookup, "BREVANT_CLIENT_TIMEOUT_MS", kDayMs, kDefaultClientTimeout.count()));
    return c;
}

Config Config::fromEnvironment()
{
    return fromLookup([](const char* name) { return std::getenv(name); });
}

const Config& config()
{
    static const Config instance = Config::fromEnvironment();
    return instance;
}

} // namespace brevant
