#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/ConvOptions.h"

namespace {

using TrackSides = std::set<std::pair<int, int>>;

TrackSides selected(const std::string& list, int side)
{
    ConvOptions options;
    options.parseTrackSelection(list, side);
    TrackSides result;
    for (int track = 0; track < kTrackCount; ++track)
        for (int s = 0; s < kSideCount; ++s)
            if (options.trackSides[track][s]) result.insert({track, s});
    return result;
}

TrackSides range(int first, int last, int side)
{
    TrackSides result;
    for (int track = first; track <= last; ++track) {
        if (side != 1) result.insert({track, 0});
        if (side != 0) result.insert({track, 1});
    }
    return result;
}

struct Case {
    const char* list;
    int side;
    TrackSides expected;
};

TEST(ParseTrackSelection, FollowsTheListGrammar)
{
    TrackSides trackZeroAndFive = range(0, 0, 2);
    trackZeroAndFive.merge(range(5, 5, 2));
    TrackSides zeroAndForties = range(0, 0, 0);
    zeroAndForties.merge(range(40, 79, 0));
    TrackSides fiveSixZero = range(0, 0, 2);
    fiveSixZero.merge(range(5, 6, 2));

    const Case cases[] = {
        {"0-255", 2, range(0, 255, 2)},
        {"0-255", 1, range(0, 255, 1)},
        {"0,40-79", 0, zeroAndForties},
        {"79-40", 2, {}},
        {"5", 2, range(5, 5, 2)},
        {"256", 2, range(0, 0, 2)},
        {"0-300", 2, range(0, 44, 2)},
        {"250-260", 2, {}},
        {"-5", 2, range(0, 5, 2)},
        {"5-", 2, {}},
        {",5", 2, trackZeroAndFive},
        {"5,,6", 2, fiveSixZero},
        {"5,", 2, range(5, 5, 2)},
        {"abc", 2, range(0, 0, 2)},
        {"", 2, {}},
        {" 7", 2, range(7, 7, 2)},
        {"1-5-9", 2, range(1, 5, 2)},
        {"250--3", 2, range(250, 253, 2)},
        {"0-5", 3, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(selected(c.list, c.side), c.expected) << "list '" << c.list << "'";
}

}  // namespace
