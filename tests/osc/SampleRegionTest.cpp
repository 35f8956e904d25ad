/*
 * Checks how Region::map turns a running play position into one or two read positions with gains,
 * and how wrapPositive folds a position into a loop. The first test traces single positions
 * through variants of one base region. The second sweeps several loop passes for properties that
 * must hold throughout, and the last compares the wrap with std::fmod bit for bit.
 */
#include "osc/SampleRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using vtl::osc::smp::Region;

namespace {

// Holds what one call of map gives back. The second position and gain are both expected to be zero
// when no crossfade is active.
struct Mapped {
    bool sounds;
    double pos;
    float gain;
    double pos2;
    float gain2;
};

Mapped mapOf(const Region& r, double x)
{
    // Zeroing first means an output that map leaves unwritten compares as zero rather than as an
    // indeterminate value.
    Mapped m{};
    m.sounds = r.map(x, m.pos, m.gain, m.pos2, m.gain2);
    return m;
}

// A loop from 100 to 200 in a region from 0 to 300, crossfading 20 frames.
Region loop(int crossfadeMode, int loopMode = 1)
{
    // Fields not assigned here, such as the offset and the fades, keep the defaults of Region, and
    // the cases expecting a gain of 1 rely on those defaults.
    Region r;
    r.start = 0.0;
    r.end = 300.0;
    r.loopStart = 100.0;
    r.loopEnd = 200.0;
    r.crossfade = 20.0;
    r.crossfadeMode = crossfadeMode;
    r.loopMode = loopMode;
    r.looping = true;
    return r;
}

} // namespace

TEST(SampleRegionTest, MapsPositions)
{
    // With both loop points at 100, the expected result treats the loop as one frame long: 103.5
    // is 3.5 frames in, which leaves 0.5 and reads 100.5.
    Region oneFrameLoop = loop(1);
    oneFrameLoop.loopEnd = oneFrameLoop.loopStart;
    oneFrameLoop.crossfade = 0.0;
    Region plain = loop(1);
    plain.looping = false;
    plain.start = 10.0;
    plain.end = 50.0;
    // The power applies to the linear fade. At 15 the fade-in is 5/10, squared 0.25; at 45 the
    // fade-out has 5 of 20 frames left, squared 0.0625.
    Region faded = plain;
    faded.fadeIn = 10.0;
    faded.fadeOut = 20.0;
    faded.fadePower = 2.0f;
    Region offset = plain;
    offset.offset = 30.0;
    Region reverse = loop(1);
    reverse.crossfade = 0.0;

    struct Case {
        const char* name;
        Region region;
        double x;
        Mapped want;
    };
    // In mode 1 the fade covers the last 20 frames of the loop and the second read lies one loop
    // length earlier: 385 wraps to 185, 15 frames from the end, giving 15/20 = 0.75 there and 0.25
    // at 85. In mode 0 it covers the first 20 frames after a wrap and the second read lies one
    // length later: 205 wraps to 105, giving 0.25 there and 0.75 at 205. Ping-Pong repeats every
    // 200 frames, so 250 is 150 frames in and reads 150 on the way back.
    const Case cases[] = {
        {"before the loop", loop(1), 50.0, {true, 50.0, 1.0f, 0.0, 0.0f}},
        {"mode 1 fades out the loop end on the first pass", loop(1), 190.0, {true, 190.0, 0.5f, 90.0, 0.5f}},
        {"mode 1 fades on later passes", loop(1), 385.0, {true, 185.0, 0.75f, 85.0, 0.25f}},
        {"mode 1 leaves the loop start alone", loop(1), 205.0, {true, 105.0, 1.0f, 0.0, 0.0f}},
        {"mode 0 does nothing on the first pass", loop(0), 105.0, {true, 105.0, 1.0f, 0.0, 0.0f}},
        {"mode 0 leaves the loop end alone", loop(0), 195.0, {true, 195.0, 1.0f, 0.0, 0.0f}},
        {"mode 0 fades in after the wrap", loop(0), 205.0, {true, 105.0, 0.25f, 205.0, 0.75f}},
        {"Ping-Pong turns at the loop end", loop(1, 3), 100.0 + 1.5 * 100.0, {true, 150.0, 1.0f, 0.0, 0.0f}},
        {"Ping-Pong never crossfades", loop(1, 3), 195.0, {true, 195.0, 1.0f, 0.0, 0.0f}},
        {"Ping-Pong comes back forwards", loop(1, 3), 100.0 + 2.25 * 100.0, {true, 125.0, 1.0f, 0.0, 0.0f}},
        {"playing backwards past the start enters the loop from its end",
         reverse,
         -30.0,
         {true, 170.0, 1.0f, 0.0, 0.0f}},
        {"a loop of no length still maps", oneFrameLoop, 103.5, {true, 100.5, 1.0f, 0.0, 0.0f}},
        {"not looping: inside", plain, 30.0, {true, 30.0, 1.0f, 0.0, 0.0f}},
        {"not looping: before the start", plain, 9.5, {false, 10.0, 0.0f, 0.0, 0.0f}},
        {"not looping: at the end", plain, 50.0, {false, 10.0, 0.0f, 0.0, 0.0f}},
        {"not looping: first frame of a fade-in is silent", faded, 10.0, {false, 10.0, 0.0f, 0.0, 0.0f}},
        {"fade-in with power 2", faded, 15.0, {true, 15.0, 0.25f, 0.0, 0.0f}},
        {"fade-out with power 2", faded, 45.0, {true, 45.0, 0.0625f, 0.0, 0.0f}},
        {"the offset is taken off first", offset, 60.0, {true, 30.0, 1.0f, 0.0, 0.0f}},
        {"not a number is silent", loop(1), std::numeric_limits<double>::quiet_NaN(), {false, 0.0, 0.0f, 0.0, 0.0f}},
    };
    // Silent results are compared in full as well: they carry the region start as position and
    // zero gains, even when x is not a number.
    for (const Case& c : cases) {
        const Mapped m = mapOf(c.region, c.x);
        EXPECT_EQ(m.sounds, c.want.sounds) << c.name;
        EXPECT_NEAR(m.pos, c.want.pos, 1e-9) << c.name;
        EXPECT_NEAR(m.gain, c.want.gain, 1e-6f) << c.name;
        EXPECT_NEAR(m.pos2, c.want.pos2, 1e-9) << c.name;
        EXPECT_NEAR(m.gain2, c.want.gain2, 1e-6f) << c.name;
    }
}

// Across the seam the two reads of a crossfade keep the gains summing to 1
// and read the same material, so a loop of a line plays without a jump.
TEST(SampleRegionTest, CrossfadesKeepUnityGain)
{
    // The sweep covers five passes and runs beyond the region end at 300, so it also requires a
    // looping region to keep sounding there. The loop end itself is excluded: 200 has to wrap to
    // 100.
    for (int mode : {0, 1})
        for (double x = 100.0; x < 600.0; x += 0.75) {
            const Mapped m = mapOf(loop(mode), x);
            ASSERT_TRUE(m.sounds);
            ASSERT_GE(m.pos, 100.0);
            ASSERT_LT(m.pos, 200.0);
            ASSERT_NEAR(m.gain + m.gain2, 1.0f, 1e-6f) << mode << " at " << x;
        }
}

// The loop wrap without fmod gives fmod's remainder bit for bit: positions
// one step either side of whole multiples of awkward loop lengths, where a
// quotient guessed from a / m is one off, and far past the last fast quotient.
TEST(SampleRegionTest, WrapMatchesFmod)
{
    const double lengths[] = {1.0, 32.0, 100.0, 1234.5678901234, 48000.0 / 7.0, 3.0e5 + 1.0 / 3.0, 1.0e9 / 3.0};
    const double quotients[] = {0.0, 1.0, 2.0, 3.0, 7.0, 1000.0, 123457.0, 67108863.0, 67108864.0, 1.0e9};
    const double fractions[] = {0.0, 1e-12, 0.25, 0.5, 0.999999};
    int checked = 0;
    for (const double m : lengths)
        for (const double q : quotients)
            for (const double f : fractions) {
                const double base = (q + f) * m;
                // For length 100 and quotient 3, the value just below 300 must leave almost 100
                // while 300 itself must leave 0, so a quotient wrong by one shows up at once.
                for (const double a : {std::nextafter(base, 0.0), base, std::nextafter(base, 2.0 * base + 1.0)}) {
                    double want = std::fmod(a, m);
                    if (want < 0.0)
                        want += m;
                    const double got = vtl::osc::smp::wrapPositive(a, m);
                    // Comparing bytes also tells -0.0 from 0.0, which == would accept as equal.
                    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << a << " mod " << m;
                    ++checked;
                }
            }
    // Proves that the nested loops really ran; the factors must follow the array sizes when a
    // length, quotient or fraction is added.
    EXPECT_EQ(checked, 7 * 10 * 5 * 3);
}
