#pragma once

#include "core/NoteEvent.h"

#include <array>
#include <cstddef>

namespace vtl {

// The events of one block: a fixed list of 1024 that never allocates.
// Appending to a full list drops the event.
class EventList {
public:
    static constexpr int kCapacity = 1024;

    // Returns false (and drops the event) when the list is full.
    bool push(const NoteEvent& e) noexcept
    {
        if (count_ >= kCapacity)
            return false;
        events_[size_t(count_++)] = e;
        return true;
    }

    void clear() noexcept { count_ = 0; }
    int size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    bool full() const noexcept { return count_ >= kCapacity; }

    const NoteEvent& operator[](int i) const noexcept { return events_[size_t(i)]; }
    NoteEvent& operator[](int i) noexcept { return events_[size_t(i)]; }

    // Stable insertion sort by sample offset: equal offsets keep their order,
    // and a nearly sorted list costs little.
    void sortByOffset() noexcept
    {
        for (int i = 1; i < count_; ++i) {
            const NoteEvent key = events_[size_t(i)];
            int j = i - 1;
            for (; j >= 0 && events_[size_t(j)].sampleOffset > key.sampleOffset; --j)
                events_[size_t(j + 1)] = events_[size_t(j)];
            events_[size_t(j + 1)] = key;
        }
    }

    const NoteEvent* begin() const noexcept { return events_.data(); }
    const NoteEvent* end() const noexcept { return events_.data() + count_; }

private:
    std::array<NoteEvent, kCapacity> events_{};
    int count_ = 0;
};

} // namespace vtl
