/*
 * Feeds Robin random events, parameter values that are infinite, huge or not a number, and a
 * broken host time over 40 chunks. After each chunk the event list must be in time order and
 * inside the chunk, the pending queue within its limit and the stations from 0 to 7. At the end
 * the records written for the notes must be finite.
 */
#include "core/Rng.h"
#include "flow/Robin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

// Also built under AddressSanitizer with its undefined-behaviour checks.
using vtl::EventList;
using vtl::HostTime;
using vtl::NoteEvent;
using vtl::flow::Robin;
using vtl::flow::RobinData;

namespace {

TEST(RobinRobustness, WildEventsAndValuesStayBounded)
{
    vtl::Rng rng(99);
    Robin robin;
    // Starts from a sample rate that is not a number, so delays and silence times have no usable
    // base.
    robin.prepare(std::numeric_limits<double>::quiet_NaN());
    std::array<Robin::Humanize, 128> records{};
    const float wild[] = {
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 0.7f, 100.0f};
    HostTime time;
    time.playing = true;
    time.tempo = std::numeric_limits<double>::quiet_NaN();
    time.position = std::numeric_limits<double>::infinity();
    time.numerator = -3;
    time.denominator = 0;
    time.sampleRate = 0.0;
    RobinData data;
    data.chain = {3, 11, 0};
    // The chain leads through one slot of NaNs and one of huge values, so stored values are tested
    // as well as live ones.
    data.slots[3].assign(Robin::kParams, std::numeric_limits<float>::quiet_NaN());
    data.slots[11].assign(Robin::kParams, 1e20f);
    for (int chunk = 0; chunk < 40; ++chunk) {
        std::array<float, Robin::kParams> v{};
        for (float& x : v)
            x = wild[rng.below(6)];
        // Robin stays on and Wobble at full, or random values could switch off the distribution
        // and delays tested here.
        v[Robin::On] = 1.0f;
        v[Robin::Wobble] = 100.0f;
        EventList list;
        for (int i = 0; i < EventList::kCapacity; ++i) {
            NoteEvent e;
            e.kind = uint8_t(rng.below(10));
            e.channel = uint8_t(rng.below(256));
            // Notes run to 255 while there are 128 records, so a note must not be used as an index
            // unchecked.
            e.note = uint8_t(rng.below(256));
            e.value = rng.below(4) == 0 ? std::numeric_limits<float>::quiet_NaN() : rng.uniform();
            // Offsets rise with i and stay below 4096, so the input itself is in order.
            e.sampleOffset = int(i * 4096 / EventList::kCapacity);
            list.push(e);
        }
        robin.voicesFull = rng.below(2) == 0;
        robin.stationMask = uint8_t(rng.below(256));
        robin.process(v.data(), data, list, records.data(), 4096, time);
        ASSERT_LE(list.size(), EventList::kCapacity);
        for (int i = 1; i < list.size(); ++i)
            ASSERT_LE(list[i - 1].sampleOffset, list[i].sampleOffset) << chunk;
        for (const NoteEvent& e : list) {
            ASSERT_GE(e.sampleOffset, 0);
            ASSERT_LT(e.sampleOffset, 4096);
        }
        ASSERT_LE(robin.pendingCount(), Robin::kMaxPending);
        ASSERT_GE(robin.station(), 0);
        ASSERT_LT(robin.station(), 8);
        ASSERT_GE(robin.nextStation(), 0);
        ASSERT_LT(robin.nextStation(), 8);
    }
    for (const Robin::Humanize& h : records) {
        EXPECT_TRUE(std::isfinite(h.level) && std::isfinite(h.pan) && std::isfinite(h.detune));
        EXPECT_LE(std::abs(h.pan), 1.0f);
    }
    // Missing values and records must be accepted too. The temporary list lives until the call
    // returns.
    robin.process(nullptr, data, *std::make_unique<EventList>(), nullptr, 64, time);
}

} // namespace
