#pragma once

// Where the tool finds the services it talks to. Every address the tool uses
// that is not fixed by the protocol comes from here, read once from the
// environment, so that tests and local set-ups can point the tool at their
// own servers.

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace brevant {

// Where the report service answers: scheme, host and port. Plain HTTP on one
// machine is the default; an organisation's service is reached over HTTPS.
struct ServiceOrigin
{
    std::string scheme = "http"; // "http" or "https"
    std::string host = "localhost"; // an IPv6 address without brackets
    int port = 8080;
    // Not empty when the address the tool was given cannot be used; then
    // every call fails with this text rather than going anywhere else.
    std::string problem;

    bool secure() const { return scheme == "https"; }
    // "scheme://host:port", the port always written.
    std::string base() const;
    // "scheme://host", with the port only when it is not the scheme's own.
    std::string site() const;
};

// Reads "http://host[:port]" or "https://host[:port]" (one trailing slash
// allowed, the scheme in any letter case); anything else, a path, a user
// name or a port outside 1..65535 included, gives an origin with a problem
// that names `source`, the place the text came from.
ServiceOrigin ParseServiceOrigin(std::string_view text, std::string_view source);

// Whether an absolute http(s) address is on the origin: same scheme, host
// (letter case aside) and port (a missing port is the scheme's own).
bool IsOnOrigin(std::string_view url, const ServiceOrigin& origin);

struct Config
{
    // The report service: BREVANT_REPORT_URL when set, else the settings
    // file's address, else http:// with BREVANT_REPORT_HOST and
    // BREVANT_REPORT_PORT. reportHost and reportPort are the origin's.
    ServiceOrigin report;
    std::string reportHost; // BREVANT_REPORT_HOST
    int reportPort = 8080; // BREVANT_REPORT_PORT
    // A PEM file of authorities trusted besides the system's for the
    // service (BREVANT_REPORT_CA); empty: the system's only.
    std::string reportCaFile;
    std::string webUrl; // BREVANT_WEB_URL, no trailing slash
    std::string helpUrl; // BREVANT_HELP_URL, no trailing slash
    std::string translatorUrl; // BREVANT_TRANSLATOR_URL
    std::string dictionaryUrl; // BREVANT_DICTIONARY_URL
    std::string usptoHost; // BREVANT_USPTO_HOST, host[:port]
    std::string usptoAppHost; // BREVANT_USPTO_APP_HOST
    std::string espacenetHost; // BREVANT_ESPACENET_HOST
    std::string wipoHost; // BREVANT_WIPO_HOST
    std::string googleHost; // BREVANT_GOOGLE_HOST
    // Addresses that mark a link to a patent's image pages: the two numbered
    // image hosts of granted patents and the prefix they share, and the two
    // of applications (BREVANT_USPTO_IMAGE_HOSTS, BREVANT_USPTO_IMAGE_PREFIX,
    // BREVANT_USPTO_APP_IMAGE_HOSTS; the hosts comma-separated).
    std::array<std::string, 2> usptoImageHosts;
    std::string usptoImagePrefix;
    std::array<std::string, 2> usptoAppImageHosts;
    std::string settingsDir; // BREVANT_SETTINGS_DIR, empty: the user's config folder
    std::string pluginPath; // BREVANT_PLUGIN, empty: NPBrevant.so beside the host program
    bool timing = false; // BREVANT_TIMING=1: the host reports how long the form takes to show
    // The database profile a run starts with (BREVANT_DATABASES, "classic" or
    // "current"; empty: the stored choice), and the hosts that only the
    // current profile searches: Patent Public Search for both USPTO databases
    // (BREVANT_PPUBS_HOST) and Google Patents (BREVANT_GOOGLE_PATENTS_HOST).
    std::string databases;
    std::string ppubsHost;
    std::string googlePatentsHost;
    // How long a call to the report service (and a report download) may wait
    // for a connection or stall without a byte (BREVANT_CLIENT_TIMEOUT_MS, a
    // whole number of milliseconds from 1 to a day; anything else keeps the
    // default). Tests shorten it to meet a service that never answers.
    static constexpr std::chrono::milliseconds kDefaultClientTimeout { 60000 };
    std::chrono::milliseconds clientTimeout = kDefaultClientTimeout;

    using Lookup = std::function<const char*(const char* name)>;

    // Builds a configuration from a variable lookup; unset or empty variables
    // take their defaults. A report port that is not a number in 1..65535
    // keeps the default. `storedReportUrl` is the settings file's service
    // address, used when BREVANT_REPORT_URL is not set.
    static Config fromLookup(const Lookup& lookup, std::string_view storedReportUrl = {});
    static Config fromEnvironment(std::string_view storedReportUrl = {});
};

// The process-wide configuration, read from the environment on first use.
const Config& config();

// Reads the process-wide configuration again with the settings file's
// service address; the form calls it when it starts, before it uses any
// address.
void UseStoredReportUrl(std::string_view storedReportUrl);

} // namespace brevant
