// brevant-query: prints the request each patent database gets for a query,
// without the form. One line per database, in website-id order:
//   id <TAB> name <TAB> method <TAB> url <TAB> body

#include "platform/config/Config.h"
#include "search/CurrentQueryBuilders.h"
#include "search/QueryBuilders.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Printed on standard output by --help or -h. Errors only point to it and do not reprint it.
constexpr const char* usage
    = R"(Usage: brevant-query [--title TEXT] [--abstract TEXT] [--body TEXT] [--google-view N]
                     [--databases classic|current]

Prints the request that each of the five patent databases gets for a query,
one line per database in website-id order (0 to 4):

  id<TAB>name<TAB>method<TAB>url<TAB>body

The method is GET or POST. The body is empty for GET; for the WIPO POST it is
the form-encoded field list. Texts are taken as typed: "and", "or", "not",
brackets and "*" work as in the search form. Give at least one of the three
texts; any left out is searched as empty, like an empty field of the form.

Options:
  --title TEXT       words searched in the title
  --abstract TEXT    words searched in the abstract
  --body TEXT        words searched in the full text
  --google-view N    Google Patents view: 0 list view (default), 1 content
                     view, any other number adds no view parameter (classic
                     profile only)
  --databases NAME   the database profile: "classic", the search pages the
                     tool was made for, or "current", today's search
                     interfaces; default: BREVANT_DATABASES, else classic
  --help             show this text

The database hosts come from BREVANT_USPTO_HOST, BREVANT_USPTO_APP_HOST,
BREVANT_ESPACENET_HOST, BREVANT_WIPO_HOST and BREVANT_GOOGLE_HOST, and for
the current profile BREVANT_PPUBS_HOST (both USPTO databases),
BREVANT_ESPACENET_HOST, BREVANT_WIPO_HOST and BREVANT_GOOGLE_PATENTS_HOST
(host[:port]); unset ones are the public services' hosts.

The current profile refuses a query that no site of today can search: one
that only excludes ("not diesel" as the only text) and a group that joins an
exclusion with "or" ("motor or not brush"). It then prints the reason on one
line of standard error and nothing else.

Exit status: 0 on success, 2 for an unknown option, an option without its
value, a bad --google-view number, a call without any text option or a query
the profile refuses.
)";

// Every argument error goes through here, so each one exits with status 2 after one message line
// and a hint.
int usageError(const std::string& message)
{
    std::cerr << "brevant-query: " << message << "\nTry 'brevant-query --help'.\n";
    return 2;
}

// Accepts an optional leading minus followed only by digits, at most nine characters in all, so
// stoi cannot overflow an int. "-12" gives -12, while "+1", "1.5", "-" and "" give nothing.
std::optional<int> parseView(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    size_t i = (text[0] == '-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    return std::stoi(text);
}

// The output is one tab-separated line per database, so a tab or line break in a text would shift
// or split the columns.
bool fitsOnALine(const std::string& text)
{
    return text.find_first_of("\t\r\n") == std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    std::string title;
    std::string abstract;
    std::string body;
    // view starts as "0", the list view. databases stays empty unless the option is given, and
    // while empty the configured profile is used.
    std::string view = "0";
    std::optional<std::string> databases;
    bool anyText = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        }
        // Both "--title=motor" and "--title motor" work. An "=" in an argument that starts with
        // "--" splits it into name and value; otherwise the next argument becomes the value.
        std::string name = arg;
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        std::string* target = nullptr;
        if (name == "--title") {
            target = &title;
        } else if (name == "--abstract") {
            target = &abstract;
        } else if (name == "--body") {
            target = &body;
        } else if (name == "--google-view") {
            target = &view;
        } else if (name == "--databases") {
            // emplace makes databases non-empty before its value is read, and that is what makes
            // the command-line name win over the configured profile.
            databases.emplace();
            target = &*databases;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
        if (!value) {
            if (i + 1 >= argc)
                return usageError("option '" + name + "' needs a value");
            // The next argument is taken as the value even when it begins with "--".
            value = argv[++i];
        }
        *target = *value;
        // Only the three text options count here. An empty value such as --title "" still counts
        // as given.
        anyText = anyText || name == "--title" || name == "--abstract" || name == "--body";
    }
    if (!anyText)
        return usageError("give at least one of --title, --abstract and --body");
    // The view is parsed only after all options are read, so the last --google-view given is the
    // one checked.
    const std::optional<int> googleView = parseView(view);
    if (!googleView)
        return usageError("--google-view needs a whole number, not '" + view + "'");
    // An unknown name in the environment leaves the default; on the command
    // line it is an error.
    const std::optional<brevant::DatabaseProfile> profile = databases
        ? brevant::parseDatabaseProfile(*databases)
        : brevant::startUpProfile(brevant::config().databases, "");
    if (!profile)
        return usageError("--databases needs 'classic' or 'current', not '" + *databases + "'");
    // This check runs after the profile is settled, so a bad profile name is reported before a bad
    // text.
    if (!fitsOnALine(title) || !fitsOnALine(abstract) || !fitsOnALine(body))
        return usageError("texts must not hold tabs or line breaks");

    // The refusal is checked once, before any request is built, so the output is either all five
    // lines or nothing.
    if (const std::string refusal = brevant::searchRefusal(*profile, title, abstract, body);
        !refusal.empty()) {
        std::cerr << "brevant-query: " << refusal << '\n';
        return 2;
    }

    // The hosts are read once from the configuration, and all five builders share them.
    const brevant::SearchHosts hosts = brevant::SearchHosts::fromConfig(brevant::config());
    // kDatabases fixes the order of the lines. queryBuilder picks the builder for each website and
    // profile, and every builder gets the same texts, view and hosts.
    for (const brevant::Database& database : brevant::kDatabases) {
        const brevant::SearchRequest r
            = brevant::queryBuilder(database.website, *profile)(title, abstract, body, *googleView, hosts);
        std::string postBody = r.postBody;
        // A single trailing CRLF is cut so the body ends its line cleanly: "a=1&b=2\r\n" prints as
        // "a=1&b=2". Any other characters are left as they are.
        if (postBody.size() >= 2 && postBody.compare(postBody.size() - 2, 2, "\r\n") == 0)
            postBody.resize(postBody.size() - 2);
        std::cout << brevant::websiteId(database.website) << '\t' << database.name << '\t' << r.method << '\t'
                  << r.url << '\t' << postBody << '\n';
    }
    std::cout.flush();
    // After the flush, a failed write to standard output turns into exit status 1.
    return std::cout ? 0 : 1;
}
