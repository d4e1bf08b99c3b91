#pragma once

// A list answer as the report service lays it out, with many rows in each of
// its three lists, for the benchmarks that decode or show one.

#include <string>

namespace brevant::bench {

struct ListAnswerRows
{
    int items = 10000; // reports, searches and pending pages each
    // Every seventh report name with a word outside ASCII, and the searches
    // spread over the five databases rather than all on one.
    bool varied = false;
};

std::string ListAnswer(const ListAnswerRows& rows);

} // namespace brevant::bench
