#pragma once

// The five patent databases, once. Every layer that needs a database's id,
// its place in the search page's check group, its names or its captions reads
// this table; nothing else spells them.

#include <array>
#include <cstddef>
#include <string_view>

namespace brevant {

// The id a database travels under (websiteid, requestwebsiteid).
enum class Website : int {
    USPTO = 0,
    EspaceNet = 1,
    Wipo = 2,
    GooglePatents = 3,
    USPTOApplications = 4,
};

inline constexpr int kWebsiteCount = 5;

struct Database
{
    Website website;
    // Entry of ckgrpWebsites on the search page.
    int checkIndex;
    // The name sent as websitename and shown in search lists and pending rows.
    std::string_view name;
    // The long name: check item, result tab and wait panel captions, and the
    // My Searches database choice.
    std::string_view caption;
};

constexpr int websiteId(Website w)
{
    return static_cast<int>(w);
}

// Rows in website-id order, so that kDatabases[id] is that id's row.
inline constexpr std::array<Database, kWebsiteCount> kDatabases { {
    { Website::USPTO, 2, "USPTO", "USPTO Patents" },
    { Website::EspaceNet, 0, "EspaceNet", "EspaceNet" },
    { Website::Wipo, 4, "Wipo", "Wipo" },
    { Website::GooglePatents, 1, "Google Patents", "Google Patents" },
    { Website::USPTOApplications, 3, "USPTO Applications", "USPTO Patent Applications" },
} };

constexpr const Database& database(Website w)
{
    return kDatabases[static_cast<std::size_t>(w)];
}

// The row of a website id as it arrives from outside; none for an id outside 0..4.
constexpr const Database* databaseById(int id)
{
    if (id < 0 || id >= kWebsiteCount)
        return nullptr;
    return &kDatabases[static_cast<std::size_t>(id)];
}

// The row of a check-group entry; none for an index outside 0..4.
constexpr const Database* databaseByCheckIndex(int index)
{
    for (const Database& d : kDatabases)
        if (d.checkIndex == index)
            return &d;
    return nullptr;
}

// The websites in check-group order (the order a search list is built in).
constexpr std::array<Website, kWebsiteCount> websitesInCheckOrder()
{
    std::array<Website, kWebsiteCount> order {};
    for (const Database& d : kDatabases)
        order[static_cast<std::size_t>(d.checkIndex)] = d.website;
    return order;
}

static_assert(websitesInCheckOrder()[0] == Website::EspaceNet);
static_assert(websitesInCheckOrder()[4] == Website::Wipo);

} // namespace brevant
