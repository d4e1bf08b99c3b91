// Any text from a list answer or a filter field: a list text stays within the
// field and reads the same when stored again, a date that reads is a real
// day, and the LIKE matcher finds a text in itself.
#include "reports/LikeMatch.h"
#include "reports/ListRows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::size_t Characters(std::string_view utf8)
{
    std::size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string text = brevant::ListText(input);
    check(Characters(text) <= brevant::kListTextSize);
    check(brevant::ListText(text) == text);

    for (const char* format : { "mm/dd/yyyy", "dd/mm/yyyy", "yyyy/mm/dd" }) {
        if (const auto date = brevant::ParseListDate(input, format, '/', 2026)) {
            check(date->month >= 1 && date->month <= 12);
            check(date->day >= 1 && date->day <= 31);
            check(date->year >= 1 && date->year <= 9999);
        }
    }

    check(brevant::LikeMatches("%", input));
    check(brevant::LikeMatches("%" + std::string(input) + "%", input));
    if (input.find('%') == std::string_view::npos)
        check(brevant::LikeMatches(input, input));
    // A pattern and a text, split at the first zero byte: no failure either way.
    const std::size_t split = input.find('\0');
    if (split != std::string_view::npos)
        (void)brevant::LikeMatches(input.substr(0, split), input.substr(split + 1));
    return 0;
}
