/*
 * Drives a ChunkRing from one thread and checks what it stores, skips, drops and gives back. Input
 * comes from feed(), as stretches of constant level cut into blocks, or from short step strings
 * that mix writes, clear requests and services. After prepare(), write() fills chunks, service()
 * adds or frees them, and copyLast() reads back the newest seconds. Expectations are exact frame
 * counts at 48 kHz with a 2 s hold: silence between sounds is stored up to the hold, and the rest
 * leaves only a gap record.
 */
#include "sampler/ChunkRing.h"

#include "RecorderFeed.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vtl {
namespace {

using deck::ChunkRing;
using test::feed;
using test::Stretch;

using test::kSecond;
using vtl::test::kRate;

// Result of one copyLast() call; `frames` is its return value, kept apart from the vectors so that
// a test can check that count and sizes agree.
struct Recording {
    std::vector<float> left, right;
    int64_t frames = 0;
};

Recording copy(const ChunkRing& ring, double seconds)
{
    Recording r;
    r.frames = ring.copyLast(seconds, r.left, r.right);
    return r;
}

// Collects the newest gap records, oldest first. gapCount() is a running total and gap() takes an
// index on that same count, so once more than kGapRecords have been written the loop starts that
// many before the end instead of at 0.
std::vector<ChunkRing::Gap> gaps(const ChunkRing& ring)
{
    std::vector<ChunkRing::Gap> out;
    for (int64_t i = std::max<int64_t>(0, ring.gapCount() - ChunkRing::kGapRecords); i < ring.gapCount(); ++i)
        out.push_back(ring.gap(i));
    return out;
}

TEST(ChunkRingTest, SizesFollowTheSecondsAsked)
{
    // A chunk is 2 MiB, or 262,144 frames of two floats, and a ring has one slot more than its
    // capacity needs. 600 s is 28,800,000 frames, 109.9 chunks, so 110 + 1 slots. 5.4613 s gives
    // 262,142 frames and still fits one chunk, so 2 slots; 5.4614 s gives 262,147 and needs a
    // third. Zero and negative seconds fall back to 4800 frames, 0.1 s.
    struct Case {
        double seconds;
        int64_t capacity;
        int32_t slots;
    };
    for (const Case& c : {Case{600.0, 28'800'000, 111}, Case{0.0, 4800, 2}, Case{-5.0, 4800, 2},
                          Case{5.4613, 262'142, 2}, Case{5.4614, 262'147, 3}}) {
        ChunkRing ring;
        ring.prepare(kRate, c.seconds, 2.0);
        EXPECT_EQ(ring.capacity(), c.capacity) << c.seconds;
        EXPECT_EQ(ring.slots(), c.slots) << c.seconds;
        EXPECT_EQ(ring.allocatedChunks(), 1) << c.seconds; // the first chunk never waits
        // The 24 bytes per slot are counted for all slots from the start, though only one chunk is
        // allocated.
        EXPECT_EQ(ring.bytesAllocated(), int64_t(2 << 20) + 24 * c.slots) << c.seconds;
    }
    // A NaN sample rate falls back to 48 kHz, so 1 s still means 48,000 frames.
    ChunkRing odd;
    odd.prepare(std::nan(""), 1.0, 2.0);
    EXPECT_EQ(odd.sampleRate(), 48000.0);
    EXPECT_EQ(odd.capacity(), 48000);
}

TEST(ChunkRingTest, UnpreparedRingDoesNothing)
{
    // Before prepare() the write is ignored and service() has nothing to add or free, so it
    // reports 0 whether enabled or not.
    ChunkRing ring;
    const float x[4] = {1, 1, 1, 1};
    ring.write(x, x, 4);
    ring.requestClear();
    EXPECT_EQ(ring.service(true), 0);
    EXPECT_EQ(ring.service(false), 0);
    EXPECT_EQ(copy(ring, 10.0).frames, 0);
    EXPECT_EQ(ring.position(), 0);
}

// Hold 2 s at 48 kHz; the ring is serviced as the timer would.
struct Scenario {
    const char* name;
    std::vector<Stretch> input;
    double copySeconds;
    int64_t stored;                   // published position afterwards
    std::vector<ChunkRing::Gap> gaps; // every record written
    int64_t copied;
};

TEST(ChunkRingTest, SilenceIsSkippedAndRememberedAsGaps)
{
    // One second of tone and 10 s of silence store 3 s and skip 8 s, so the record reads position
    // 3 s, length 8 s. A gap is recorded only once sound returns, which is why trailing silence
    // lists none. Silence before the first sound is neither stored nor recorded.
    const std::vector<Scenario> cases = {
        {"only silence", {{30 * kSecond, 0.0f}}, 20.0, 0, {}, 0},
        {"tone, long silence, tone",
         {{kSecond, 0.5f}, {10 * kSecond, 0.0f}, {kSecond, 0.5f}},
         20.0,
         4 * kSecond,
         {{3 * kSecond, 8 * kSecond}},
         4 * kSecond},
        {"copy inside the trailing gap", {{kSecond, 0.5f}, {5 * kSecond, 0.0f}}, 3.0, 3 * kSecond, {}, 0},
        {"short silence is kept whole",
         {{kSecond, 0.5f}, {kSecond, 0.0f}, {kSecond, 0.5f}},
         20.0,
         3 * kSecond,
         {},
         3 * kSecond},
        {"a short copy ends at the newest frame", {{4 * kSecond, 0.5f}}, 1.0, 4 * kSecond, {}, kSecond},
        // 11.5 s back: the last tone, the skipped 8 s, the 2 s of kept
        // silence and the last half of the first tone.
        {"a copy reaching across a gap",
         {{kSecond, 0.5f}, {10 * kSecond, 0.0f}, {kSecond, 0.5f}},
         11.5,
         4 * kSecond,
         {{3 * kSecond, 8 * kSecond}},
         3 * kSecond + kSecond / 2},
        {"leading near-silence is trimmed", {{kSecond, 0.0001f}, {kSecond, 0.5f}}, 20.0, 2 * kSecond, {}, kSecond},
    };
    for (const Scenario& c : cases) {
        ChunkRing ring;
        ring.prepare(kRate, 600.0, 2.0);
        // The tick falls on a block end: 1600 frames are passed with the fourth full block of 512.
        // No case stores more than 4 s, 192,000 frames, so none outgrows the first chunk.
        feed(
            c.input, 512, [&](const float* l, const float* r, int n) { ring.write(l, r, n); }, 1600,
            [&] { ring.service(true); });
        EXPECT_EQ(ring.position(), c.stored) << c.name;
        const std::vector<ChunkRing::Gap> written = gaps(ring);
        ASSERT_EQ(written.size(), c.gaps.size()) << c.name;
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(written[i].position, c.gaps[i].position) << c.name;
            EXPECT_EQ(written[i].length, c.gaps[i].length) << c.name;
        }
        // Seconds are counted back over the time that passed, skipped silence included. In the
        // trailing-gap case the last 3 s are exactly the skipped ones, 5 s less the 2 s held, so
        // nothing is copied although 3 s are stored.
        const Recording got = copy(ring, c.copySeconds);
        EXPECT_EQ(got.frames, c.copied) << c.name;
        ASSERT_EQ(got.left.size(), size_t(c.copied)) << c.name;
        ASSERT_EQ(got.right.size(), size_t(c.copied)) << c.name;
        // An empty copy has no front or back to read. In the others, quiet frames are cut from the
        // start, so the first one must be above kTrim; the near-silent case stores 2 s but copies
        // 1 s.
        if (c.copied > 0) {
            EXPECT_GT(std::abs(got.left.front()), ChunkRing::kTrim) << c.name;
            EXPECT_EQ(got.left.back(), 0.5f) << c.name;
        }
    }
}

TEST(ChunkRingTest, TheCopyHoldsTheSoundAndTheKeptSilenceInOrder)
{
    ChunkRing ring;
    ring.prepare(kRate, 600.0, 2.0);
    // A ramp, so every frame is told apart, across a 10 s silence.
    std::vector<float> ramp(static_cast<size_t>(kSecond));
    // Values run from 0.001 to about 0.481, all loud enough to escape the trim, so the copy has to
    // begin with the very first ramp frame.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f + float(i) * 1e-5f;
    const std::vector<float> zeros(static_cast<size_t>(kSecond), 0.0f);
    ring.write(ramp.data(), nullptr, int(kSecond));
    ring.service(true);
    // The hold runs on from call to call: the first two seconds of zeros are stored and the other
    // eight skipped.
    for (int s = 0; s < 10; ++s) {
        ring.write(zeros.data(), zeros.data(), int(kSecond));
        ring.service(true);
    }
    ring.write(ramp.data(), nullptr, int(kSecond));
    const Recording got = copy(ring, 100.0);
    ASSERT_EQ(got.frames, 4 * kSecond);
    // Stored order is 1 s of ramp, 2 s of held silence, 1 s of ramp; the remainder k is the place
    // within the ramp on either side of the silence.
    for (int64_t i = 0; i < got.frames; ++i) {
        const int64_t k = i % kSecond;
        const float want = i < kSecond || i >= 3 * kSecond ? ramp[size_t(k)] : 0.0f;
        ASSERT_EQ(got.left[size_t(i)], want) << i;
        ASSERT_EQ(got.right[size_t(i)], want) << i; // a null right copies the left
    }
}

TEST(ChunkRingTest, NullChannels)
{
    ChunkRing ring;
    ring.prepare(kRate, 10.0, 2.0);
    const std::vector<float> tone(1000, 0.25f);
    ring.write(nullptr, tone.data(), 1000); // left records silence
    const Recording got = copy(ring, 10.0);
    // Nothing is trimmed although the left is silent, because the right is loud on the same
    // frames.
    ASSERT_EQ(got.frames, 1000);
    EXPECT_EQ(got.left.front(), 0.0f);
    EXPECT_EQ(got.left.back(), 0.0f);
    EXPECT_EQ(got.right.front(), 0.25f);

    ChunkRing none;
    none.prepare(kRate, 10.0, 2.0);
    // With both channels null the ring stays empty: the position does not move and there is
    // nothing to copy.
    none.write(nullptr, nullptr, 1000);
    EXPECT_EQ(none.position(), 0);
    EXPECT_EQ(copy(none, 10.0).frames, 0);
}

TEST(ChunkRingTest, CallSizeDoesNotChangeWhatIsStored)
{
    // Two gaps must result. The first silence leaves 3 s + 17 frames beyond the hold; the
    // neighbouring silent stretches of 1 s and 3 s count as a single run and leave 2 s.
    const std::vector<Stretch> input = {{kSecond / 3, 0.3f}, {5 * kSecond + 17, 0.0f}, {700, -0.2f},
                                        {kSecond, 0.0f},     {3 * kSecond, 0.0f},      {12345, 0.1f}};
    std::vector<float> refL, refR;
    std::vector<ChunkRing::Gap> refGaps;
    int64_t refPos = -1;
    // The 221,045 frames stored fit the first chunk, so the moment at which service() runs cannot
    // change the result between block sizes.
    for (const int block : {4096, 32, 1}) {
        ChunkRing ring;
        ring.prepare(kRate, 60.0, 2.0);
        feed(
            input, block, [&](const float* l, const float* r, int n) { ring.write(l, r, n); }, 4096,
            [&] { ring.service(true); });
        Recording got = copy(ring, 60.0);
        const std::vector<ChunkRing::Gap> g = gaps(ring);
        // The first pass, in blocks of 4096, becomes the reference. refPos starts at -1 because 0
        // is a valid position.
        if (refPos < 0) {
            refPos = ring.position();
            refL = got.left;
            refR = got.right;
            refGaps = g;
            EXPECT_EQ(refGaps.size(), 2u);
            continue;
        }
        EXPECT_EQ(ring.position(), refPos) << block;
        EXPECT_EQ(got.left, refL) << block;
        EXPECT_EQ(got.right, refR) << block;
        ASSERT_EQ(g.size(), refGaps.size()) << block;
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].position, refGaps[i].position) << block;
            EXPECT_EQ(g[i].length, refGaps[i].length) << block;
        }
    }
}

// Both channels given take the run-at-once path; a null right channel (the
// left recorded on both sides) takes the frame-by-frame one. They must keep
// the same record: frames, gaps, drops and the last loud frame.
TEST(ChunkRingTest, RunAtOnceMatchesFrameByFrame)
{
    // The smallest float above kSilence. A single such frame, after 333 at kSilence itself, shows
    // whether both paths draw the threshold in the same place. It parts the silence into runs of
    // 72,333 and 95,999 frames, the second one frame short of the hold.
    const float justLoud = std::nextafter(ChunkRing::kSilence, 1.0f);
    // Without service, the first chunk fills and the rest is dropped.
    const std::vector<Stretch> unserviced = {{1000, 0.3f},
                                             {kSecond + kSecond / 2, 0.0f},
                                             {333, ChunkRing::kSilence},
                                             {1, justLoud},
                                             {2 * kSecond - 1, 0.0f},
                                             {2, -0.2f},
                                             {2 * kSecond + 100, 0.0f},
                                             {4 * kSecond, 0.1f},
                                             {kSecond, 0.0f},
                                             {3 * kSecond, 0.0f},
                                             {kSecond / 2, 0.25f}};
    // The 7 s stretch is 336,005 frames, more than a chunk, so writing must move on to another
    // chunk midway. The 3 s of silence leave a 1 s gap, which the last stretch closes.
    const std::vector<Stretch> serviced = {{7 * kSecond + 5, 0.2f}, {3 * kSecond, 0.0f}, {kSecond, -0.1f}};
    for (const int block : {509, 4096}) {
        ChunkRing run, frame;
        for (ChunkRing* ring : {&run, &frame})
            ring->prepare(kRate, 60.0, 2.0);
        auto write = [&](const float* l, const float* r, int n) {
            run.write(l, r, n);
            frame.write(l, nullptr, n);
        };
        // No tick is passed, so no chunk is added: 169,335 frames are stored before the silence of
        // 2 s + 100, and the chunk fills 92,809 frames into it.
        feed(unserviced, block, write);
        EXPECT_GT(frame.droppedFrames(), 0) << block;
        // The same rings go on, so this also checks that both paths recover alike from a full
        // chunk and dropped frames.
        feed(serviced, block, write, 4096, [&] {
            run.service(true);
            frame.service(true);
        });
        EXPECT_EQ(run.position(), frame.position()) << block;
        EXPECT_EQ(run.droppedFrames(), frame.droppedFrames()) << block;
        EXPECT_EQ(run.lastLoud(), frame.lastLoud()) << block;
        const std::vector<ChunkRing::Gap> runGaps = gaps(run), frameGaps = gaps(frame);
        ASSERT_EQ(runGaps.size(), frameGaps.size()) << block;
        for (size_t i = 0; i < runGaps.size(); ++i) {
            EXPECT_EQ(runGaps[i].position, frameGaps[i].position) << block;
            EXPECT_EQ(runGaps[i].length, frameGaps[i].length) << block;
        }
        // feed() passes one buffer for both channels, so a right side copied from the left must
        // equal the one that was given.
        const Recording a = copy(run, 60.0), b = copy(frame, 60.0);
        EXPECT_EQ(a.frames, b.frames) << block;
        EXPECT_EQ(a.left, b.left) << block;
        EXPECT_EQ(a.right, b.right) << block;
    }
}

TEST(ChunkRingTest, SwitchOffHandshake)
{
    const std::vector<float> tone(1024, 0.5f);
    // W: a block of sound; P: a push while switched off; +: an enabled
    // service; -: a disabled service.
    struct Case {
        const char* name;
        const char* steps;
        int freed;
        int64_t kept; // stored frames left
    };
    // Freeing takes a disabled service, then a clear request, then another disabled service.
    // "WP--" keeps its 1024 frames because its only request came before the first disabled
    // service; "WP--P-" frees the chunk because a later request follows.
    for (const Case& c :
         {Case{"off then on before a tick", "WPW+", 0, 2048}, Case{"off then on with ticks around", "W+PW+-", 0, 2048},
          Case{"off across two ticks with a push between", "W-P-", 1, 0},
          Case{"a push before the first tick is not enough", "WP--", 0, 1024},
          Case{"a push after the first tick completes it", "WP--P-", 1, 0}}) {
        ChunkRing ring;
        ring.prepare(kRate, 60.0, 2.0);
        // service() returns the number of chunks added, or the negated number freed, so
        // subtracting counts frees as positive. Enabled services must return 0 here, as 2048
        // frames are far below the half chunk that calls for another.
        int freed = 0;
        for (const char* s = c.steps; *s != 0; ++s) {
            if (*s == 'W')
                ring.write(tone.data(), tone.data(), 1024);
            else if (*s == 'P')
                ring.requestClear();
            else
                freed -= ring.service(*s == '+');
        }
        EXPECT_EQ(freed, c.freed) << c.name;
        EXPECT_EQ(ring.position(), c.kept) << c.name;
        EXPECT_EQ(copy(ring, 60.0).frames, c.kept) << c.name;
        EXPECT_EQ(ring.allocatedChunks(), 1 - c.freed) << c.name;
        EXPECT_EQ(ring.service(false), 0) << c.name; // nothing new to free without a push
        if (c.kept > 0)
            continue;
        // Back on: the first service supplies position 0 again.
        ring.write(tone.data(), tone.data(), 100);
        // The 100 frames are dropped, not held back for later, because the ring has no chunk until
        // an enabled service brings one.
        EXPECT_EQ(ring.position(), 0) << c.name;
        EXPECT_EQ(ring.droppedFrames(), 100) << c.name;
        EXPECT_EQ(ring.service(true), 1) << c.name;
        ring.write(tone.data(), tone.data(), 1024);
        EXPECT_EQ(ring.position(), 1024) << c.name;
        EXPECT_EQ(copy(ring, 60.0).frames, 1024) << c.name;
    }
}

// A chunk handed to the writer serves as the first chunk of a ring that has
// none, holds what is written into it, and is let go by a clear without
// being freed. A: the writer offers the chunk; W: a block of sound; P: a push
// while switched off; +: an enabled service; -: a disabled service.
TEST(ChunkRingTest, TheWriterTakesAHandedChunkOnlyAsItsMissingFirst)
{
    const std::vector<float> tone(1024, 0.5f);
    struct Case {
        const char* name;
        bool ownFirst; // prepared with its first chunk
        const char* steps;
        const char* taken; // per 'A': 1 taken, 0 refused
        bool heldAtEnd;
        int64_t position;
    };
    // "AWP-P-AW" completes the clear, so the chunk can be taken again and the position restarts at
    // 0, ending at 1024 rather than 2048. "AWP-P" lacks the last disabled service, so chunk and
    // frames stay.
    const Case cases[] = {
        {"a ring without memory takes it", false, "AW", "1", true, 1024},
        {"a ring with its own first chunk does not", true, "AW", "0", false, 1024},
        {"the timer's chunk came first", false, "W+AW", "0", false, 1024},
        {"offered again, it is taken once", false, "AWAW", "10", true, 2048},
        {"a clear lets it go and it is taken again", false, "AWP-P-AW", "11", true, 1024},
        {"a clear asked for but not yet done keeps it", false, "AWP-P", "1", true, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the ring so that it outlives it: the ring writes into this memory but
        // does not own it.
        std::vector<float> chunk(size_t(ChunkRing::kChunkFrames) * 2, 0.0f);
        ChunkRing ring;
        ring.prepare(kRate, 60.0, 2.0, c.ownFirst);
        const char* taken = c.taken;
        for (const char* s = c.steps; *s != 0; ++s) {
            if (*s == 'A')
                EXPECT_EQ(ring.adopt(chunk.data()), *taken++ == '1');
            else if (*s == 'W')
                ring.write(tone.data(), tone.data(), 1024);
            else if (*s == 'P')
                ring.requestClear();
            else
                ring.service(*s == '+');
        }
        EXPECT_EQ(ring.holds(chunk.data()), c.heldAtEnd);
        EXPECT_EQ(ring.position(), c.position);
        // rfind() from position 0 tests for a prefix. Only the case that writes before any chunk
        // exists loses frames, its first 1024.
        EXPECT_EQ(ring.droppedFrames(), std::string(c.steps).rfind("W+", 0) == 0 ? 1024 : 0);
        EXPECT_EQ(copy(ring, 60.0).frames, c.position);
        if (c.heldAtEnd) {
            // The stored frames live in the handed memory, counted as the ring's.
            EXPECT_EQ(ring.bytesAllocated(), (int64_t(2) << 20) + ring.slots() * 24);
            // A frame takes two floats, so 1024 frames fill 2048 of them. The float after those
            // must still be 0, which shows that the write stopped there.
            for (int64_t i = 0; i < 2 * c.position; ++i)
                ASSERT_EQ(chunk[size_t(i)], 0.5f) << i;
            EXPECT_EQ(chunk[size_t(2 * c.position)], 0.0f);
        }
    }
}

TEST(ChunkRingTest, WithoutServiceOnlyTheFirstChunkIsStored)
{
    ChunkRing ring;
    ring.prepare(kRate, 600.0, 2.0);
    std::vector<float> tone(4096, 0.5f);
    // Three chunks' worth, 786,432 frames in 192 calls, against memory for one.
    const int64_t total = 3 * ChunkRing::kChunkFrames;
    {
        // The scope covers the writes alone, which must neither allocate nor lock, even when the
        // chunk is full and frames are being dropped.
        test::AllocationScope scope;
        for (int64_t done = 0; done < total; done += 4096)
            ring.write(tone.data(), tone.data(), 4096);
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(scope.locks(), 0u);
    }
    EXPECT_EQ(ring.position(), ChunkRing::kChunkFrames);
    EXPECT_EQ(ring.droppedFrames(), total - ChunkRing::kChunkFrames);
    // Silence is skipped, not dropped.
    const std::vector<float> zeros(4096, 0.0f);
    for (int i = 0; i < 100; ++i)
        ring.write(zeros.data(), zeros.data(), 4096);
    // The 100 blocks are 409,600 silent frames. The first 96,000 belong to the hold and would have
    // been stored, so they count as dropped; the other 313,600 are skipped.
    EXPECT_EQ(ring.droppedFrames(), total - ChunkRing::kChunkFrames + 2 * 48000);
    // Service resumes recording; the missed frames became one gap.
    EXPECT_EQ(ring.service(true), 1);
    ring.write(tone.data(), tone.data(), 4096);
    EXPECT_EQ(ring.position(), ChunkRing::kChunkFrames + 4096);
    // Dropped tone, dropped hold and skipped silence merge into one record, placed where the
    // stored frames stop.
    ASSERT_EQ(ring.gapCount(), 1);
    EXPECT_EQ(ring.gap(0).position, ChunkRing::kChunkFrames);
}

TEST(ChunkRingTest, ServiceAllocatesAtHalfAChunkAndTheRingWrapsWithoutAllocating)
{
    ChunkRing ring;
    ring.prepare(kRate, 0.0, 2.0); // 4800 frames, two slots
    std::vector<float> tone(4096, 0.5f);
    // The first chunk is there already and nothing is written yet, so no other is due.
    EXPECT_EQ(ring.service(true), 0);
    // 131,072 frames, or 32 calls. Reaching this mark makes the next service add the second chunk
    // while the writer still has half of the first left.
    const int64_t half = ChunkRing::kChunkFrames / 2;
    for (int64_t done = 0; done < half; done += 4096)
        ring.write(tone.data(), tone.data(), 4096);
    EXPECT_EQ(ring.service(true), 1);
    EXPECT_EQ(ring.allocatedChunks(), 2);
    // Beyond the slots the writer reuses them.
    for (int i = 0; i < 400; ++i) {
        {
            // The loop writes 1,638,400 frames, 6.25 chunks, through two slots. The scope closes
            // before service(), so it measures the writer only.
            test::AllocationScope scope;
            ring.write(tone.data(), tone.data(), 4096);
            ASSERT_EQ(scope.count(), 0u);
        }
        ring.service(true);
    }
    EXPECT_EQ(ring.allocatedChunks(), 2);
    EXPECT_EQ(ring.droppedFrames(), 0);
    EXPECT_EQ(copy(ring, 600.0).frames, 4800); // the capacity, not more
}

TEST(ChunkRingTest, BadCopyRequests)
{
    ChunkRing ring;
    ring.prepare(kRate, 10.0, 2.0);
    const std::vector<float> tone(4800, 0.5f);
    ring.write(tone.data(), tone.data(), 4800);
    // Zero, negative and NaN seconds copy nothing; 1e-9 s is about 0.00005 frames, less than a
    // whole one.
    for (const double s : {0.0, -3.0, std::nan(""), 1e-9})
        EXPECT_EQ(copy(ring, s).frames, 0) << s;
    // Huge and infinite requests are cut to the 4800 frames stored; as a plain frame count they
    // would not fit an int64_t.
    EXPECT_EQ(copy(ring, 1e300).frames, 4800);
    EXPECT_EQ(copy(ring, INFINITY).frames, 4800);
}

} // namespace
} // namespace vtl
