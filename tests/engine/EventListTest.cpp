#include "core/EventList.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

using vtl::EventList;
using vtl::NoteEvent;

TEST(NoteEventTest, DefaultsMarkUnsetFields)
{
    const NoteEvent e;
    EXPECT_EQ(e.tag, 0xFF);
    EXPECT_EQ(e.noteId, -1);
    EXPECT_EQ(e.note, 60);
    EXPECT_EQ(sizeof(NoteEvent), 16u);
}

TEST(EventListTest, KeepsOrderDropsWhenFullNeverAllocates)
{
    auto list = std::make_unique<EventList>();
    vtl::test::AllocationScope scope;
    for (int round = 0; round < 2; ++round) {
        list->clear();
        EXPECT_TRUE(list->empty());
        for (int i = 0; i < EventList::kCapacity; ++i) {
            NoteEvent e;
            e.kind = NoteEvent::NoteOn;
            e.note = uint8_t(i % 128);
            e.sampleOffset = i;
            ASSERT_TRUE(list->push(e)) << i;
        }
        EXPECT_TRUE(list->full());
        NoteEvent extra; // a further note-on, the newest: dropped
        extra.value = 0.5f;
        extra.sampleOffset = -5;
        EXPECT_FALSE(list->push(extra));
        EXPECT_EQ(list->size(), 1024);
        int expect = 0;
        for (const NoteEvent& e : *list)
            EXPECT_EQ(e.sampleOffset, expect++);
        EXPECT_EQ((*list)[1023].sampleOffset, 1023);
    }
    EXPECT_EQ(scope.count(), 0u);
}

namespace {

NoteEvent event(uint8_t kind, int offset, float value = 0.8f)
{
    NoteEvent e;
    e.kind = kind;
    e.note = uint8_t(offset % 128);
    e.value = value;
    e.sampleOffset = offset;
    return e;
}

// The kinds of a list as letters: n note-on, f release of a note (note-off or
// note-on of velocity 0), s sustain, a all-notes-off, c anything else.
std::string kinds(const EventList& list)
{
    std::string out;
    for (const NoteEvent& e : list)
        out += e.kind == NoteEvent::NoteOn     ? (e.value > 0.0f ? 'n' : 'f')
            : e.kind == NoteEvent::NoteOff     ? 'f'
            : e.kind == NoteEvent::Sustain     ? 's'
            : e.kind == NoteEvent::AllNotesOff ? 'a'
                                               : 'c';
    return out;
}

} // namespace

// A full list makes room for a release by dropping its newest note-on, or,
// without one, its newest event that is neither; an arriving note-on or
// controller is dropped; releases are lost only when nothing else is left.
TEST(EventListTest, FullListKeepsReleasesOverNoteOns)
{
    struct Case {
        const char* name;
        std::vector<NoteEvent> fill; // repeated up to the capacity
        NoteEvent arriving;
        bool kept;         // the arriving event is in the list afterwards
        int droppedOffset; // offset of the event dropped from the list (-1: none)
        bool releaseLost;
    };
    const NoteEvent on = event(NoteEvent::NoteOn, 0);
    const NoteEvent off = event(NoteEvent::NoteOff, 0, 0.0f);
    const NoteEvent bend = event(NoteEvent::PitchBend, 0, 0.1f);
    const Case cases[] = {
        {"note-off evicts the newest note-on", {on, off}, event(NoteEvent::NoteOff, 5000), true, 1022, false},
        {"velocity 0 counts as a note-off", {on}, event(NoteEvent::NoteOn, 5000, 0.0f), true, 1023, false},
        {"sustain evicts the newest note-on", {on, bend}, event(NoteEvent::Sustain, 5000, 0.0f), true, 1022, false},
        {"all-notes-off too", {on, off, off}, event(NoteEvent::AllNotesOff, 5000), true, 1023, false},
        {"without note-ons a controller goes", {bend, off}, event(NoteEvent::NoteOff, 5000), true, 1022, false},
        {"an arriving note-on is dropped", {off, on}, event(NoteEvent::NoteOn, 5000), false, -1, false},
        {"an arriving controller is dropped", {on}, event(NoteEvent::PitchBend, 5000), false, -1, false},
        {"only releases: the arriving one is lost", {off}, event(NoteEvent::NoteOff, 5000), false, -1, true},
    };
    auto list = std::make_unique<EventList>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear();
        for (int i = 0; i < EventList::kCapacity; ++i) {
            NoteEvent e = c.fill[size_t(i) % c.fill.size()];
            e.sampleOffset = i;
            ASSERT_TRUE(list->push(e));
        }
        const std::string before = kinds(*list);
        vtl::test::AllocationScope scope;
        EXPECT_FALSE(list->push(c.arriving));
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(list->size(), EventList::kCapacity);
        EXPECT_EQ(list->dropped(), 1);
        EXPECT_EQ(list->releaseLost(), c.releaseLost);
        EXPECT_EQ((*list)[EventList::kCapacity - 1].sampleOffset == 5000, c.kept);
        // The others keep their order; only the dropped one is missing.
        std::vector<int> expected;
        for (int i = 0; i < EventList::kCapacity; ++i)
            if (i != c.droppedOffset)
                expected.push_back(i);
        if (c.kept)
            expected.push_back(5000);
        std::vector<int> got;
        for (const NoteEvent& e : *list)
            got.push_back(e.sampleOffset);
        EXPECT_EQ(got, expected);
        if (c.droppedOffset < 0) {
            EXPECT_EQ(kinds(*list), before);
        }
    }
    list->clear();
    EXPECT_EQ(list->dropped(), 0);
    EXPECT_FALSE(list->releaseLost());
}

// Floods of every mix: the list keeps every release while it holds anything
// else, the note-ons it keeps are the oldest ones, everything kept is in
// arrival order, and the drop count is what is missing.
TEST(EventListTest, FloodsKeepReleasesAndTheOldestNoteOns)
{
    auto list = std::make_unique<EventList>();
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int total = 900 + int(next(2500));
        const uint32_t releaseShare = 1 + next(9); // of 10
        list->clear();
        std::vector<NoteEvent> in;
        for (int i = 0; i < total; ++i) {
            const uint32_t r = next(10);
            NoteEvent e = r < releaseShare ? event(next(4) == 0 ? NoteEvent::Sustain : NoteEvent::NoteOff, i, 0.0f)
                : next(5) == 0             ? event(NoteEvent::PitchBend, i, 0.2f)
                                           : event(NoteEvent::NoteOn, i);
            in.push_back(e);
            list->push(e);
        }
        int releases = 0, ons = 0;
        for (const NoteEvent& e : in) {
            releases += vtl::endsNotes(e) ? 1 : 0;
            ons += e.kind == NoteEvent::NoteOn && e.value > 0.0f ? 1 : 0;
        }
        int keptReleases = 0, keptOns = 0;
        for (int i = 0; i < list->size(); ++i) {
            const NoteEvent& e = (*list)[i];
            if (i > 0) {
                ASSERT_LT((*list)[i - 1].sampleOffset, e.sampleOffset);
            }
            keptReleases += vtl::endsNotes(e) ? 1 : 0;
            if (e.kind == NoteEvent::NoteOn && e.value > 0.0f)
                ++keptOns;
        }
        EXPECT_EQ(keptReleases, std::min(releases, EventList::kCapacity));
        EXPECT_EQ(list->size(), std::min(total, EventList::kCapacity));
        EXPECT_EQ(list->dropped(), total - list->size());
        EXPECT_EQ(list->releaseLost(), releases > EventList::kCapacity);
        // The kept note-ons are the first keptOns of the block.
        int seen = 0;
        for (const NoteEvent& e : in)
            if (e.kind == NoteEvent::NoteOn && e.value > 0.0f) {
                const bool inList = std::any_of(list->begin(), list->end(),
                                                [&](const NoteEvent& k) { return k.sampleOffset == e.sampleOffset; });
                EXPECT_EQ(inList, seen < keptOns) << e.sampleOffset;
                ++seen;
            }
        EXPECT_EQ(seen, ons);
    }
}

// The queue of tagged events uses the same rule on its own record type.
TEST(EventListTest, TaggedRecordsKeepReleases)
{
    struct Tagged {
        NoteEvent event;
        uint8_t lane = 0;
    };
    std::array<Tagged, 4> items{};
    int count = 0;
    vtl::DropCursor cursor;
    auto eventOf = [](const Tagged& t) -> const NoteEvent& { return t.event; };
    for (const uint8_t kind : {NoteEvent::NoteOn, NoteEvent::NoteOn, NoteEvent::NoteOff, NoteEvent::NoteOn})
        EXPECT_EQ(vtl::appendKeepingReleases(items.data(), count, 4, Tagged{event(kind, count), uint8_t(count)},
                                             eventOf, cursor),
                  vtl::Overflow::None);
    EXPECT_EQ(vtl::appendKeepingReleases(items.data(), count, 4, Tagged{event(NoteEvent::NoteOff, 9, 0.0f), 9}, eventOf,
                                         cursor),
              vtl::Overflow::Other);
    EXPECT_EQ(count, 4);
    const int lanes[] = {0, 1, 2, 9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[size_t(i)].lane, lanes[i]);
}

// The rule written plainly: a full list takes a release in place of its
// newest note-on, else of its newest other event that is not a release, else
// loses it; anything else arriving at a full list is lost.
vtl::Overflow referenceAppend(std::vector<NoteEvent>& list, size_t capacity, const NoteEvent& e)
{
    if (list.size() < capacity) {
        list.push_back(e);
        return vtl::Overflow::None;
    }
    if (!vtl::endsNotes(e))
        return vtl::Overflow::Other;
    auto drop = [&](auto pick) {
        for (size_t i = list.size(); i-- > 0;)
            if (pick(list[i])) {
                list.erase(list.begin() + std::ptrdiff_t(i));
                list.push_back(e);
                return true;
            }
        return false;
    };
    if (drop([](const NoteEvent& x) { return x.kind == NoteEvent::NoteOn && x.value > 0.0f; })
        || drop([](const NoteEvent& x) { return !vtl::endsNotes(x); }))
        return vtl::Overflow::Other;
    return vtl::Overflow::Release;
}

// Seeded floods of every kind of event into lists of several sizes, some
// reused after a clear or a sort: each append gives the plain rule's result
// and list.
TEST(EventListTest, FullListsFollowThePlainRule)
{
    uint32_t seed = 777;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const uint8_t kinds[] = {NoteEvent::NoteOn,    NoteEvent::NoteOn,      NoteEvent::NoteOff,
                             NoteEvent::PitchBend, NoteEvent::Sustain,     NoteEvent::ModWheel,
                             NoteEvent::NoteOn,    NoteEvent::AllNotesOff, NoteEvent::NoteOff};
    for (const int capacity : {1, 2, 5, 16, 64}) {
        std::vector<NoteEvent> items(static_cast<size_t>(capacity));
        int count = 0;
        vtl::DropCursor cursor;
        std::vector<NoteEvent> want;
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << " round " << round);
            if (round % 3 == 0) {
                count = 0;
                cursor = vtl::DropCursor();
                want.clear();
            }
            const int total = int(next(uint32_t(3 * capacity + 2)));
            for (int i = 0; i < total; ++i) {
                // Note-ons of velocity 0 count as releases.
                const uint8_t kind = kinds[next(std::size(kinds))];
                const NoteEvent e = event(kind, round * 1000 + i, next(4) == 0 ? 0.0f : 0.5f);
                const vtl::Overflow got = vtl::appendKeepingReleases(
                    items.data(), count, capacity, e, [](const NoteEvent& x) -> const NoteEvent& { return x; }, cursor);
                ASSERT_EQ(got, referenceAppend(want, size_t(capacity), e)) << i;
                ASSERT_EQ(count, int(want.size()));
                for (int k = 0; k < count; ++k)
                    ASSERT_EQ(items[size_t(k)].sampleOffset, want[size_t(k)].sampleOffset) << i << " at " << k;
            }
        }
    }
}
