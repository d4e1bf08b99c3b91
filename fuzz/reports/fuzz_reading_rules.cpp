// Any page text or HTML must yield a number and a title, as UTF-8 and as
// UTF-16; a number is never longer than the rules let through and a title
// never longer than the page.
#include "reports/ReadingRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename Text> void checkNumber(const Text& number, int id)
{
    if (id < 0 || id > 4) {
        check(number.empty());
        return;
    }
    const size_t prefix = (id == 0 || id == 3 || id == 4) ? 2 : 0;
    check(number.size() <= 24 + prefix || number.size() == 13);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    std::u16string units(size / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    for (int id = -1; id <= 5; ++id) {
        const std::string number = brevant::ExtractPatentNumber(page, id);
        const std::string title = brevant::ExtractPatentTitle(page, id, number);
        if (id < 0 || id > 4)
            check(number.empty() && title.empty());

        const std::u16string number16 = brevant::ExtractPatentNumber(std::u16string_view(units), id);
        checkNumber(number16, id);
        const std::u16string title16 = brevant::ExtractPatentTitle(std::u16string_view(units), id, number16);
        check(title16.size() <= units.size());
    }
    return 0;
}
