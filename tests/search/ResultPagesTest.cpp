// The rules the result browsers apply to each page: image links, the maker's
// site, EspaceNet's bibliographic view, remembered addresses, and the
// arithmetic of the wait before a result tab is shown.

#include "search/ResultPages.h"
#include "platform/config/Config.h"
#include "search/SearchWait.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

Config defaults()
{
    return Config::fromLookup([](const char*) -> const char* { return nullptr; });
}

TEST(ImageLink, FirstLinkToEitherHostOrTheSharedPrefixWins)
{
    const ImageLinkRule rule = UsptoImageLinkRule(defaults());
    struct Case
    {
        const char* what;
        std::vector<std::string> links;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "no links", {}, std::nullopt },
        { "no image link", { "http://patft.uspto.gov/netahtml/PTO/search-adv.htm", "http://www.uspto.gov/" },
            std::nullopt },
        { "second host", { "http://x/", "http://patimg2.uspto.gov/.piw?Docid=07654321" },
            "http://patimg2.uspto.gov/.piw?Docid=07654321" },
        { "document order, not host order",
            { "http://patimg2.uspto.gov/.piw?a", "http://patimg1.uspto.gov/.piw?b" },
            "http://patimg2.uspto.gov/.piw?a" },
        { "shared prefix of another numbered host", { "http://patimg3.uspto.gov/.piw?c" },
            "http://patimg3.uspto.gov/.piw?c" },
        { "letter case counts", { "HTTP://PATIMG1.USPTO.GOV/.piw" }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindImageLink(c.links, rule), c.expected) << c.what;
}

TEST(ImageLink, ApplicationsFallBackToTheImageLinkMarker)
{
    const ImageLinkRule rule = UsptoAppImageLinkRule(defaults());
    EXPECT_EQ(FindImageLink({ "http://x/", "http://aiw1.uspto.gov/.aiw?Docid=2008" }, rule),
        "http://aiw1.uspto.gov/.aiw?Docid=2008");
    EXPECT_EQ(FindImageLink({ "http://mirror.example/.aiw?Docid=2008" }, rule),
        "http://mirror.example/.aiw?Docid=2008");
    // The granted-patent image hosts are not application images.
    EXPECT_EQ(FindImageLink({ "http://patimg1.uspto.gov/.piw?Docid=1" }, rule), std::nullopt);
}

// An unset address must not turn every link into an image link.
TEST(ImageLink, EmptyAddressesMatchNothing)
{
    const ImageLinkRule rule { { "", "" }, "" };
    EXPECT_EQ(FindImageLink({ "http://anything/" }, rule), std::nullopt);
}

TEST(MakersSite, MatchedAsATextWithItsLetterCase)
{
    EXPECT_TRUE(IsMakersSite("http://127.0.0.1:8080/tools/klev/assets/Wipo.png", "http://127.0.0.1:8080"));
    EXPECT_TRUE(IsMakersSite("http://www.maker.example/help", "http://www.maker.example"));
    EXPECT_FALSE(IsMakersSite("http://WWW.MAKER.EXAMPLE/help", "http://www.maker.example"));
    EXPECT_FALSE(IsMakersSite("http://127.0.0.2:8090/patents", "http://127.0.0.1:8080"));
    EXPECT_FALSE(IsMakersSite("http://anything/", ""));
}

TEST(BibliographicPage, OnlyWithinTheFirstHundredCharacters)
{
    EXPECT_TRUE(IsBibliographicPage(u"Bibliographic data: EP1234567 (A1)"));
    const std::u16string pad82(82, u' ');
    EXPECT_TRUE(IsBibliographicPage(pad82 + u"Bibliographic data")); // ends at character 100
    EXPECT_FALSE(IsBibliographicPage(pad82 + u" Bibliographic data"));
    EXPECT_FALSE(IsBibliographicPage(u"bibliographic data"));
    EXPECT_FALSE(IsBibliographicPage(u""));
}

TEST(RememberNavigation, UsptoKeepsTheHeldAddressWhenNavigatingToItInAnyCase)
{
    std::string url = "http://patimg1.uspto.gov/.piw?Docid=07654321";
    bool previous = false;
    RememberNavigation(url, &previous, "HTTP://PATIMG1.USPTO.GOV/.piw?docid=07654321");
    EXPECT_TRUE(previous);
    EXPECT_EQ(url, "http://patimg1.uspto.gov/.piw?Docid=07654321");

    RememberNavigation(url, &previous, "http://patft.uspto.gov/netacgi/nph-Parser?r=1");
    EXPECT_FALSE(previous);
    EXPECT_EQ(url, "http://patft.uspto.gov/netacgi/nph-Parser?r=1");

    // The other databases always take the new address.
    std::string espacenet = "http://a/";
    RememberNavigation(espacenet, nullptr, "http://A/");
    EXPECT_EQ(espacenet, "http://A/");
}

TEST(SearchWait, AverageOfZeroCountsFiveSecondsThenReveals)
{
    const std::uint32_t target = WaitTarget(0);
    EXPECT_EQ(target, 5u);
    std::vector<std::uint32_t> shown;
    std::int32_t counter = 0;
    WaitStep step = WaitStep::CountDown;
    while (step == WaitStep::CountDown) {
        ++counter;
        step = NextWaitStep(target, counter, false);
        if (step == WaitStep::CountDown)
            shown.push_back(SecondsLeft(target, counter));
    }
    EXPECT_EQ(shown, (std::vector<std::uint32_t> { 4, 3, 2, 1 }));
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(step, WaitStep::Reveal);
    EXPECT_EQ(WaitProgressMaximum(0), 4);
}

TEST(SearchWait, TimeUpWhileAnotherTabIsRevealedQueuesUntilFree)
{
    EXPECT_EQ(NextWaitStep(5, 5, true), WaitStep::Queue);
    EXPECT_EQ(NextWaitStep(5, 6, true), WaitStep::Queue);
    EXPECT_EQ(NextWaitStep(5, 7, false), WaitStep::Reveal);
    // Still counting down: the busy flag does not matter yet.
    EXPECT_EQ(NextWaitStep(5, 1, true), WaitStep::CountDown);
}

// Averages travel as signed 32-bit numbers and are kept as their unsigned
// reading; every wait is at least 5 seconds, at most an hour and 5, and ends.
TEST(SearchWait, EveryAverageGivesAWaitThatEnds)
{
    struct Row
    {
        const char* what;
        std::uint32_t average;
        std::uint32_t target;
    };
    const Row rows[] = {
        { "zero", 0, 5 },
        { "an ordinary average", 12, 17 },
        { "an hour", 3600, 3605 },
        { "just over an hour", 3601, 3605 },
        { "the largest signed number", 2147483647u, 3605 },
        { "missing (the least signed number)", 2147483648u, 5 },
        { "negative", static_cast<std::uint32_t>(-3), 5 },
        { "minus one", UINT32_MAX, 5 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::uint32_t target = WaitTarget(row.average);
        EXPECT_EQ(target, row.target);
        EXPECT_EQ(WaitProgressMaximum(row.average), static_cast<int>(row.target) - 1);
        EXPECT_EQ(NextWaitStep(target, static_cast<std::int32_t>(target) - 1, false), WaitStep::CountDown);
        EXPECT_EQ(NextWaitStep(target, static_cast<std::int32_t>(target), false), WaitStep::Reveal);
    }
    // A counter compared as unsigned: a negative one is a very large count.
    EXPECT_EQ(NextWaitStep(5, -1, false), WaitStep::Reveal);
}

TEST(SearchWait, PanelsStackInAnswerOrder)
{
    EXPECT_EQ(WaitPanelTop(144, 1), 154);
    EXPECT_EQ(WaitPanelTop(144, 2), 298);
    EXPECT_EQ(WaitPanelTop(144, 5), 730);
}

} // namespace
} // namespace brevant
