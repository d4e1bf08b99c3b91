// The one-pass list rewriting must give exactly the text of the literal
// step-by-step rewriting, also for answers laid out in unexpected orders.
#include "StepwiseListRewrite.h"
#include "service/ResponseRewrite.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

// Pieces an answer is made of: list item tags in several spellings, the
// anchors, neighbours that look like them, and plain content.
constexpr std::array<const char*, 30> kPieces = {
    "<viewdownloadreports>",
    "</viewdownloadreports>",
    "<ViewDownloadReports>",
    "</VIEWDOWNLOADREPORTS>",
    "<viewmysearches>",
    "</viewmysearches>",
    "<viewMySearches>",
    "</ViewMySearches>",
    "<pendingimages>",
    "</pendingimages>",
    "<PendingImages>",
    "</PENDINGIMAGES>",
    "<messagetype>",
    "</messagetype>",
    "</MessageType>",
    "<userprofile>",
    "</userprofile>",
    "<TKLEVResponse>",
    "</TKLEVResponse>",
    "</tklevresponse>",
    "<o>",
    "</o>",
    "<title>",
    "</title>",
    "<viewdownloadreportsx>",
    "<pendingimages/>",
    "</pendingimages",
    "text",
    "<",
    ">",
};

TEST(ListRewrite, AgreesWithTheStepwiseRewritingOnRandomLayouts)
{
    std::mt19937 random(20240304);
    std::uniform_int_distribution<size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i)
            text += kPieces[piece(random)];
        ASSERT_EQ(brevant::RewriteListAnswer(text), StepwiseListRewrite(text)) << "for: " << text;
    }
}

} // namespace
