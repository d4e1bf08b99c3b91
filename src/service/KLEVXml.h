#pragma once
// The XML form of the protocol records.
//
// SaveXML writes a record as the tool sends it: no declaration, no white space
// between elements, the record element inside <data PropFormat="node">,
// integers always written, empty strings, empty nested records and empty lists
// left out, list items as <o> elements.
//
// LoadXML reads a document into a record that may already hold values:
// - the record element is the first child of the document element whose name
//   is the record's class name; without one the record is left as it was;
// - each property takes the first child element of that name (names compared
//   without regard to ASCII letter case); an absent integer becomes
//   kAbsentInteger, an absent string becomes empty, an absent nested record
//   keeps its values; a list is emptied in every case and gets one item per
//   child element named exactly "o";
// - a document that is not well formed is read as far as the parse got;
// - an integer element whose text is not a decimal 32-bit number throws
//   XmlError; properties read before it keep their new values.
#include "service/KLEVRecords.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevant {

class XmlError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Appends `text` as element text or attribute value: the five XML special
// characters as entities, a line feed as carriage return plus line feed.
void AppendEscapedText(std::string& out, std::string_view text);

namespace detail {

class NodeWriter
{
public:
    explicit NodeWriter(std::string& out)
        : out_(out)
    { }
    void Integer(std::string_view name, int32_t value)
    {
        Open(name);
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
        Close(name);
    }
    // Unsigned values travel as their 32-bit signed reading.
    void Unsigned(std::string_view name, uint32_t value) { Integer(name, static_cast<int32_t>(value)); }
    void String(std::string_view name, const std::string& value)
    {
        if (value.empty())
            return;
        Open(name);
        AppendEscapedText(out_, value);
        Close(name);
    }
    template <class R> void Record(std::string_view name, const R& nested)
    {
        Element(name, [&] { DescribeProperties(nested, *this); });
    }
    template <class Item> void List(std::string_view name, const std::vector<Item>& items)
    {
        if (items.empty())
            return;
        Open(name);
        for (const Item& item : items) {
            out_ += "<o>";
            DescribeProperties(item, *this);
            out_ += "</o>";
        }
        Close(name);
    }

    // Writes <name>...</name> around what `content` appends, or nothing when
    // it appends nothing.
    template <class F> void Element(std::string_view name, F&& content)
    {
        const size_t start = out_.size();
        Open(name);
        const size_t inner = out_.size();
        content();
        if (out_.size() == inner)
            out_.resize(start);
        else
            Close(name);
    }

private:
    void Open(std::string_view name)
    {
        out_ += '<';
        out_ += name;
        out_ += '>';
    }
    void Close(std::string_view name)
    {
        out_ += "</";
        out_ += name;
        out_ += '>';
    }
    std::string& out_;
};

} // namespace detail

// The document text of any record.
template <KLEVRecord R> std::string SaveXML(const R& record)
{
    std::string out = "<data PropFormat=\"node\">";
    detail::NodeWriter writer(out);
    writer.Element(R::ClassName, [&] { DescribeProperties(record, writer); });
    out += "</data>";
    return out;
}

void LoadXML(TKLEVRequest& record, std::string_view text);
void LoadXML(TKLEVResponse& record, std::string_view text);

} // namespace brevant
