// What a browser hands over to NPP_New (a MIME type and the embedding
// element's attributes, as arbitrary bytes), against registrations made from
// the same bytes. Checks that creation follows the acceptance rule, that the
// parameters stay aligned, and that splitting a registration text agrees
// with a plain reading of the rule.

#include "plugin/NPPlugin.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The rule read literally: items are the maximal runs between separators,
// except that separators at the very start produce nothing, and a text
// ending in a separator adds one empty item.
QStringList referenceSplit(const std::string& text)
{
    QStringList items;
    std::string current;
    bool seenItem = false;
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ';' || text[start] == '|'))
        ++start;
    if (start == text.size())
        return text.empty() ? items : QStringList { QString() };
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ';' || c == '|') {
            if (seenItem || !current.empty())
                items.append(QString::fromUtf8(current.data(), static_cast<qsizetype>(current.size())));
            current.clear();
            seenItem = false;
            while (i + 1 < text.size() && (text[i + 1] == ';' || text[i + 1] == '|'))
                ++i;
            if (i + 1 == text.size())
                items.append(QString());
        } else {
            current.push_back(c);
            seenItem = true;
        }
    }
    if (seenItem)
        items.append(QString::fromUtf8(current.data(), static_cast<qsizetype>(current.size())));
    return items;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Fields separated by NUL: registration text, MIME type, then name/value pairs.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    const std::string registration = fields[0];
    check(TPluginClassInfo::SplitMimeTypes(registration) == referenceSplit(registration));

    Plugins().Clear();
    TPlugin::Register<TPlugin>(registration, nullptr);
    NPPluginFuncs funcs {};
    NP_GetEntryPoints(&funcs);

    std::string type = fields.size() > 1 ? fields[1] : std::string();
    std::vector<char*> argn;
    std::vector<char*> argv;
    for (std::size_t i = 2; i + 1 < fields.size() && argn.size() < 100; i += 2) {
        argn.push_back(fields[i].data());
        argv.push_back(fields[i + 1].data());
    }
    NPP_t npp { nullptr, nullptr };
    const NPError result = funcs.newp(type.data(), &npp, NP_EMBED, static_cast<std::int16_t>(argn.size()),
        argn.data(), argv.data(), nullptr);
    const bool interested = TPlugin::IsInterested(TPluginClassInfo::SplitMimeTypes(registration),
        QString::fromUtf8(type.c_str()), NP_EMBED, {}, {}, nullptr);
    check((result == NPERR_NO_ERROR) == interested);
    if (result == NPERR_NO_ERROR) {
        auto* object = static_cast<TPlugin*>(npp.pdata);
        check(object->ParamNames().size() == static_cast<qsizetype>(argn.size()));
        check(object->ParamValues().size() == object->ParamNames().size());
        NPStream stream {};
        check(funcs.writeready(&npp, &stream) == 0);
        check(funcs.destroy(&npp, nullptr) == NPERR_NO_ERROR);
    } else {
        check(npp.pdata == nullptr);
    }
    Plugins().Clear();
    return 0;
}
