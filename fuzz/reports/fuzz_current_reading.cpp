// Pages of the current profile come from anywhere on the web: any address
// and markup must yield a number and a title without a fault, a number made
// of capitals and digits only (or the "not available" text), and texts never
// longer than what they were read from.
//
// Input: one byte choosing the database (website id; ids outside the table
// too), the page's address up to the first line break, then its markup.
#include "reports/CurrentReading.h"

#include <algorithm>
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

bool isNumberCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int id = static_cast<int>(data[0] % 8) - 1;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t lineBreak = std::min(rest.find('\n'), rest.size());
    const std::string_view url = rest.substr(0, lineBreak);
    const std::string_view html = rest.substr(std::min(lineBreak + 1, rest.size()));

    const brevant::PageIdentity page = brevant::ReadCurrentPage(static_cast<brevant::Website>(id), url, html);
    if (id < 0 || id > 4) {
        check(page.number.empty() && page.title.empty());
        return 0;
    }
    check(page.number == brevant::kNumberNotAvailable
        || (page.number.size() < 25
            && std::all_of(page.number.begin(), page.number.end(), isNumberCharacter)));
    // Character references never grow: the shortest, "&lt;", is four bytes
    // for one, and a number's "US" stands for what the address held.
    check(page.title.size() <= html.size());
    check(brevant::PercentDecoded(url).size() <= url.size());
    check(brevant::DocumentTitle(html).size() <= html.size());
    check(brevant::MetaContent(html, "DC.title").size() <= html.size());
    return 0;
}
