#pragma once

// The LIKE of the list filters: '%' stands for any run of characters, every
// other character for itself, and letters match without regard to case for
// every letter of the 8-bit code page (Windows-1252), not only A to Z. Pure
// code on UTF-8 text.

#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// The lower-case letter of a Windows-1252 capital; every other character as it is.
char32_t FoldCodePageCase(char32_t c);

// A pattern prepared once for many texts.
class LikePattern
{
public:
    explicit LikePattern(std::string_view utf8Pattern);
    bool matches(std::string_view utf8Text) const;

private:
    // Folded pieces between the wildcards.
    std::vector<std::u32string> pieces_;
    bool anchoredStart_ = true;
    bool anchoredEnd_ = true;
};

bool LikeMatches(std::string_view utf8Pattern, std::string_view utf8Text);

} // namespace brevant
