// The table of the five databases against the names the rest of the tool and
// the report service use for them.

#include "search/Databases.h"
#include "search/QueryBuilders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brevant {
namespace {

const SearchHosts hosts { "pat.test", "app.test:81", "ep.test", "wipo.test", "g.test" };

struct Row
{
    Website website;
    int id;
    int checkIndex;
    const char* name;
    const char* caption;
    // The named builder the row's builder must agree with.
    std::string (*named)(std::string_view, std::string_view, std::string_view, int, const SearchHosts&);
};

const Row kExpected[] = {
    { Website::EspaceNet, 1, 0, "EspaceNet", "EspaceNet",
        [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
            return BuildEspaceNetQuery(t, a, b, h);
        } },
    { Website::GooglePatents, 3, 1, "Google Patents", "Google Patents",
        [](std::string_view t, std::string_view a, std::string_view b, int v, const SearchHosts& h) {
            return BuildGooglePatentsQuery(t, a, b, v, h);
        } },
    { Website::USPTO, 0, 2, "USPTO", "USPTO Patents",
        [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
            return BuildUSPTOQuery(t, a, b, h);
        } },
    { Website::USPTOApplications, 4, 3, "USPTO Applications", "USPTO Patent Applications",
        [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
            return BuildUSPTOAppQuery(t, a, b, h);
        } },
    { Website::Wipo, 2, 4, "Wipo", "Wipo",
        [](std::string_view t, std::string_view a, std::string_view b, int, const SearchHosts& h) {
            return BuildWipoQuery(t, a, b, h);
        } },
};

TEST(Databases, EachRowCarriesItsIdCheckIndexNamesAndBuilder)
{
    for (const Row& e : kExpected) {
        SCOPED_TRACE(e.name);
        const Database& row = database(e.website);
        EXPECT_EQ(websiteId(row.website), e.id);
        EXPECT_EQ(row.checkIndex, e.checkIndex);
        EXPECT_EQ(row.name, e.name);
        EXPECT_EQ(row.caption, e.caption);
        EXPECT_EQ(databaseById(e.id), &row);
        EXPECT_EQ(databaseByCheckIndex(e.checkIndex), &row);
        EXPECT_EQ(websitesInCheckOrder()[static_cast<std::size_t>(e.checkIndex)], e.website);
        for (int view : { 0, 1 }) {
            const SearchRequest built
                = queryBuilder(e.website)("(motor or generator) and axial", "spin*", "coil", view, hosts);
            EXPECT_EQ(built.url, e.named("(motor or generator) and axial", "spin*", "coil", view, hosts));
            EXPECT_EQ(
                buildSearchRequest(e.id, "(motor or generator) and axial", "spin*", "coil", view, hosts).url,
                built.url);
        }
    }
}

TEST(Databases, IdsAndCheckIndexesOutsideTheTableHaveNoRow)
{
    for (int outside : { -1, 5, 1000 }) {
        EXPECT_EQ(databaseById(outside), nullptr);
        EXPECT_EQ(databaseByCheckIndex(outside), nullptr);
    }
    std::set<std::string_view> names;
    for (const Database& d : kDatabases)
        names.insert(d.name);
    EXPECT_EQ(names.size(), kDatabases.size()) << "two databases under one name";
}

} // namespace
} // namespace brevant
