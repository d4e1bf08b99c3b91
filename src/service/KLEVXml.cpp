#include "service/KLEVXml.h"

#include "platform/text/AsciiCase.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>

namespace brevant {

void AppendEscapedText(std::string& out, std::string_view text)
{
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '"':
            entity = "&quot;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '\n':
            entity = "\r\n";
            break;
        default:
            continue;
        }
        out.append(text.data() + plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

namespace {

// The element's own text: its character data and CDATA children, in order.
// Character data that opens the element may be kept in the element itself
// (see LoadDocument); it comes first. Most elements hold nothing else, and
// their text is viewed where it lies; otherwise it is gathered in `gathered`.
std::string_view ElementText(pugi::xml_node element, std::string& gathered)
{
    const std::string_view embedded = element.value();
    pugi::xml_node child = element.first_child();
    if (!child)
        return embedded;
    gathered.assign(embedded);
    for (; child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            gathered += child.value();
    }
    return gathered;
}

int32_t ParseInteger(std::string_view text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int32_t value = 0;
    auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last || first == last)
        throw XmlError("Load XML Invalid integer value (" + std::string(text) + ").");
    return value;
}

int32_t ParseIntegerOr(std::string_view text, int32_t fallback)
{
    try {
        return ParseInteger(text);
    } catch (const XmlError&) {
        return fallback;
    }
}

template <class R> void ReadRecord(pugi::xml_node element, R& record);

// One property of the record being read, as its description names it.
struct Slot
{
    enum Kind { Integer, Unsigned, String, Record, List } kind;
    std::string_view name;
    void* member;
    void (*read)(pugi::xml_node, void*); // nested records and lists
};

// Holds the largest property list of any record.
class SlotCollector
{
public:
    void Integer(std::string_view name, int32_t& value) { Add(Slot::Integer, name, &value, nullptr); }
    void Unsigned(std::string_view name, uint32_t& value) { Add(Slot::Unsigned, name, &value, nullptr); }
    void String(std::string_view name, std::string& value) { Add(Slot::String, name, &value, nullptr); }
    template <class R> void Record(std::string_view name, R& nested)
    {
        Add(Slot::Record, name, &nested,
            [](pugi::xml_node node, void* p) { ReadRecord(node, *static_cast<R*>(p)); });
    }
    template <class Item> void List(std::string_view name, std::vector<Item>& items)
    {
        Add(Slot::List, name, &items, [](pugi::xml_node node, void* p) {
            auto& list = *static_cast<std::vector<Item>*>(p);
            list.clear();
            if (!node)
                return;
            size_t items = 0;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
                ++items;
            list.reserve(items);
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                if (child.type() == pugi::node_element && std::strcmp(child.name(), "o") == 0)
                    ReadRecord(child, list.emplace_back());
            }
        });
    }

    std::array<Slot, 24> slots {};
    size_t count = 0;

private:
    void Add(Slot::Kind kind, std::string_view name, void* member, void (*read)(pugi::xml_node, void*))
    {
        slots.at(count++) = Slot { kind, name, member, read };
    }
};

template <class R> void ReadRecord(pugi::xml_node element, R& record)
{
    SlotCollector collector;
    DescribeProperties(record, collector);

    // One pass over the children finds the first match of every property;
    // a record element may hold many thousands of children. No two property
    // names of a record are equal ignoring case (a test checks it), so a child
    // matches one property at most; children mostly come in property order,
    // so the property after the last match is tried first.
    std::array<pugi::xml_node, 24> found {};
    size_t missing = collector.count;
    size_t next = 0;
    for (pugi::xml_node child = element.first_child(); child && missing; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const char* name = child.name();
        size_t match = collector.count;
        if (next < collector.count && !found[next]
            && equalIgnoringAsciiCase(name, collector.slots[next].name)) {
            match = next;
        } else {
            for (size_t i = 0; i < collector.count; ++i) {
                if (!found[i] && equalIgnoringAsciiCase(name, collector.slots[i].name)) {
                    match = i;
                    break;
                }
            }
        }
        if (match < collector.count) {
            found[match] = child;
            --missing;
            next = match + 1;
        }
    }

    std::string gathered;
    for (size_t i = 0; i < collector.count; ++i) {
        const Slot& slot = collector.slots[i];
        const pugi::xml_node node = found[i];
        switch (slot.kind) {
        case Slot::Integer:
            *static_cast<int32_t*>(slot.member)
                = node ? ParseInteger(ElementText(node, gathered)) : kAbsentInteger;
            break;
        case Slot::Unsigned:
            // The only unsigned values are the databases' wait averages: one
            // that is not a whole number reads as a missing one, which the
            // wait counts as 0, instead of ending the whole search.
            *static_cast<uint32_t*>(slot.member) = static_cast<uint32_t>(
                node ? ParseIntegerOr(ElementText(node, gathered), kAbsentInteger) : kAbsentInteger);
            break;
        case Slot::String:
            if (node)
                static_cast<std::string*>(slot.member)->assign(ElementText(node, gathered));
            else
                static_cast<std::string*>(slot.member)->clear();
            break;
        case Slot::Record:
            if (node)
                slot.read(node, slot.member);
            break;
        case Slot::List:
            slot.read(node, slot.member);
            break;
        }
    }
}

// A start tag that breaks off still leaves its element in the tree, empty; it
// was never opened, so it must not count as present (a cut-off "<statuscd"
// would otherwise read as an invalid integer). It is the deepest last node.
void DropUnfinishedElement(pugi::xml_document& document)
{
    pugi::xml_node node = document;
    while (node.last_child())
        node = node.last_child();
    if (node.type() == pugi::node_element && node.parent())
        node.parent().remove_child(node);
}

// Whether the text may hold a comment, a processing instruction or an XML
// declaration: markup that the parse drops without leaving a node.
bool MayHoldDroppedMarkup(std::string_view text)
{
    for (const char mark : { '!', '?' }) {
        for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
            if (at > 0 && text[at - 1] == '<')
                return true;
        }
    }
    return false;
}

template <class R> void LoadDocument(R& record, std::string_view text)
{
    // Keeping an element's opening character data in the element itself
    // saves a node per value, about a third of the parse. It reads the same
    // text in every case but one: white space standing alone before an end
    // tag is kept only in an element without other content, and dropped
    // markup (a comment, say) between a value and that white space would hide
    // the value from that rule. Texts that may hold such markup are parsed
    // with a node for every piece of character data.
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    if (!MayHoldDroppedMarkup(text))
        options |= pugi::parse_embed_pcdata;

    pugi::xml_document document;
    // A broken document keeps the tree parsed up to the fault, which is what
    // we read; the parse status is deliberately not an error.
    const pugi::xml_parse_result result
        = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (result.status == pugi::status_bad_start_element || result.status == pugi::status_bad_attribute)
        DropUnfinishedElement(document);
    const pugi::xml_node root = document.document_element();
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && equalIgnoringAsciiCase(child.name(), R::ClassName)) {
            ReadRecord(child, record);
            return;
        }
    }
}

} // namespace

void LoadXML(TKLEVRequest& record, std::string_view text)
{
    LoadDocument(record, text);
}

void LoadXML(TKLEVResponse& record, std::string_view text)
{
    LoadDocument(record, text);
}

} // namespace brevant
