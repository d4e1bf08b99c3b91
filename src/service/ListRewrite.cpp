// The list-answer rewriting in one scan and one copy.
//
// Read as written, the rewriting is three steps, each replacing one list's
// item tags and inserting that list's start and end tags at anchors that may
// themselves have been inserted by an earlier step. Run literally that is
// three copies of the text and a dozen searches through it. Instead, one scan
// records the few tags that matter, the three steps run on that record (the
// text plus a handful of insertions), and one copy writes the result.
#include "service/ResponseRewrite.h"

#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace brevant {

namespace {

enum Tag : uint8_t { kReports, kSearches, kPending, kMessageType, kUserProfile, kResponse, kTagCount };
constexpr std::array<std::string_view, kTagCount> kTagNames = { "viewdownloadreports", "viewmysearches",
    "pendingimages", "messagetype", "userprofile", "TKLEVResponse" };
constexpr size_t kListCount = 3; // the first three tags are lists

// One of the tag texts "<name>" or "</name>".
struct TagText
{
    Tag tag;
    bool close;
    bool operator==(const TagText&) const = default;
};

std::string_view Spelled(TagText t)
{
    static const auto texts = [] {
        std::array<std::array<std::string, 2>, kTagCount> all;
        for (size_t i = 0; i < kTagCount; ++i) {
            all[i][0] = "<" + std::string(kTagNames[i]) + ">";
            all[i][1] = "</" + std::string(kTagNames[i]) + ">";
        }
        return all;
    }();
    return texts[t.tag][t.close];
}

// For each byte, the tags whose name starts with it in either letter case.
constexpr std::array<uint8_t, 256> kCandidates = [] {
    std::array<uint8_t, 256> table {};
    for (size_t t = 0; t < kTagCount; ++t) {
        for (int c = 0; c < 256; ++c) {
            if (equalIgnoringAsciiCase(static_cast<char>(c), kTagNames[t][0]))
                table[c] |= static_cast<uint8_t>(1u << t);
        }
    }
    return table;
}();

// A point of the text being rewritten: in front of the original character at
// `pos`, among the insertions there by `order` (original text has the highest).
struct Place
{
    size_t pos;
    double order;
    auto operator<=>(const Place&) const = default;
};

// A list item tag, replaced by <o> or </o> once its list's step has run.
struct ItemTag
{
    size_t pos;
    uint8_t length;
    Tag list;
    bool close;
};

class ListAnswerRewriter
{
public:
    explicit ListAnswerRewriter(std::string_view text)
        : text_(text)
    {
        Scan();
    }

    std::string Run()
    {
        if (Contains({ kReports, false })) {
            Wrap(kReports, { { { kMessageType, true }, true } },
                { { { kSearches, false }, false }, { { kPending, false }, false },
                    { { kResponse, true }, false } });
        }
        if (Contains({ kSearches, false })) {
            Wrap(kSearches, { { { kReports, true }, true }, { { kUserProfile, true }, true } },
                { { { kPending, false }, false, TagText { kPending, true } },
                    { { kResponse, true }, false } });
        }
        if (Contains({ kPending, false })) {
            Wrap(kPending, { { { kSearches, true }, true }, { { kReports, true }, true } },
                { { { kResponse, true }, false } });
        }
        return Write();
    }

private:
    struct Insertion
    {
        Place at;
        TagText tag;
    };
    struct Found
    {
        size_t pos;
        size_t length;
    };
    struct Anchor
    {
        TagText tag;
        bool after;
        std::optional<TagText> onlyIf = std::nullopt;
    };
    static constexpr double kOriginal = std::numeric_limits<double>::infinity();

    // Records every list item tag (any letter case), and the first exact
    // occurrence of every tag text.
    void Scan()
    {
        const char* p = text_.data();
        const size_t n = text_.size();
        for (size_t at = 0; at < n; ++at) {
            const void* hit = std::memchr(p + at, '<', n - at);
            if (!hit)
                break;
            at = static_cast<size_t>(static_cast<const char*>(hit) - p);
            const bool close = at + 1 < n && p[at + 1] == '/';
            const size_t name = at + 1 + (close ? 1 : 0);
            if (name >= n)
                break;
            // Most tags are none of these; their first letter tells.
            const uint8_t candidates = kCandidates[static_cast<unsigned char>(p[name])];
            if (candidates == 0)
                continue;
            for (size_t t = 0; t < kTagCount; ++t) {
                const std::string_view tagName = kTagNames[t];
                if (!(candidates & (1u << t)) || n - name < tagName.size() + 1
                    || p[name + tagName.size()] != '>')
                    continue;
                bool same = true;
                bool exact = true;
                for (size_t i = 0; i < tagName.size() && same; ++i) {
                    same = equalIgnoringAsciiCase(p[name + i], tagName[i]);
                    exact = exact && p[name + i] == tagName[i];
                }
                if (!same)
                    continue;
                const auto tag = static_cast<Tag>(t);
                const size_t length = name + tagName.size() + 1 - at;
                if (exact && !firstExact_[t][close])
                    firstExact_[t][close] = Found { at, length };
                if (t < kListCount)
                    items_.push_back({ at, static_cast<uint8_t>(length), tag, close });
                at += length - 1;
                break;
            }
        }
    }

    // Orders of the insertions at `pos`, to place a new one among them.
    std::vector<double> OrdersAt(size_t pos) const
    {
        std::vector<double> orders;
        for (const Insertion& i : inserted_) {
            if (i.at.pos == pos)
                orders.push_back(i.at.order);
        }
        std::sort(orders.begin(), orders.end());
        return orders;
    }

    // Directly in front of the original character at `pos`.
    Place BeforeOriginal(size_t pos) const
    {
        const auto orders = OrdersAt(pos);
        return { pos, orders.empty() ? 0.0 : orders.back() + 1 };
    }
    // Directly behind the original character before `pos`.
    Place AfterOriginal(size_t pos) const
    {
        const auto orders = OrdersAt(pos);
        return { pos, orders.empty() ? 0.0 : orders.front() - 1 };
    }
    Place BeforeInserted(Place at) const
    {
        const auto orders = OrdersAt(at.pos);
        const auto it = std::lower_bound(orders.begin(), orders.end(), at.order);
        return { at.pos, it == orders.begin() ? at.order - 1 : (*(it - 1) + at.order) / 2 };
    }
    Place AfterInserted(Place at) const
    {
        const auto orders = OrdersAt(at.pos);
        const auto it = std::upper_bound(orders.begin(), orders.end(), at.order);
        return { at.pos, it == orders.end() ? at.order + 1 : (at.order + *it) / 2 };
    }

    // First occurrence of a tag text in the text as rewritten so far: an
    // original one that no step has replaced, or an inserted one.
    std::optional<Place> First(TagText t, bool* inserted) const
    {
        std::optional<Place> best;
        const auto& original = firstExact_[t.tag][t.close];
        if (original && !(t.tag < kListCount && wrapped_[t.tag]))
            best = Place { original->pos, kOriginal };
        *inserted = false;
        for (const Insertion& i : inserted_) {
            if (i.tag == t && (!best || i.at < *best)) {
                best = i.at;
                *inserted = true;
            }
        }
        return best;
    }

    bool Contains(TagText t) const
    {
        bool inserted;
        return First(t, &inserted).has_value();
    }

    std::optional<Place> Locate(std::initializer_list<Anchor> anchors) const
    {
        for (const Anchor& a : anchors) {
            if (a.onlyIf && !Contains(*a.onlyIf))
                continue;
            bool inserted;
            const std::optional<Place> at = First(a.tag, &inserted);
            if (!at)
                continue;
            if (inserted)
                return a.after ? AfterInserted(*at) : BeforeInserted(*at);
            return a.after ? AfterOriginal(at->pos + Spelled(a.tag).size()) : BeforeOriginal(at->pos);
        }
        return std::nullopt;
    }

    void Wrap(Tag list, std::initializer_list<Anchor> openAnchors, std::initializer_list<Anchor> closeAnchors)
    {
        wrapped_[list] = true;
        std::optional<size_t> firstItem, lastItemEnd;
        for (const ItemTag& item : items_) {
            if (item.list != list)
                continue;
            if (!item.close && !firstItem)
                firstItem = item.pos;
            if (item.close)
                lastItemEnd = item.pos + item.length;
        }
        std::optional<Place> open = Locate(openAnchors);
        if (!open)
            open = BeforeOriginal(firstItem.value_or(0));
        std::optional<Place> close = Locate(closeAnchors);
        if (!close)
            close = lastItemEnd ? AfterOriginal(*lastItemEnd) : BeforeOriginal(text_.size());
        inserted_.push_back({ *open, { list, false } });
        // Both tags at one point: the start tag comes first.
        if (*close == *open)
            close = AfterInserted(*open);
        inserted_.push_back({ *close, { list, true } });
    }

    std::string Write()
    {
        std::sort(inserted_.begin(), inserted_.end(),
            [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
        std::string out;
        out.reserve(text_.size() + 128);
        size_t copied = 0;
        auto next = inserted_.begin();
        const auto insertUpTo = [&](size_t pos) {
            for (; next != inserted_.end() && next->at.pos <= pos; ++next) {
                if (next->at.pos > copied) {
                    out.append(text_.data() + copied, next->at.pos - copied);
                    copied = next->at.pos;
                }
                out += Spelled(next->tag);
            }
        };
        for (const ItemTag& item : items_) {
            if (!wrapped_[item.list])
                continue;
            insertUpTo(item.pos);
            out.append(text_.data() + copied, item.pos - copied);
            out += item.close ? "</o>" : "<o>";
            copied = item.pos + item.length;
        }
        insertUpTo(text_.size());
        out.append(text_.data() + copied, text_.size() - copied);
        return out;
    }

    std::string_view text_;
    std::vector<ItemTag> items_;
    std::array<std::array<std::optional<Found>, 2>, kTagCount> firstExact_ {};
    std::array<bool, kListCount> wrapped_ {};
    std::vector<Insertion> inserted_;
};

} // namespace

std::string RewriteListAnswer(std::string_view text)
{
    return ListAnswerRewriter(text).Run();
}

} // namespace brevant
