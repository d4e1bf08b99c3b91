#include "server/protocol/AnswerWriter.h"

#include "platform/text/CodePage.h"
#include "service/KLEVXml.h"

#include <iterator>
#include <stdexcept>
#include <utility>
#include <zlib.h>

namespace brevant::server {

namespace {

// Where the client's rewriting looks for the items of each list: the lists
// that stand before everything else, and the lists that follow the anchor
// element, in their order.
constexpr std::string_view kLeadingLists[] = { "searchtimes" };
constexpr std::string_view kListAnchor = "messagetype";
constexpr std::string_view kTrailingLists[] = { "viewdownloadreports", "viewmysearches", "pendingimages" };
// Properties whose element the service names differently.
constexpr std::pair<std::string_view, std::string_view> kRenamed[] = { { "messagetext", "message" } };

std::string_view wireName(std::string_view name)
{
    for (const auto& [property, element] : kRenamed)
        if (property == name)
            return element;
    return name;
}

// Elements of plain properties and nested records, appended to `out`.
class Elements
{
public:
    explicit Elements(std::string& out)
        : out_(out)
    { }
    void Integer(std::string_view name, int32_t value)
    {
        open(name);
        out_ += std::to_string(value);
        close(name);
    }
    // Unsigned values travel as their 32-bit signed reading, which is what the
    // client reads back.
    void Unsigned(std::string_view name, uint32_t value) { Integer(name, static_cast<int32_t>(value)); }
    void String(std::string_view name, const std::string& value)
    {
        if (value.empty())
            return;
        open(name);
        // The escaping writes each line feed as a Windows line end; a line end
        // that is already one must not become two lines on the client.
        if (value.find("\r\n") == std::string::npos) {
            AppendEscapedText(out_, value);
        } else {
            std::string oneLineFeed;
            oneLineFeed.reserve(value.size());
            for (size_t i = 0; i < value.size(); ++i)
                if (!(value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n'))
                    oneLineFeed += value[i];
            AppendEscapedText(out_, oneLineFeed);
        }
        close(name);
    }
    template <class R> void Record(std::string_view name, const R& nested)
    {
        if (nested == R {})
            return;
        open(name);
        DescribeProperties(nested, *this);
        close(name);
    }
    template <class Item> void List(std::string_view name, const std::vector<Item>&)
    {
        throw std::logic_error("the answer layout has no place for the nested list " + std::string(name));
    }

    // One list item: an element named after its list.
    template <class Item> void item(std::string_view list, const Item& value)
    {
        open(list);
        DescribeProperties(value, *this);
        close(list);
    }

private:
    void open(std::string_view name)
    {
        out_ += '<';
        out_ += wireName(name);
        out_ += '>';
    }
    void close(std::string_view name)
    {
        out_ += "</";
        out_ += wireName(name);
        out_ += '>';
    }
    std::string& out_;
};

// Sorts the response's properties into the parts of the layout.
class AnswerLayout
{
public:
    void Integer(std::string_view name, int32_t value)
    {
        Elements(name == kListAnchor ? anchor_ : plain_).Integer(name, value);
    }
    void Unsigned(std::string_view name, uint32_t value)
    {
        Elements(name == kListAnchor ? anchor_ : plain_).Unsigned(name, value);
    }
    void String(std::string_view name, const std::string& value)
    {
        Elements(name == kListAnchor ? anchor_ : plain_).String(name, value);
    }
    template <class R> void Record(std::string_view name, const R& nested)
    {
        Elements(records_).Record(name, nested);
    }
    template <class Item> void List(std::string_view name, const std::vector<Item>& items)
    {
        std::string* out = listPart(name);
        if (!out)
            throw std::logic_error("the answer layout has no place for the list " + std::string(name));
        Elements e(*out);
        for (const Item& i : items)
            e.item(name, i);
    }

    std::string text() const
    {
        std::string s = "<klevresponse>";
        for (const auto& l : leading_)
            s += l;
        s += plain_;
        s += records_;
        s += anchor_;
        for (const auto& l : trailing_)
            s += l;
        s += "</klevresponse>";
        return s;
    }

private:
    std::string* listPart(std::string_view name)
    {
        for (size_t i = 0; i < std::size(kLeadingLists); ++i)
            if (kLeadingLists[i] == name)
                return &leading_[i];
        for (size_t i = 0; i < std::size(kTrailingLists); ++i)
            if (kTrailingLists[i] == name)
                return &trailing_[i];
        return nullptr;
    }

    std::string leading_[std::size(kLeadingLists)];
    std::string plain_;
    std::string records_;
    std::string anchor_;
    std::string trailing_[std::size(kTrailingLists)];
};

} // namespace

std::string writeAnswerXml(const TKLEVResponse& answer)
{
    AnswerLayout layout;
    DescribeProperties(answer, layout);
    return layout.text();
}

std::string encodeAnswerBody(std::string_view xml)
{
    std::string text = Utf8ToWin1252(xml);
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
        reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        throw std::runtime_error("compressing an answer failed");
    out.resize(size);
    return out;
}

} // namespace brevant::server
