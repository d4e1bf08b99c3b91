#include "reports/LikeMatch.h"

#include <cstddef>

namespace brevant {

namespace {

// Appends the characters of a UTF-8 text, folded; a byte that starts no valid
// sequence stands for itself as U+FFFD, so it can only match a wildcard.
void AppendFolded(std::u32string& out, std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c;
        std::size_t length;
        if (b < 0x80) {
            out += FoldCodePageCase(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            length = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            length = 4;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        bool valid = i + length <= s.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            valid = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        if (!valid) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += FoldCodePageCase(c);
        i += length;
    }
}

} // namespace

char32_t FoldCodePageCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    // À..Þ but the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    switch (c) {
    case 0x0160: // Š
        return 0x0161;
    case 0x0152: // Œ
        return 0x0153;
    case 0x017D: // Ž
        return 0x017E;
    case 0x0178: // Ÿ
        return 0x00FF;
    default:
        return c;
    }
}

LikePattern::LikePattern(std::string_view utf8Pattern)
{
    std::u32string folded;
    AppendFolded(folded, utf8Pattern);
    anchoredStart_ = folded.empty() || folded.front() != U'%';
    anchoredEnd_ = folded.empty() || folded.back() != U'%';
    std::u32string piece;
    for (char32_t c : folded) {
        if (c == U'%') {
            if (!piece.empty())
                pieces_.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces_.push_back(std::move(piece));
}

bool LikePattern::matches(std::string_view utf8Text) const
{
    thread_local std::u32string text;
    text.clear();
    AppendFolded(text, utf8Text);
    const std::u32string_view t(text);

    if (pieces_.empty())
        // "" matches only "", and any run of wildcards matches everything.
        return !(anchoredStart_ && anchoredEnd_) || t.empty();

    std::size_t at = 0;
    std::size_t first = 0;
    std::size_t last = pieces_.size();
    if (anchoredStart_) {
        if (!t.starts_with(pieces_.front()))
            return false;
        at = pieces_.front().size();
        first = 1;
    }
    if (anchoredEnd_ && last > first) {
        const std::u32string& tail = pieces_.back();
        if (t.size() < at + tail.size() || !t.ends_with(tail))
            return false;
        --last;
    } else if (anchoredEnd_ && pieces_.size() == 1) {
        // One piece anchored at both ends: the whole text.
        return at == t.size();
    }
    // With the tail checked, the middle pieces must fit before it.
    const std::size_t end = anchoredEnd_ ? t.size() - pieces_.back().size() : t.size();
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t found = t.substr(0, end).find(pieces_[i], at);
        if (found == std::u32string_view::npos)
            return false;
        at = found + pieces_[i].size();
    }
    return true;
}

bool LikeMatches(std::string_view utf8Pattern, std::string_view utf8Text)
{
    return LikePattern(utf8Pattern).matches(utf8Text);
}

} // namespace brevant
