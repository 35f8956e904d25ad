#include "core/EventList.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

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
        NoteEvent extra;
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
