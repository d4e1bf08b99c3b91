/*
 * Rewrites list answers in three passes over the whole text, one for each list name in turn. Each
 * pass turns every item tag of that name into <o> and </o>, then wraps all the items in one pair
 * of the name's tags, placed at anchors found in the rewritten text. Later passes anchor on tags
 * that earlier passes inserted, such as </viewdownloadreports>, so the order of the three Step
 * calls matters. A name whose opening tag never appears leaves the text unchanged.
 */
#include "StepwiseListRewrite.h"

#include <cctype>
#include <initializer_list>

namespace {

// Texts of different lengths are never equal, so a tag that would run past the end of the text is
// not matched.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Replaces the list's start and end tags by <o> and </o>, letters compared
// without regard to case; keeps where the first item starts and where the
// last one ends.
std::string ReplaceItems(const std::string& text, const std::string& open, const std::string& close,
    size_t& firstItem, size_t& lastItemEnd)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = std::string_view(text).substr(i);
        // firstItem is set only at the first opening tag, while lastItemEnd moves on with every
        // closing tag. Both are offsets into the rewritten text, not the input.
        if (EqualIgnoringCase(rest.substr(0, open.size()), open)) {
            if (firstItem == std::string::npos)
                firstItem = out.size();
            out += "<o>";
            i += open.size();
        } else if (EqualIgnoringCase(rest.substr(0, close.size()), close)) {
            out += "</o>";
            lastItemEnd = out.size();
            i += close.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

struct Anchor
{
    std::string tag;
    bool after;
    std::string onlyIf;
};

// Tries the anchors in the order given and takes the first whose onlyIf text is present (an empty
// onlyIf always counts) and whose tag is found. With after set, the offset is just past the tag: a
// tag of 14 characters found at 40 gives 54.
size_t Locate(const std::string& text, std::initializer_list<Anchor> anchors)
{
    for (const Anchor& a : anchors) {
        if (!a.onlyIf.empty() && text.find(a.onlyIf) == std::string::npos)
            continue;
        const size_t at = text.find(a.tag);
        if (at != std::string::npos)
            return a.after ? at + a.tag.size() : at;
    }
    return std::string::npos;
}

void Step(std::string& text, const std::string& name, std::initializer_list<Anchor> opens,
    std::initializer_list<Anchor> closes)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    if (text.find(open) == std::string::npos)
        return;
    size_t firstItem = std::string::npos;
    size_t lastItemEnd = std::string::npos;
    text = ReplaceItems(text, open, close, firstItem, lastItemEnd);
    // Without a usable anchor, the list opens where its first item began and closes where its last
    // item ended, or at the very end of the text if no item was closed.
    size_t openAt = Locate(text, opens);
    if (openAt == std::string::npos)
        openAt = firstItem;
    size_t closeAt = Locate(text, closes);
    if (closeAt == std::string::npos)
        closeAt = lastItemEnd == std::string::npos ? text.size() : lastItemEnd;
    // The later offset is filled first so the earlier one is not shifted. With openAt 10 and
    // closeAt 50, the closing tag goes in at 50, then the opening tag at 10.
    if (closeAt >= openAt) {
        text.insert(closeAt, close);
        text.insert(openAt, open);
    } else {
        text.insert(openAt, open);
        text.insert(closeAt, close);
    }
}

} // namespace

std::string StepwiseListRewrite(std::string_view input)
{
    std::string text(input);
    Step(text, "viewdownloadreports", { { "</messagetype>", true, "" } },
        { { "<viewmysearches>", false, "" }, { "<pendingimages>", false, "" },
            { "</TKLEVResponse>", false, "" } });
    // The <pendingimages> anchor is used only when the text also holds </pendingimages>; otherwise
    // the list closes before </TKLEVResponse>.
    Step(text, "viewmysearches", { { "</viewdownloadreports>", true, "" }, { "</userprofile>", true, "" } },
        { { "<pendingimages>", false, "</pendingimages>" }, { "</TKLEVResponse>", false, "" } });
    Step(text, "pendingimages", { { "</viewmysearches>", true, "" }, { "</viewdownloadreports>", true, "" } },
        { { "</TKLEVResponse>", false, "" } });
    return text;
}
