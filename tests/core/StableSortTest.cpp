#include "core/StableSort.h"
#include "core/EventList.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A key and the position it arrived in, so a reordering of equal keys shows.
struct Item {
    int key = 0;
    int arrival = 0;
};

std::vector<Item> numbered(const std::vector<int>& keys)
{
    std::vector<Item> out;
    for (int i = 0; i < int(keys.size()); ++i)
        out.push_back({keys[size_t(i)], i});
    return out;
}

// `runs` sorted lanes of `each` keys in [0, range), one after another, as the
// engine's queue holds them.
std::vector<int> lanes(int runs, int each, int range, uint32_t seed)
{
    vtl::Rng rng(seed);
    std::vector<int> out;
    for (int r = 0; r < runs; ++r) {
        std::vector<int> lane;
        for (int i = 0; i < each; ++i)
            lane.push_back(int(rng.next() % uint64_t(range)));
        std::sort(lane.begin(), lane.end());
        out.insert(out.end(), lane.begin(), lane.end());
    }
    return out;
}

std::vector<int> random(int n, int range, uint32_t seed)
{
    vtl::Rng rng(seed);
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(int(rng.next() % uint64_t(range)));
    return out;
}

std::vector<int> descending(int n)
{
    std::vector<int> out;
    for (int i = n; i > 0; --i)
        out.push_back(i);
    return out;
}

// Every case against std::stable_sort: the same keys in the same arrival
// order, and a comparison count bounded by n log2(n)^2 (an insertion sort of
// the interleaved and reversed cases needs about n^2 / 4).
TEST(StableSortTest, MatchesTheLibrarysStableSortWithBoundedWork)
{
    struct Case {
        std::string name;
        std::vector<int> keys;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one", {5}},
        {"two swapped", {2, 1}},
        {"all equal", std::vector<int>(300, 7)},
        {"sorted", lanes(1, 2048, 512, 1)},
        {"descending", descending(2048)},
        {"two lanes", lanes(2, 1024, 512, 2)},
        {"seven lanes", lanes(7, 290, 512, 3)},
        {"lanes on few offsets", lanes(8, 256, 4, 4)},
        {"random", random(2048, 512, 5)},
        {"random, many equal", random(1999, 3, 6)},
        {"odd length", random(17, 100, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> expected = numbered(c.keys);
        std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
        std::vector<Item> got = numbered(c.keys);
        long comparisons = 0;
        vtl::stableSortInPlace(got.data(), int(got.size()), [&](const Item& a, const Item& b) {
            ++comparisons;
            return a.key < b.key;
        });
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].key, expected[i].key) << "at " << i;
            ASSERT_EQ(got[i].arrival, expected[i].arrival) << "at " << i;
        }
        const double n = double(std::max<size_t>(got.size(), 2));
        EXPECT_LE(double(comparisons), n * std::log2(n) * std::log2(n)) << comparisons;
    }
}

// An event list that merged lanes sorts by offset and keeps the lanes' order
// of events at one offset (a note-off before the note-on that follows it).
TEST(StableSortTest, EventListKeepsTheOrderOfEventsAtOneOffset)
{
    vtl::EventList list;
    for (int lane = 0; lane < 4; ++lane)
        for (int i = 0; i < 200; ++i) {
            vtl::NoteEvent e;
            e.kind = i % 2 == 0 ? vtl::NoteEvent::NoteOff : vtl::NoteEvent::NoteOn;
            e.note = uint8_t(lane * 32 + i % 32);
            e.value = float(lane * 1000 + i); // arrival order within the list
            e.sampleOffset = i / 4;
            list.push(e);
        }
    list.sortByOffset();
    ASSERT_EQ(list.size(), 800);
    for (int i = 1; i < list.size(); ++i) {
        const vtl::NoteEvent& a = list[i - 1];
        const vtl::NoteEvent& b = list[i];
        ASSERT_LE(a.sampleOffset, b.sampleOffset) << "at " << i;
        if (a.sampleOffset == b.sampleOffset) {
            ASSERT_LT(a.value, b.value) << "at " << i;
        }
    }
}

} // namespace
