#include "search/CurrentQueryBuilders.h"

#include "search/QueryLanguage.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace brevant {
namespace {

bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80;
}

bool allOf(std::string_view text, bool (*keep)(char))
{
    return std::all_of(text.begin(), text.end(), keep);
}

std::string replaced(std::string_view text, char from, std::string_view to)
{
    std::string out;
    for (const char c : text) {
        if (c == from)
            out += to;
        else
            out.push_back(c);
    }
    return out;
}

std::string quoted(std::string_view text)
{
    return '"' + std::string(text) + '"';
}

// How one site writes a query. A field is named by the site's own code; an
// empty code is the site's whole-document search.
struct Syntax
{
    // One word or phrase, "*" in the site's form; empty when nothing of it
    // can be searched.
    std::string (*leaf)(const QueryNode& leaf, std::string_view field);
    // One field's expression scoped to that field; `group` tells whether the
    // expression combines more than one operand.
    std::string (*scope)(const std::string& expression, bool group, std::string_view field);
    std::string_view andOp = " AND ";
    std::string_view orOp = " OR ";
    // Between what is searched and what is excluded.
    std::string_view notOp = " NOT ";
    // Before what is excluded when nothing else is searched.
    std::string_view leadingNot = "NOT ";
};

std::string bracketed(const std::string& text)
{
    return "(" + text + ")";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

std::string render(const QueryNode& node, std::string_view field, const Syntax& syntax);

// An operand as it stands inside a larger expression, its own "not" aside.
std::string operand(const QueryNode& node, std::string_view field, const Syntax& syntax)
{
    const std::string text = render(node, field, syntax);
    return node.isLeaf() || text.empty() ? text : bracketed(text);
}

// Positive operands joined by `op`, then the excluded ones: the form every
// site documents, since none has a "not" that stands alone inside a group.
std::string withExclusions(
    const std::vector<std::string>& kept, const std::vector<std::string>& excluded, const Syntax& syntax)
{
    if (excluded.empty())
        return joined(kept, syntax.andOp);
    if (kept.empty()) {
        const std::string all = joined(excluded, syntax.orOp);
        return std::string(syntax.leadingNot) + (excluded.size() > 1 ? bracketed(all) : all);
    }
    std::string out = joined(kept, syntax.andOp);
    for (const std::string& x : excluded)
        out += std::string(syntax.notOp) + x;
    return out;
}

std::string render(const QueryNode& node, std::string_view field, const Syntax& syntax)
{
    if (node.isLeaf())
        return syntax.leaf(node, field);
    std::vector<std::string> kept;
    std::vector<std::string> excluded;
    for (const QueryNode& child : node.operands) {
        std::string text = operand(child, field, syntax);
        if (text.empty())
            continue;
        if (!child.negated)
            kept.push_back(std::move(text));
        else if (node.kind == QueryNode::Kind::And)
            excluded.push_back(std::move(text));
        else
            kept.push_back(std::string(syntax.leadingNot) + text);
    }
    if (node.kind == QueryNode::Kind::Or)
        return joined(kept, syntax.orOp);
    return withExclusions(kept, excluded, syntax);
}

struct Part
{
    std::string text;
    bool excluded = false;
};

// One field's share of the query. A field that only excludes ("not brush",
// "not a and not b") becomes an exclusion of the whole query, so that "motor"
// in the title with "not brush" in the abstract searches motor, not brush.
Part fieldPart(std::string_view text, std::string_view field, const Syntax& syntax)
{
    std::optional<QueryNode> node = parseQuery(text);
    if (!node)
        return {};
    bool excluded = node->negated;
    node->negated = false;
    if (!excluded && node->kind == QueryNode::Kind::And
        && std::all_of(
            node->operands.begin(), node->operands.end(), [](const QueryNode& n) { return n.negated; })) {
        node->kind = QueryNode::Kind::Or;
        for (QueryNode& n : node->operands)
            n.negated = false;
        excluded = true;
    }
    const std::string expression = render(*node, field, syntax);
    if (expression.empty())
        return {};
    return { syntax.scope(expression, !node->isLeaf(), field), excluded };
}

struct Field
{
    std::string_view text;
    std::string_view code;
};

std::string queryText(const std::array<Field, 3>& fields, const Syntax& syntax)
{
    std::vector<std::string> kept;
    std::vector<std::string> excluded;
    for (const Field& f : fields) {
        Part part = fieldPart(f.text, f.code, syntax);
        if (part.text.empty())
            continue;
        (part.excluded ? excluded : kept).push_back(std::move(part.text));
    }
    return withExclusions(kept, excluded, syntax);
}

// Patent Public Search, search statement syntax of its Advanced Search
// (inherited from PubEAST/PubWEST, Quick Reference Guide "Search overview"):
// a field is a suffix index after the term or bracketed group, "(x).ti." for
// the title, "(x).ab." for the abstract, "(x).spec." for the description
// (searchable indexes table: "SPEC | Description"), where every other site's
// body searches too; AND, OR, NOT; "$" for unlimited truncation; phrases in
// double quotes. Terms without an operator fall to the user's default
// operator (OR unless changed), so every "and" is written out.
const Syntax kPpubs {
    [](const QueryNode& leaf, std::string_view) {
        const std::string text = replaced(leaf.text, '*', "$");
        if (leaf.kind == QueryNode::Kind::Word
            && allOf(text, [](char c) { return isWordByte(c) || c == '$'; }))
            return text;
        return quoted(text);
    },
    [](const std::string& expression, bool, std::string_view field) {
        return bracketed(expression) + "." + std::string(field) + ".";
    },
};

// Espacenet, smart search CQL (help "Smart search - field identifiers" and
// "entering queries with field identifiers"): every term carries its field,
// ti="..." for the title, ab="..." for the abstract, desc="..." for the
// description; the term in double quotes (a quoted run of words is a phrase,
// CQL escapes '"' and '\' with '\'); AND, OR, NOT; "*" truncation as typed.
const Syntax kEspacenet {
    [](const QueryNode& leaf, std::string_view field) {
        std::string escaped;
        for (const char c : leaf.text) {
            if (c == '\\' || c == '"')
                escaped.push_back('\\');
            escaped.push_back(c);
        }
        return std::string(field) + "=" + quoted(escaped);
    },
    [](const std::string& expression, bool group, std::string_view) {
        return group ? bracketed(expression) : expression;
    },
};

// PATENTSCOPE, query syntax help ("Search International and National Patent
// Collections - Query Syntax"): field code, ":" and the term or bracketed
// group, EN_TI:(x) for the English title, EN_AB:(x) for the abstract,
// EN_DE:(x) for the description; AND, OR, NOT in capitals; "*" for any run
// of characters; phrases in double quotes. A word holding any other of the
// syntax's special characters is searched as a quoted term.
const Syntax kPatentscope {
    [](const QueryNode& leaf, std::string_view) {
        if (leaf.kind == QueryNode::Kind::Word
            && allOf(leaf.text, [](char c) { return isWordByte(c) || c == '*'; }))
            return leaf.text;
        return quoted(replaced(leaf.text, '\\', "\\\\"));
    },
    [](const std::string& expression, bool, std::string_view field) {
        return std::string(field) + ":" + bracketed(expression);
    },
};

// Google Patents, search field syntax of its query box: TI=(x) for the title,
// AB=(x) for the abstract, a term without a field searches title, abstract,
// claims and description (the body); AND, OR, NOT; phrases in double quotes.
// Wildcards are dropped as in the classic profile: the search page tells the
// user that Google Patents ignores them and matches word forms itself.
const Syntax kGooglePatents {
    [](const QueryNode& leaf, std::string_view) {
        std::string text;
        std::copy_if(
            leaf.text.begin(), leaf.text.end(), std::back_inserter(text), [](char c) { return c != '*'; });
        const bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
        if (blank)
            return std::string();
        if (leaf.kind == QueryNode::Kind::Word && allOf(text, isWordByte))
            return text;
        return quoted(text);
    },
    [](const std::string& expression, bool group, std::string_view field) {
        if (field.empty())
            return group ? bracketed(expression) : expression;
        return std::string(field) + "=" + bracketed(expression);
    },
};

bool isLoopback(std::string_view host)
{
    if (host.rfind("[::1]", 0) == 0 || host == "::1")
        return true;
    const std::string_view name = host.substr(0, host.find(':'));
    return name == "localhost"
        || (name.rfind("127.", 0) == 0 && std::all_of(name.begin(), name.end(), [](char c) {
               return c == '.' || (c >= '0' && c <= '9');
           }));
}

SearchRequest getRequest(std::string origin, std::string_view path, FormFieldList fields)
{
    SearchRequest r;
    // Patent Public Search and Espacenet read the query in the page's
    // script, where "+" is not always a space; "%20" is, for every site.
    r.url = std::move(origin) + std::string(path) + fields.render(FormFieldList::Spaces::Percent20);
    r.method = "GET";
    r.fields = std::move(fields);
    return r;
}

SearchRequest ppubsRequest(std::string_view title, std::string_view abstract, std::string_view body,
    const SearchHosts& hosts, const char* database)
{
    // The "external search" link of Patent Public Search (Quick Reference
    // Guide "Setting up external searches"): q= the search statement, db= the
    // database, USPAT for granted patents, US-PGPUB for applications.
    FormFieldList f;
    f.add("q", ppubsQueryText(title, abstract, body));
    f.add("db", database);
    return getRequest(currentScheme(hosts.ppubs) + hosts.ppubs, "/pubwebapp/external.html?", std::move(f));
}

} // namespace

std::string ppubsQueryText(std::string_view title, std::string_view abstract, std::string_view body)
{
    return queryText({ { { title, "ti" }, { abstract, "ab" }, { body, "spec" } } }, kPpubs);
}

std::string espacenetCqlText(std::string_view title, std::string_view abstract, std::string_view body)
{
    return queryText({ { { title, "ti" }, { abstract, "ab" }, { body, "desc" } } }, kEspacenet);
}

std::string patentscopeQueryText(std::string_view title, std::string_view abstract, std::string_view body)
{
    return queryText({ { { title, "EN_TI" }, { abstract, "EN_AB" }, { body, "EN_DE" } } }, kPatentscope);
}

std::string googlePatentsQueryText(std::string_view title, std::string_view abstract, std::string_view body)
{
    return queryText({ { { title, "TI" }, { abstract, "AB" }, { body, "" } } }, kGooglePatents);
}

namespace {

bool allNegated(const QueryNode& node)
{
    return std::all_of(
        node.operands.begin(), node.operands.end(), [](const QueryNode& n) { return n.negated; });
}

// An operand that, standing alone, only excludes: a negated term or group,
// or a group of exclusions.
bool onlyExcludes(const QueryNode& node)
{
    return node.negated || (node.kind == QueryNode::Kind::And && allNegated(node));
}

// The first group of `node` (itself included) that none of the sites can
// search, with the reason; `whole` when node is a field's whole tree, whose
// exclusions become exclusions of the whole query.
std::string groupRefusal(const QueryNode& node, bool whole, std::string_view field)
{
    if (node.isLeaf())
        return {};
    const std::string where = " in the " + std::string(field);
    if (node.kind == QueryNode::Kind::Or
        && std::any_of(node.operands.begin(), node.operands.end(), onlyExcludes))
        return "The group \"" + describeQuery(node) + "\"" + where
            + " cannot be searched: \"or not\" has no meaning on these databases. Please search its words "
              "with \"and not\" or in separate searches.";
    // A group of exclusions alone inside the query, where a whole field's
    // would exclude from the whole query.
    if (node.kind == QueryNode::Kind::And && allNegated(node) && (!whole || node.negated))
        return "The group \"" + describeQuery(node) + "\"" + where
            + " only excludes words, which these databases cannot search. Please add a word to search for to "
              "it.";
    for (const QueryNode& operand : node.operands)
        if (std::string refusal = groupRefusal(operand, false, field); !refusal.empty())
            return refusal;
    return {};
}

} // namespace

std::string currentQueryRefusal(std::string_view title, std::string_view abstract, std::string_view body)
{
    const std::pair<std::string_view, std::string_view> fields[]
        = { { title, "title" }, { abstract, "abstract" }, { body, "body" } };
    bool anyWord = false;
    bool searchesAWord = false;
    for (const auto& [text, name] : fields) {
        const std::optional<QueryNode> node = parseQuery(text);
        if (!node)
            continue;
        if (std::string refusal = groupRefusal(*node, true, name); !refusal.empty())
            return refusal;
        anyWord = true;
        searchesAWord = searchesAWord || !onlyExcludes(*node);
    }
    // No word at all is the search run's own refusal (or an empty search),
    // not this one.
    if (anyWord && !searchesAWord)
        return "Please enter at least one word to search for: these databases cannot search for what is "
               "excluded alone (\"not ...\").";
    return {};
}

std::string searchRefusal(
    DatabaseProfile profile, std::string_view title, std::string_view abstract, std::string_view body)
{
    return profile == DatabaseProfile::Current ? currentQueryRefusal(title, abstract, body) : std::string();
}

std::string currentScheme(std::string_view host)
{
    return isLoopback(host) ? "http://" : "https://";
}

SearchRequest currentUsptoRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    return ppubsRequest(title, abstract, body, hosts, "USPAT");
}

SearchRequest currentUsptoAppRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    return ppubsRequest(title, abstract, body, hosts, "US-PGPUB");
}

SearchRequest currentEspacenetRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    // The address of Espacenet's result list: /patent/search?q= the query.
    FormFieldList f;
    f.add("q", espacenetCqlText(title, abstract, body));
    return getRequest(currentScheme(hosts.espacenet) + hosts.espacenet, "/patent/search?", std::move(f));
}

SearchRequest currentWipoRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    // PATENTSCOPE's result page takes the query in its address.
    FormFieldList f;
    f.add("query", patentscopeQueryText(title, abstract, body));
    return getRequest(currentScheme(hosts.wipo) + hosts.wipo, "/search/en/result.jsf?", std::move(f));
}

SearchRequest currentGooglePatentsRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts)
{
    FormFieldList f;
    f.add("q", googlePatentsQueryText(title, abstract, body));
    return getRequest(currentScheme(hosts.googlePatents) + hosts.googlePatents, "/?", std::move(f));
}

} // namespace brevant
