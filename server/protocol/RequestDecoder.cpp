#include "server/protocol/RequestDecoder.h"

#include "search/Databases.h"
#include "server/protocol/QueryText.h"
#include "service/KLEVXml.h"

#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <strings.h>
#include <type_traits>
#include <vector>

namespace brevant::server {

std::string websiteName(int websiteId)
{
    const Database* row = databaseById(websiteId);
    return row ? std::string(row->name) : std::string();
}

namespace {

bool sameName(const char* a, std::string_view b)
{
    return std::strlen(a) == b.size() && strncasecmp(a, b.data(), b.size()) == 0;
}

pugi::xml_node child(pugi::xml_node parent, std::string_view name)
{
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && sameName(c.name(), name))
            return c;
    return {};
}

// The name the request's description gives its list of search items.
struct SearchListName
{
    std::string_view name;
    void Integer(std::string_view, const int32_t&) { }
    void Unsigned(std::string_view, const uint32_t&) { }
    void String(std::string_view, const std::string&) { }
    template <class R> void Record(std::string_view, const R&) { }
    template <class Item> void List(std::string_view n, const std::vector<Item>&)
    {
        if constexpr (std::is_same_v<Item, TSearchListItem>)
            name = n;
    }
};

std::string_view searchListName()
{
    static const std::string_view name = [] {
        SearchListName finder;
        const TKLEVRequest request;
        DescribeProperties(request, finder);
        return finder.name;
    }();
    return name;
}

// The search request sends each item as a list element of its own, and
// LoadXML reads only the first list element, as a nested list. Gathers every
// item of every list element, in document order, as `o` children of one new
// list element where the first one stood. Returns whether the tree changed.
bool nestSearchItems(pugi::xml_node record)
{
    std::vector<pugi::xml_node> lists;
    for (auto c : record.children())
        if (c.type() == pugi::node_element && sameName(c.name(), searchListName()))
            lists.push_back(c);
    if (lists.empty())
        return false;
    auto holdsItems = [](pugi::xml_node list) { return static_cast<bool>(list.child("o")); };
    auto isItem = [&](pugi::xml_node list) {
        return !holdsItems(list)
            && list.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    };
    if (lists.size() == 1 && !isItem(lists[0]))
        return false;

    auto nested = record.insert_child_before(pugi::node_element, lists[0]);
    nested.set_name(std::string(searchListName()).c_str());
    for (auto list : lists) {
        if (holdsItems(list)) {
            std::vector<pugi::xml_node> items;
            for (auto o : list.children("o"))
                items.push_back(o);
            for (auto o : items)
                nested.append_move(o);
            record.remove_child(list);
        } else if (isItem(list)) {
            list.set_name("o");
            nested.append_move(list);
        } else {
            record.remove_child(list);
        }
    }
    return true;
}

// What an absent integer becomes here: the record's default, so that the
// logic never meets the reader's marker for "absent".
struct AbsentToDefault
{
    void Integer(std::string_view, int32_t& v)
    {
        if (v == kAbsentInteger)
            v = 0;
    }
    void Unsigned(std::string_view, uint32_t& v)
    {
        if (v == static_cast<uint32_t>(kAbsentInteger))
            v = 0;
    }
    void String(std::string_view, std::string&) { }
    template <class R> void Record(std::string_view, R& nested) { DescribeProperties(nested, *this); }
    template <class Item> void List(std::string_view, std::vector<Item>& items)
    {
        for (auto& item : items)
            DescribeProperties(item, *this);
    }
};

} // namespace

std::variant<TKLEVRequest, DecodeError> parseRequestDocument(std::string_view xml)
{
    // The client's reader takes whatever parses; the service refuses what is
    // not a whole request, so it checks the document first.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    pugi::xml_document doc;
    auto parsed = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
    if (!parsed)
        return DecodeError { std::string("The request is not a well-formed document: ")
            + parsed.description() };
    auto root = doc.document_element();
    if (!sameName(root.name(), "data"))
        return DecodeError { "The request document has no data element." };
    auto rec = child(root, TKLEVRequest::ClassName);
    if (!rec)
        return DecodeError { "The request document has no request element." };

    std::string nestedText;
    if (nestSearchItems(rec)) {
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        nestedText = out.str();
        xml = nestedText;
    }

    TKLEVRequest r;
    try {
        LoadXML(r, xml);
    } catch (const XmlError& e) {
        return DecodeError { std::string("The request could not be read: ") + e.what() };
    }
    if (r.statuscd == kAbsentInteger)
        return DecodeError { "The request has no action code." };
    AbsentToDefault normalize;
    DescribeProperties(r, normalize);
    return r;
}

std::variant<TKLEVRequest, DecodeError> decodeRequest(std::string_view query)
{
    auto text = decodeQueryText(query);
    if (!text)
        return DecodeError { "The request is not correctly percent-encoded." };
    return parseRequestDocument(*text);
}

} // namespace brevant::server
