#include "search/QueryBuilders.h"

#include "platform/config/Config.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/TextCodec.h"
#include "platform/text/Trim.h"
#include "search/CurrentQueryBuilders.h"

#include <algorithm>
#include <array>

namespace brevant {

const char* const wipoViewState
    = "YnJldmFudDpwYXRlbnRzY29wZTphZHZhbmNlZFNlYXJjaC5qc2Y6c3RhdGVsZXNzLXZpZXc6bGFuZz1F"
      "TjtvZmZpY2U9V087c3RlbW1pbmc9";
const char* const wipoContentTypeHeader = "Content-Type: application/x-www-form-urlencoded\r\n";

namespace {

bool isBlank(std::string_view text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return isTrimmable(static_cast<unsigned char>(c)); });
}

// Replaces `phrase` (any letter case) where it stands as words: at the start
// or after a space or "(", and followed by a space, a bracket or the end. A
// plain substring replacement would join "rotor notch" into "rotornotch".
std::string replaceOperatorWords(std::string_view text, std::string_view phrase, std::string_view replacement)
{
    const auto opens = [](char c) { return c == ' ' || c == '('; };
    const auto closes = [](char c) { return c == ' ' || c == '(' || c == ')'; };
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = 0; at + phrase.size() <= text.size();) {
        const std::size_t end = at + phrase.size();
        if ((at == 0 || opens(text[at - 1])) && (end == text.size() || closes(text[end]))
            && equalIgnoringAsciiCase(text.substr(at, phrase.size()), phrase)) {
            out.append(text.substr(copied, at - copied));
            out.append(replacement);
            copied = at = end;
        } else {
            ++at;
        }
    }
    out.append(text.substr(copied));
    return out;
}

std::string usptoTerm(std::string_view text)
{
    std::string t(text);
    std::replace(t.begin(), t.end(), '*', '$');
    t = replaceOperatorWords(t, "and not", "andnot");
    return replaceOperatorWords(t, "or not", "ornot");
}

void joinWith(std::string& query, const std::string& part, std::string_view separator)
{
    if (part.empty())
        return;
    if (!query.empty())
        query += separator;
    query += part;
}

std::string googleTerm(std::string_view text)
{
    std::string t;
    t.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(t), [](char c) { return c != '*'; });
    // A text of spaces (and wildcards) alone adds nothing: "( )" is a query
    // the site reads as an error.
    if (isBlank(t))
        return {};
    t = replaceIgnoringAsciiCase(t, "and not", "AND NOT");
    t = replaceIgnoringAsciiCase(t, "or not", "OR NOT");
    t = replaceIgnoringAsciiCase(t, " and", " AND");
    t = replaceIgnoringAsciiCase(t, " or", " OR");
    return "(" + t + ")";
}

std::u16string_view trimRight(std::u16string_view s)
{
    while (!s.empty() && isTrimmable(s.back()))
        s.remove_suffix(1);
    return s;
}

FormFieldList usptoFields(std::string_view title, std::string_view abstract, std::string_view body,
    const char* searchPage, const char* database)
{
    FormFieldList f;
    f.add("Sect1", "PTO2");
    f.add("Sect2", "HITOFF");
    f.add("u", searchPage);
    f.add("r", "0");
    f.add("p", "1");
    f.add("f", "S");
    f.add("l", "50");
    f.add("Query", usptoQueryText(title, abstract, body));
    f.add("d", database);
    return f;
}

SearchRequest getRequest(std::string url, FormFieldList fields)
{
    SearchRequest r;
    r.url = std::move(url);
    r.method = "GET";
    r.fields = std::move(fields);
    return r;
}

SearchRequest usptoRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    auto fields = usptoFields(title, abstract, body, "/netahtml/PTO/search-adv.htm", "PTXT");
    std::string url = "http://" + hosts.uspto + "/netacgi/nph-Parser?" + fields.render();
    return getRequest(std::move(url), std::move(fields));
}

SearchRequest usptoAppRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    auto fields = usptoFields(title, abstract, body, "/netahtml/PTO/search-adv.html", "PG01");
    std::string url = "http://" + hosts.usptoApp + "/netacgi/nph-Parser?" + fields.render();
    return getRequest(std::move(url), std::move(fields));
}

SearchRequest espaceNetRequest(std::string_view title, std::string_view abstract, const SearchHosts& hosts)
{
    FormFieldList f;
    f.add("submitted", "true");
    f.add("locale", "en_EP");
    f.add("DB", "EPODOC");
    f.add("ST", "advanced");
    f.add("TI", std::string(title));
    f.add("AB", std::string(abstract));
    f.add("PN", "");
    f.add("AP", "");
    f.add("PR", "");
    std::string url = "http://" + hosts.espacenet + "/advancedSearch?" + f.render();
    return getRequest(std::move(url), std::move(f));
}

SearchRequest wipoRequest(std::string_view title, std::string_view abstract, const SearchHosts& hosts)
{
    SearchRequest r;
    r.url = "http://" + hosts.wipo + "/patentscope/search/en/advancedSearch.jsf";
    r.method = "POST";
    r.fields.add("advancedSearchForm:commandAdvancedSearch", "Search");
    r.fields.add("simpleSearch", wipoQueryText(title, abstract));
    r.fields.add("lang", "EN");
    r.fields.add("stemmingOption", "true");
    r.fields.add("officeName_sAdvancedSearchForm", "WO");
    r.fields.add("advancedSearchForm_SUBMIT", "1");
    r.fields.add("javax.faces.ViewState", wipoViewState);
    r.postBody = r.fields.render() + "\r\n";
    r.headers = wipoContentTypeHeader;
    return r;
}

SearchRequest googleRequest(std::string_view title, std::string_view abstract, std::string_view body,
    int googleView, const SearchHosts& hosts)
{
    FormFieldList f;
    f.add("q", googleQueryText(title, abstract, body));
    std::string url = "http://" + hosts.google + "/patents?" + f.render();
    if (googleView == 0)
        url += "&rview=0";
    else if (googleView == 1)
        url += "&rview=1";
    return getRequest(std::move(url), std::move(f));
}

} // namespace

SearchHosts SearchHosts::fromConfig(const Config& config)
{
    return { config.usptoHost, config.usptoAppHost, config.espacenetHost, config.wipoHost, config.googleHost,
        config.ppubsHost, config.googlePatentsHost };
}

std::string usptoQueryText(std::string_view title, std::string_view abstract, std::string_view body)
{
    std::string query;
    const std::pair<const char*, std::string_view> parts[]
        = { { "ttl/(", title }, { "abst/(", abstract }, { "spec/(", body } };
    for (const auto& [code, text] : parts) {
        // A blank text adds nothing, not a dangling " and ".
        if (isBlank(text))
            continue;
        joinWith(query, code + usptoTerm(text) + ")", " and ");
    }
    return query;
}

std::string wipoTaggedText(std::string_view text, std::string_view prefix)
{
    const std::u16string source = utf8ToUtf16(text, LoneSurrogate::Keep);
    const std::u16string tag = utf8ToUtf16(prefix, LoneSurrogate::Keep);
    std::u16string buffer;
    std::u16string result;
    size_t operatorOffset = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        buffer.push_back(source[i]);
        if (source[i] != u' ' && i + 1 != source.size())
            continue;
        const std::u16string_view word = trimRight(buffer);
        if (equalIgnoringAsciiCase(word, u"and")) {
            buffer = u"and ";
            operatorOffset = 5;
            continue;
        }
        if (equalIgnoringAsciiCase(word, u"or")) {
            buffer = u"or ";
            operatorOffset = 4;
            continue;
        }
        // A word of white space alone (a run of spaces, a leading space) is
        // not a search term: tagging it would send an empty field search.
        if (word.empty()
            || std::all_of(word.begin(), word.end(), [](char16_t c) { return isTrimmable(c); })) {
            buffer.clear();
            continue;
        }
        const auto brackets = static_cast<size_t>(std::count(buffer.begin(), buffer.end(), u'('));
        const size_t position = (operatorOffset != 0 ? operatorOffset : 1) + brackets; // 1-based
        buffer.insert(std::min(position - 1, buffer.size()), tag);
        result += buffer;
        buffer.clear();
        operatorOffset = 0;
    }
    if (result.empty())
        return std::string(text);
    return "(" + utf16ToUtf8(result, LoneSurrogate::Keep) + ")";
}

std::string wipoQueryText(std::string_view title, std::string_view abstract)
{
    // A blank text adds nothing: tagged, it would come back as typed.
    std::string query = isBlank(title) ? std::string() : wipoTaggedText(title, "EN_TI:");
    if (!isBlank(abstract))
        joinWith(query, wipoTaggedText(abstract, "EN_AB:"), " and ");
    return query;
}

std::string googleQueryText(std::string_view title, std::string_view abstract, std::string_view body)
{
    std::string query;
    for (const std::string_view text : { title, abstract, body })
        joinWith(query, googleTerm(text), " AND ");
    return query;
}

namespace {

struct BuilderRow
{
    Website website;
    // The builder of each profile, in the order of DatabaseProfile.
    std::array<QueryBuilder, 2> build;
};

// Each database's builders, in the order of the database table.
constexpr std::array<BuilderRow, kWebsiteCount> kBuilders { {
    { Website::USPTO,
        { [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
             return usptoRequest(t, a, b, h);
         },
            [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
                return currentUsptoRequest(t, a, b, h);
            } } },
    { Website::EspaceNet,
        { [](std::string_view t, std::string_view a, std::string_view, int, const SearchHosts& h) {
             return espaceNetRequest(t, a, h);
         },
            [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
                return currentEspacenetRequest(t, a, b, h);
            } } },
    { Website::Wipo,
        { [](std::string_view t, std::string_view a, std::string_view, int, const SearchHosts& h) {
             return wipoRequest(t, a, h);
         },
            [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
                return currentWipoRequest(t, a, b, h);
            } } },
    { Website::GooglePatents,
        { [](std::string_view t, std::string_view a, std::string_view b, int view, const SearchHosts& h) {
             return googleRequest(t, a, b, view, h);
         },
            // Today's result list has no list and content views to choose.
            [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
                return currentGooglePatentsRequest(t, a, b, h);
            } } },
    { Website::USPTOApplications,
        { [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
             return usptoAppRequest(t, a, b, h);
         },
            [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
                return currentUsptoAppRequest(t, a, b, h);
            } } },
} };

constexpr bool buildersFollowTheTable()
{
    for (std::size_t i = 0; i < kBuilders.size(); ++i)
        if (kBuilders[i].website != kDatabases[i].website)
            return false;
    return true;
}
static_assert(buildersFollowTheTable());
static_assert(
    static_cast<int>(DatabaseProfile::Classic) == 0 && static_cast<int>(DatabaseProfile::Current) == 1);

} // namespace

QueryBuilder queryBuilder(Website website, DatabaseProfile profile)
{
    return kBuilders[static_cast<std::size_t>(websiteId(website))].build[static_cast<std::size_t>(profile)];
}

SearchRequest buildSearchRequest(int websiteId, std::string_view title, std::string_view abstract,
    std::string_view body, int googleView, const SearchHosts& hosts, DatabaseProfile profile)
{
    const Database* row = databaseById(websiteId);
    if (!row)
        return {};
    return queryBuilder(row->website, profile)(title, abstract, body, googleView, hosts);
}

std::string BuildUSPTOQuery(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    return usptoRequest(title, abstract, body, hosts).url;
}

std::string BuildUSPTOAppQuery(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    return usptoAppRequest(title, abstract, body, hosts).url;
}

std::string BuildEspaceNetQuery(
    std::string_view title, std::string_view abstract, std::string_view /*body*/, const SearchHosts& hosts)
{
    return espaceNetRequest(title, abstract, hosts).url;
}

std::string BuildWipoQuery(
    std::string_view title, std::string_view abstract, std::string_view /*body*/, const SearchHosts& hosts)
{
    return wipoRequest(title, abstract, hosts).url;
}

std::string BuildGooglePatentsQuery(std::string_view title, std::string_view abstract, std::string_view body,
    int googleView, const SearchHosts& hosts)
{
    return googleRequest(title, abstract, body, googleView, hosts).url;
}

std::string BuildSearchURL(int websiteId, std::string_view title, std::string_view abstract,
    std::string_view body, int googleView, const SearchHosts& hosts)
{
    return buildSearchRequest(websiteId, title, abstract, body, googleView, hosts).url;
}

} // namespace brevant
