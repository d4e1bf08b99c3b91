#pragma once

namespace brevant {

// True for the characters a trim removes: every code of 32 or lower.
constexpr bool isTrimmable(char32_t c)
{
    return c <= 32;
}

} // namespace brevant
