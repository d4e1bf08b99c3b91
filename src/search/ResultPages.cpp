#include "search/ResultPages.h"

#include "platform/config/Config.h"
#include "platform/text/AsciiCase.h"

namespace brevant {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return !part.empty() && text.find(part) != std::string_view::npos;
}

} // namespace

ImageLinkRule UsptoImageLinkRule(const Config& config)
{
    return { { config.usptoImageHosts[0], config.usptoImageHosts[1] }, config.usptoImagePrefix };
}

ImageLinkRule UsptoAppImageLinkRule(const Config& config)
{
    return { { config.usptoAppImageHosts[0], config.usptoAppImageHosts[1] }, ".aiw?Docid=" };
}

std::optional<std::string> FindImageLink(const std::vector<std::string>& links, const ImageLinkRule& rule)
{
    for (const std::string& link : links)
        if (contains(link, rule.hosts[0]) || contains(link, rule.hosts[1]) || contains(link, rule.fallback))
            return link;
    return std::nullopt;
}

bool IsMakersSite(std::string_view url, std::string_view makersSite)
{
    return contains(url, makersSite);
}

bool IsBibliographicPage(std::u16string_view pageText)
{
    return pageText.substr(0, 100).find(u"Bibliographic data") != std::u16string_view::npos;
}

bool SameUrlIgnoringCase(std::string_view a, std::string_view b)
{
    return equalIgnoringAsciiCase(a, b);
}

void RememberNavigation(std::string& pageUrl, bool* previous, std::string_view target)
{
    if (previous) {
        *previous = SameUrlIgnoringCase(target, pageUrl);
        if (*previous)
            return;
    }
    pageUrl = std::string(target);
}

} // namespace brevant
