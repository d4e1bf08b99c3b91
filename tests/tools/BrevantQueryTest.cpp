// Runs the brevant-query program as a user would and checks what it prints.
#include "search/FormFieldList.h"
#include "search/QueryBuilders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct ProcessResult
{
    int status = -1;
    std::string out;
};

std::string quoted(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg)
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs brevant-query with fixed database hosts and no profile chosen in the
// environment unless `databases` names one; stderr is discarded.
// With errorsOnly, the result's text is what the program wrote on stderr and
// stdout is discarded.
ProcessResult runQuery(
    const std::vector<std::string>& args, const std::string& databases = "", bool errorsOnly = false)
{
    const char* bin = std::getenv("BREVANT_BIN_DIR");
    std::string command
        = "env BREVANT_USPTO_HOST=pat.test BREVANT_USPTO_APP_HOST=app.test "
          "BREVANT_ESPACENET_HOST=ep.test BREVANT_WIPO_HOST=wipo.test BREVANT_GOOGLE_HOST=g.test:8000 "
          "BREVANT_PPUBS_HOST=ppubs.test BREVANT_GOOGLE_PATENTS_HOST=127.0.0.1:9003 BREVANT_DATABASES="
        + quoted(databases) + " " + quoted(std::string(bin ? bin : ".") + "/brevant-query");
    for (const auto& a : args)
        command += " " + quoted(a);
    command += errorsOnly ? " 2>&1 >/dev/null" : " 2>/dev/null";
    ProcessResult run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator && separator == '\t')
        parts.push_back("");
    return parts;
}

TEST(BrevantQuery, PrintsOneLinePerDatabaseInWebsiteIdOrder)
{
    const ProcessResult run = runQuery({ "--title", "(motor or generator) and axial", "--abstract", "spin*",
        "--body", "coil", "--google-view", "1" });
    ASSERT_EQ(run.status, 0);
    const auto lines = split(run.out, '\n');
    ASSERT_EQ(lines.size(), 5u) << run.out;

    const brevant::SearchHosts hosts { "pat.test", "app.test", "ep.test", "wipo.test", "g.test:8000" };
    const char* names[] = { "USPTO", "EspaceNet", "Wipo", "Google Patents", "USPTO Applications" };
    for (int id = 0; id <= 4; ++id) {
        SCOPED_TRACE(id);
        const auto fields = split(lines[id], '\t');
        ASSERT_EQ(fields.size(), 5u) << lines[id];
        EXPECT_EQ(fields[0], std::to_string(id));
        EXPECT_EQ(fields[1], names[id]);
        EXPECT_EQ(fields[2], id == 2 ? "POST" : "GET");
        EXPECT_EQ(fields[3],
            brevant::BuildSearchURL(id, "(motor or generator) and axial", "spin*", "coil", 1, hosts));
        if (id != 2) {
            EXPECT_EQ(fields[4], "");
        }
    }
    EXPECT_EQ(split(lines[3], '\t')[3],
        "http://g.test:8000/patents?q=((motor+OR+generator)+AND+axial)+AND+(spin)+AND+(coil)&rview=1");
    const std::string wipoBody = split(lines[2], '\t')[4];
    EXPECT_EQ(wipoBody.rfind(
                  "advancedSearchForm%3AcommandAdvancedSearch=Search&simpleSearch=((EN_TI%3Amotor+or+", 0),
        0u);
    EXPECT_EQ(wipoBody.find('\r'), std::string::npos);
    const std::string viewState
        = "&javax.faces.ViewState=" + brevant::FormFieldList::encode(brevant::wipoViewState);
    ASSERT_GT(wipoBody.size(), viewState.size());
    EXPECT_EQ(wipoBody.substr(wipoBody.size() - viewState.size()), viewState);
}

TEST(BrevantQuery, PrintsTheCurrentProfilesRequests)
{
    const brevant::SearchHosts hosts { "pat.test", "app.test", "ep.test", "wipo.test", "g.test:8000",
        "ppubs.test", "127.0.0.1:9003" };
    const std::vector<std::string> args
        = { "--title", "(motor or generator) and axial", "--abstract", "spin*", "--body", "coil" };
    std::vector<std::string> withOption = args;
    withOption.insert(withOption.end(), { "--databases", "current" });
    // Chosen on the command line, or by the environment.
    for (const ProcessResult& run : { runQuery(withOption), runQuery(args, "current") }) {
        ASSERT_EQ(run.status, 0);
        const auto lines = split(run.out, '\n');
        ASSERT_EQ(lines.size(), 5u) << run.out;
        for (int id = 0; id <= 4; ++id) {
            SCOPED_TRACE(id);
            const auto fields = split(lines[id], '\t');
            ASSERT_EQ(fields.size(), 5u) << lines[id];
            EXPECT_EQ(fields[2], "GET");
            EXPECT_EQ(fields[3],
                brevant::buildSearchRequest(id, "(motor or generator) and axial", "spin*", "coil", 0, hosts,
                    brevant::DatabaseProfile::Current)
                    .url);
            EXPECT_EQ(fields[4], "");
        }
        EXPECT_EQ(split(lines[0], '\t')[3],
            "https://ppubs.test/pubwebapp/"
            "external.html?q=((motor%20OR%20generator)%20AND%20axial).ti.%20AND%20(spin%24).ab.%20AND%20"
            "(coil).spec.&db=USPAT");
        EXPECT_EQ(split(lines[3], '\t')[3],
            "http://127.0.0.1:9003/"
            "?q=TI%3D((motor%20OR%20generator)%20AND%20axial)%20AND%20AB%3D(spin)%20AND%20coil");
    }
    // The option wins over the environment.
    const ProcessResult classic = runQuery({ "--title", "motor", "--databases", "Classic" }, "current");
    ASSERT_EQ(classic.status, 0);
    EXPECT_EQ(split(split(classic.out, '\n')[0], '\t')[3],
        brevant::BuildSearchURL(0, "motor", "", "", 0,
            brevant::SearchHosts { "pat.test", "app.test", "ep.test", "wipo.test", "g.test:8000" }));
}

TEST(BrevantQuery, CurrentProfileRefusesWhatNoSiteSearchesWithAOneLineReason)
{
    for (const std::vector<std::string>& args :
        { std::vector<std::string> { "--databases", "current", "--title", "not diesel" },
            std::vector<std::string> { "--databases", "current", "--title", "motor or not brush" } }) {
        SCOPED_TRACE(args.back());
        const ProcessResult out = runQuery(args);
        EXPECT_EQ(out.status, 2);
        EXPECT_EQ(out.out, "");
        const ProcessResult errors = runQuery(args, "", true);
        EXPECT_EQ(errors.status, 2);
        ASSERT_FALSE(errors.out.empty());
        EXPECT_EQ(errors.out.find('\n'), errors.out.size() - 1) << errors.out;
        EXPECT_EQ(errors.out.rfind("brevant-query: ", 0), 0u) << errors.out;
    }
    // The classic profile sends it as typed.
    EXPECT_EQ(runQuery({ "--title", "not diesel" }).status, 0);
}

TEST(BrevantQuery, HelpExplainsTheOptions)
{
    const ProcessResult run = runQuery({ "--help" });
    EXPECT_EQ(run.status, 0);
    for (const char* option : { "--title", "--abstract", "--body", "--google-view", "--databases" })
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// One call of the program and what it must answer: the exit status and,
// for a successful call, text that the USPTO and Google Patents lines hold.
struct CallCase
{
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* usptoHolds = "";
    const char* googleHolds = "";
};

// Keeps the test names stable between listing and running.
void PrintTo(const CallCase& c, std::ostream* os)
{
    *os << c.label;
}

class Calls : public ::testing::TestWithParam<CallCase>
{
};

TEST_P(Calls, ExitStatusAndQueryFollowTheOptionsGiven)
{
    const CallCase& c = GetParam();
    const ProcessResult run = runQuery(c.args);
    ASSERT_EQ(run.status, c.status) << run.out;
    if (c.status != 0) {
        EXPECT_EQ(run.out, "") << "a refused call prints nothing on stdout";
        return;
    }
    const auto lines = split(run.out, '\n');
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_NE(lines[0].find(c.usptoHolds), std::string::npos) << lines[0];
    EXPECT_NE(lines[3].find(c.googleHolds), std::string::npos) << lines[3];
}

INSTANTIATE_TEST_SUITE_P(BrevantQuery, Calls,
    ::testing::Values(CallCase { "TitleOnly", { "--title", "motor" }, 0, "Query=ttl%2F(motor)&d=PTXT",
                          "/patents?q=(motor)&rview=0" },
        CallCase { "AbstractOnly", { "--abstract", "spin*" }, 0, "Query=abst%2F(spin%24)&d=PTXT",
            "/patents?q=(spin)&rview=0" },
        CallCase { "BodyOnlyInTheEqualsForm", { "--body=coil" }, 0, "Query=spec%2F(coil)&d=PTXT",
            "/patents?q=(coil)&rview=0" },
        CallCase { "EmptyTitleWithBody", { "--title=", "--body", "coil" }, 0, "Query=spec%2F(coil)&d=PTXT",
            "/patents?q=(coil)&rview=0" },
        CallCase { "AbstractAndBodyWithoutTitle", { "--abstract", "spin", "--body", "coil" }, 0,
            "Query=abst%2F(spin)+and+spec%2F(coil)&d=PTXT", "/patents?q=(spin)+AND+(coil)&rview=0" },
        CallCase { "OnlyAnEmptyText", { "--title", "" }, 0, "", "/patents?q=&rview=0" },
        CallCase {
            "ViewWithAText", { "--body", "coil", "--google-view", "1" }, 0, "", "/patents?q=(coil)&rview=1" },
        CallCase { "OperatorsOnlyAsWords", { "--title", "rotor notch" }, 0,
            "Query=ttl%2F(rotor+notch)&d=PTXT", "/patents?q=(rotOR+NOTch)&rview=0" },
        CallCase { "OperatorsAsWords", { "--title", "motor and not brush" }, 0,
            "Query=ttl%2F(motor+andnot+brush)&d=PTXT", "/patents?q=(motor+AND+NOT+brush)&rview=0" },
        CallCase { "BlankFieldsAddNothing", { "--title", "motor", "--abstract", "   " }, 0,
            "Query=ttl%2F(motor)&d=PTXT", "/patents?q=(motor)&rview=0" },
        CallCase { "ClassicSendsALoneNot", { "--title", "not diesel" }, 0, "Query=ttl%2F(not+diesel)&d=PTXT",
            "/patents?q=(not+diesel)&rview=0" },
        CallCase { "CurrentRefusesALoneNot", { "--databases", "current", "--title", "not diesel" }, 2 },
        CallCase {
            "CurrentRefusesOrNotInAGroup", { "--databases", "current", "--body", "a and (b or not c)" }, 2 },
        CallCase { "CurrentBodyAsSpec", { "--databases", "current", "--body", "cooling" }, 0,
            "q=(cooling).spec.&db=USPAT", "/?q=cooling" },
        CallCase { "NoOptionAtAll", {}, 2 }, CallCase { "OnlyTheView", { "--google-view", "1" }, 2 },
        CallCase { "TitleWithoutItsValue", { "--title" }, 2 },
        CallCase { "AbstractWithoutItsValue", { "--body", "coil", "--abstract" }, 2 },
        CallCase { "UnknownOption", { "--title", "x", "--colour", "red" }, 2 },
        CallCase { "BareWord", { "motor" }, 2 },
        CallCase { "ViewNotANumber", { "--title", "x", "--google-view", "list" }, 2 },
        CallCase { "ViewEmpty", { "--title", "x", "--google-view", "" }, 2 },
        CallCase { "TabInATitle", { "--title", "a\tb" }, 2 },
        CallCase { "LineBreakInABody", { "--title", "x", "--body", "line\nbreak" }, 2 },
        CallCase { "UnknownProfile", { "--title", "x", "--databases", "newest" }, 2 },
        CallCase { "ProfileWithoutItsName", { "--title", "x", "--databases" }, 2 },
        CallCase { "OnlyTheProfile", { "--databases", "current" }, 2 }),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.label); });

} // namespace
