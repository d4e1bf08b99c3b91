#pragma once

// What the result browsers remember of each loaded page, as plain rules: the
// address that adding the page to a report uses, whether a page belongs to
// the maker's own site, whether an EspaceNet page is a bibliographic view,
// and which link of a USPTO page leads to the patent's images.

#include "search/Databases.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

struct Config;

// What a completed page of a database is read for.
struct CaptureRule
{
    // Only a bibliographic view is read, and it becomes the master page
    // (EspaceNet); other pages keep the last bibliographic view's values.
    bool bibliographicOnly;
    // The number is read from the page text, else from the page HTML; the
    // title always comes from the HTML.
    bool numberFromText;
    // The page's image link becomes its address: none, the granted-patent
    // image hosts, or the application image hosts.
    enum class ImageLinks { None, Patents, Applications } imageLinks;
};

constexpr CaptureRule captureRule(Website website)
{
    constexpr std::array<CaptureRule, kWebsiteCount> rules { {
        /* USPTO */ { false, false, CaptureRule::ImageLinks::Patents },
        /* EspaceNet */ { true, true, CaptureRule::ImageLinks::None },
        /* Wipo */ { false, false, CaptureRule::ImageLinks::None },
        /* GooglePatents */ { false, true, CaptureRule::ImageLinks::None },
        /* USPTOApplications */ { false, false, CaptureRule::ImageLinks::Applications },
    } };
    return rules[static_cast<std::size_t>(website)];
}

static_assert(captureRule(Website::EspaceNet).bibliographicOnly);
static_assert(captureRule(Website::USPTOApplications).imageLinks == CaptureRule::ImageLinks::Applications);

// A link leads to a patent's image pages when it contains the address of
// either numbered image host or, failing both, the fallback text. Empty
// entries never match.
struct ImageLinkRule
{
    std::array<std::string, 2> hosts;
    std::string fallback;
};

// The granted-patent image hosts and the address prefix they share.
ImageLinkRule UsptoImageLinkRule(const Config& config);
// The application image hosts, and the application image link's own marker.
ImageLinkRule UsptoAppImageLinkRule(const Config& config);

// The first link, in document order, that leads to the images; none when no
// link does.
std::optional<std::string> FindImageLink(const std::vector<std::string>& links, const ImageLinkRule& rule);

// A page of the maker's site (the address contains the site's address,
// letter case included). An empty site address matches nothing.
bool IsMakersSite(std::string_view url, std::string_view makersSite);

// An EspaceNet bibliographic view: "Bibliographic data" within the first 100
// characters of the page text.
bool IsBibliographicPage(std::u16string_view pageText);

// Two addresses equal but for the letter case of ASCII letters.
bool SameUrlIgnoringCase(std::string_view a, std::string_view b);

// The remembered page address of a database when its browser starts a
// navigation. For the USPTO databases (previous given) a navigation to the
// address already held, in any letter case, keeps it and sets *previous:
// that is the image link being followed, and the page it was found on keeps
// its number and title.
void RememberNavigation(std::string& pageUrl, bool* previous, std::string_view target);

} // namespace brevant
