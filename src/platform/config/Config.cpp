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

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

int defaultPort(std::string_view scheme)
{
    return scheme == "https" ? 443 : 80;
}

std::string bracketed(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Scheme, host and port of an absolute address, or false.
bool splitOrigin(
    std::string_view url, std::string& scheme, std::string& host, int& port, std::string_view& rest)
{
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return false;
    scheme = lowered(url.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return false;
    std::string_view authority = url.substr(colon + 3);
    const std::size_t end = authority.find_first_of("/?#");
    rest = end == std::string_view::npos ? std::string_view() : authority.substr(end);
    authority = authority.substr(0, end);
    if (authority.find('@') != std::string_view::npos)
        return false;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return false;
        portText = after.empty() ? after : after.substr(1);
        if (!after.empty() && portText.empty())
            return false;
    } else {
        const std::size_t portColon = authority.find(':');
        host = std::string(authority.substr(0, portColon));
        if (portColon != std::string_view::npos) {
            portText = authority.substr(portColon + 1);
            if (portText.empty())
                return false;
        }
    }
    if (host.empty())
        return false;
    host = lowered(host);
    port = defaultPort(scheme);
    if (!portText.empty()) {
        long number = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + (c - '0');
            if (number > 65535)
                return false;
        }
        if (number < 1)
            return false;
        port = static_cast<int>(number);
    }
    return true;
}

} // namespace

std::string ServiceOrigin::base() const
{
    return scheme + "://" + bracketed(host) + ":" + std::to_string(port);
}

std::string ServiceOrigin::site() const
{
    return scheme + "://" + bracketed(host) + (port == defaultPort(scheme) ? "" : ":" + std::to_string(port));
}

ServiceOrigin ParseServiceOrigin(std::string_view text, std::string_view source)
{
    ServiceOrigin origin;
    std::string_view rest;
    if (!splitOrigin(text, origin.scheme, origin.host, origin.port, rest) || (!rest.empty() && rest != "/")) {
        origin = ServiceOrigin();
        origin.problem = "The report service address \"" + std::string(text) + "\" (" + std::string(source)
            + ") is not an address of the form https://host or https://host:port; nothing was sent.";
    }
    return origin;
}

bool IsOnOrigin(std::string_view url, const ServiceOrigin& origin)
{
    std::string scheme, host;
    int port = 0;
    std::string_view rest;
    return splitOrigin(url, scheme, host, port, rest) && scheme == origin.scheme
        && host == lowered(origin.host) && port == origin.port;
}

Config Config::fromLookup(const Lookup& lookup, std::string_view storedReportUrl)
{
    Config c;
    const std::string reportUrl = valueOr(lookup, "BREVANT_REPORT_URL", "");
    if (!reportUrl.empty()) {
        c.report = ParseServiceOrigin(reportUrl, "BREVANT_REPORT_URL");
    } else if (!storedReportUrl.empty()) {
        c.report
            = ParseServiceOrigin(storedReportUrl, "URL in the [ReportService] section of the settings file");
    } else {
        c.report.host = valueOr(lookup, "BREVANT_REPORT_HOST", "localhost");
        c.report.port = portOr(lookup, "BREVANT_REPORT_PORT", 8080);
    }
    c.reportHost = c.report.host;
    c.reportPort = c.report.port;
    c.reportCaFile = valueOr(lookup, "BREVANT_REPORT_CA", "");
    // The report service serves the logos and the help site too, so by default
    // the web server is that service, scheme and port included: a tool started
    // with no settings at all finds both at the service it talks to, over
    // the same kind of connection.
    c.webUrl = withoutTrailingSlash(valueOr(lookup, "BREVANT_WEB_URL", c.report.site()));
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

Config Config::fromEnvironment(std::string_view storedReportUrl)
{
    return fromLookup([](const char* name) { return std::getenv(name); }, storedReportUrl);
}

namespace {

Config& processConfig()
{
    static Config instance = Config::fromEnvironment();
    return instance;
}

} // namespace

const Config& config()
{
    return processConfig();
}

void UseStoredReportUrl(std::string_view storedReportUrl)
{
    processConfig() = Config::fromEnvironment(storedReportUrl);
}

} // namespace brevant
