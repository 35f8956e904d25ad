#pragma once

#include "core/NoteEvent.h"
#include "core/StableSort.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vtl {

// Whether losing the event could leave a note sounding: a note-off (or a
// note-on of velocity 0), the sustain pedal or an all-notes-off.
inline bool endsNotes(const NoteEvent& e) noexcept
{
    return e.kind == NoteEvent::NoteOff || (e.kind == NoteEvent::NoteOn && !(e.value > 0.0f))
        || e.kind == NoteEvent::Sustain || e.kind == NoteEvent::AllNotesOff;
}

// What appending to a full list cost: nothing, one event that starts or
// shapes a note, or a release (only when every held event is a release).
enum class Overflow { None, Other, Release };

// Where a full list's search for an item to drop starts: no item at or
// above index `noteOn` is a note-on that starts a note, and none at or above
// `other` is anything but a release. Appending to a full list only lowers
// them, so a block's searches together cross the list once; a list that is
// cleared or reordered starts again from a fresh cursor.
struct DropCursor {
    int noteOn = 1 << 30;
    int other = 1 << 30;
};

// Appends `item` to the `count` items of `items` (room for `capacity`),
// `eventOf(item)` giving its event. A full list makes room for a release by
// dropping its newest note-on, or when it holds none its newest other event
// that is not a release, keeping the order of the rest; an arriving event
// that is not a release is dropped. So every note-off is kept while the list
// holds anything else, and the note-ons dropped are the newest.
template <typename T, typename EventOf>
Overflow appendKeepingReleases(T* items, int& count, int capacity, const T& item, EventOf eventOf,
                               DropCursor& cursor) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (count < capacity) {
        items[count++] = item;
        return Overflow::None;
    }
    if (!endsNotes(eventOf(item)))
        return Overflow::Other;
    // Past the victim every item is a release (or, for note-ons, was passed
    // over), and dropping it moves them down by one.
    int victim = -1;
    for (int i = std::min(cursor.noteOn, count) - 1; i >= 0 && victim < 0; --i)
        if (eventOf(items[i]).kind == NoteEvent::NoteOn && !endsNotes(eventOf(items[i])))
            victim = i;
    cursor.noteOn = std::max(victim, 0);
    if (victim < 0) {
        for (int i = std::min(cursor.other, count) - 1; i >= 0 && victim < 0; --i)
            if (!endsNotes(eventOf(items[i])))
                victim = i;
        cursor.other = std::max(victim, 0);
        if (victim < 0)
            return Overflow::Release;
    }
    std::memmove(static_cast<void*>(items + victim), items + victim + 1, sizeof(T) * size_t(count - 1 - victim));
    items[count - 1] = item;
    return Overflow::Other;
}

// The events of one block: a fixed list of 1024 that never allocates. A
// full list keeps releases before everything else (appendKeepingReleases)
// and counts what it drops until it is cleared.
class EventList {
public:
    static constexpr int kCapacity = 1024;

    // False when an event was dropped to take this one or this one was.
    bool push(const NoteEvent& e) noexcept
    {
        const Overflow o = appendKeepingReleases(
            events_.data(), count_, kCapacity, e, [](const NoteEvent& x) -> const NoteEvent& { return x; }, cursor_);
        if (o == Overflow::None)
            return true;
        ++dropped_;
        releaseLost_ = releaseLost_ || o == Overflow::Release;
        return false;
    }

    void clear() noexcept
    {
        count_ = 0;
        dropped_ = 0;
        releaseLost_ = false;
        cursor_ = DropCursor();
    }
    int size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    bool full() const noexcept { return count_ >= kCapacity; }
    // Events dropped since the last clear, and whether a release was among them.
    int dropped() const noexcept { return dropped_; }
    bool releaseLost() const noexcept { return releaseLost_; }

    const NoteEvent& operator[](int i) const noexcept { return events_[size_t(i)]; }
    // An item of a full list may be replaced by a release only (DropCursor).
    NoteEvent& operator[](int i) noexcept { return events_[size_t(i)]; }

    // Stable sort by sample offset: equal offsets keep their order; bounded
    // (stableSortInPlace) even when merged lanes interleave.
    void sortByOffset() noexcept
    {
        stableSortInPlace(events_.data(), count_,
                          [](const NoteEvent& a, const NoteEvent& b) { return a.sampleOffset < b.sampleOffset; });
        cursor_ = DropCursor();
    }

    const NoteEvent* begin() const noexcept { return events_.data(); }
    const NoteEvent* end() const noexcept { return events_.data() + count_; }

private:
    std::array<NoteEvent, kCapacity> events_{};
    int count_ = 0;
    int dropped_ = 0;
    bool releaseLost_ = false;
    DropCursor cursor_;
};

} // namespace vtl
