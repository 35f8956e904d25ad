/*
 * Runs FilterUnit over the filter types with extreme settings, wild parameters and odd sample
 * rates, and requires finite, bounded output. A test fills a Params, prepares a unit at a rate and
 * processes two channel buffers in place, so the input is lost unless it is copied first. The unit
 * keeps state between calls: some tests rely on that to show that an earlier overload does no
 * lasting harm, while others build a fresh unit for each case. The noise comes from seeded
 * generators, so a failure repeats.
 */
#include "FilterTestUtil.h"

#include "core/Rng.h"

#include <gtest/gtest.h>

using namespace vtl::filter;

namespace {

struct Config {
    float res, drive, spread, postDrive, mix;
    int oversample;
};

// The position of an entry matters as well as its values: the test gives entry 1, with full
// resonance and drive, a 20 kHz cutoff and the others 700 Hz, so inserting an entry before it
// moves that pairing.
const Config kConfigs[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1},
    {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 2},
    {0.5f, 0.3f, 1.0f, 0.4f, 0.5f, 0},
};

} // namespace

// Every type at every supported rate, at extreme settings: silence stays
// silent, and huge or random input gives finite output within the limiter.
TEST(FilterBounds, EveryTypeStaysFiniteAndBounded)
{
    const int n = 4096;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int type = 0; type < numTypes(); ++type)
            for (size_t ci = 0; ci < std::size(kConfigs); ++ci) {
                const Config& c = kConfigs[ci];
                Params p;
                p.type = type;
                p.cutoffHz = ci == 1 ? 20000.0f : 700.0f;
                p.res = c.res;
                p.drive = c.drive;
                p.spread = c.spread;
                p.postDrive = c.postDrive;
                p.driveType = type % 6;
                p.mix = c.mix;
                p.oversample = c.oversample;
                p.noteHz = 110.0f;
                const std::string what =
                    std::string(typeDef(type).name) + " config " + std::to_string(ci) + " rate " + std::to_string(rate);

                FilterUnit unit;
                unit.prepare(rate, 512);
                std::vector<float> l(size_t(n), 0.0f), r(size_t(n), 0.0f);
                // The silent pass hands over 4096 samples in one call although prepare was given
                // 512; the noise passes below use blocks of at most 333.
                unit.process(p, l.data(), r.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_LE(std::abs(l[size_t(i)]) + std::abs(r[size_t(i)]), 1e-6f) << what << " silence " << i;

                vtl::Rng rng(uint64_t(type * 7 + ci));
                // The unit is not reset between scales. 3e38 is close to the largest float, about
                // 3.4e38, and the pass at scale 1 comes after it, so a NaN or infinity left in the
                // state would show there.
                for (float scale : {1e6f, 3e38f, 1.0f}) {
                    for (int i = 0; i < n; ++i) {
                        l[size_t(i)] = scale * rng.bipolar();
                        r[size_t(i)] = scale * rng.bipolar();
                    }
                    for (int done = 0; done < n; done += 333)
                        unit.process(p, l.data() + done, r.data() + done, std::min(333, n - done));
                    for (int i = 0; i < n; ++i) {
                        ASSERT_TRUE(std::isfinite(l[size_t(i)]) && std::isfinite(r[size_t(i)])) << what << " " << scale;
                        ASSERT_LE(std::abs(l[size_t(i)]), 4.0f) << what << " " << scale;
                        ASSERT_LE(std::abs(r[size_t(i)]), 4.0f) << what << " " << scale;
                    }
                }
                EXPECT_TRUE(std::isfinite(unit.level())) << what;
            }
}

// Out-of-range parameters are clamped rather than trusted.
TEST(FilterBounds, WildParametersAreClamped)
{
    const float wild[] = {-1e30f, -1.0f, 0.0f, 1e30f, std::nanf(""), INFINITY, -INFINITY};
    vtl::Rng rng(11);
    FilterUnit unit;
    unit.prepare(48000.0, 512);
    std::vector<float> l(64), r(64);
    for (int round = 0; round < 400; ++round) {
        Params p;
        // With below(n) giving 0 to n - 1, types run from -100 to 299, poles from -10 to 9 and
        // oversample from -5 to 4.
        p.type = int(rng.below(400)) - 100;
        p.cutoffHz = wild[rng.below(7)];
        p.res = wild[rng.below(7)];
        p.drive = wild[rng.below(7)];
        p.spread = wild[rng.below(7)];
        p.postDrive = wild[rng.below(7)];
        p.mix = wild[rng.below(7)];
        p.noteHz = wild[rng.below(7)];
        p.poles = int(rng.below(20)) - 10;
        p.driveType = int(rng.below(20)) - 10;
        p.oversample = int(rng.below(10)) - 5;
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = rng.bipolar();
            r[i] = rng.bipolar();
        }
        unit.process(p, l.data(), r.data(), int(l.size()));
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 4.0f && std::isfinite(r[i])) << round;
        ASSERT_TRUE(std::isfinite(FilterUnit::magnitudeAt(p, 1000.0f, 48000.0))) << round;
    }
    // After the storm, sane values give sound again.
    const Params sane = vtl::filter::test::paramsFor("SVF LP", 1000.0f, 0.2f);
    // The same unit is used, so state ruined by the rounds above would show. The amplitude is read
    // from sample 12000 on, a quarter second after the change of settings, and 200 Hz lies well
    // below the 1 kHz cutoff, so nearly the full 0.5 comes through.
    std::vector<float> x = vtl::filter::test::sine(200.0, 48000.0, 24000, 0.5), xr = x;
    vtl::filter::test::render(unit, sane, x, xr);
    EXPECT_NEAR(vtl::filter::test::toneAmplitude(x, 12000, 200.0, 48000.0), 0.5, 0.02);
}

// Rates of 0, below 0 and NaN must be replaced by a finite positive one, and the unit must then
// still process. The call of 100 samples exceeds the 16 given to prepare.
TEST(FilterBounds, PrepareAtOddRates)
{
    for (double rate : {0.0, -5.0, double(NAN), 8000.0, 192000.0}) {
        FilterUnit unit;
        unit.prepare(rate, 16);
        EXPECT_TRUE(std::isfinite(unit.sampleRate()) && unit.sampleRate() > 0.0) << rate;
        std::vector<float> l(100, 0.25f), r(100, 0.25f);
        unit.process(vtl::filter::test::paramsFor("Ladder LP · 24", 1000.0f, 0.5f), l.data(), r.data(), 100);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v)) << rate;
    }
}

namespace {

// Ladder, pole-mix, Sallen-Key and scream types oscillate by themselves at
// full resonance: their tail may grow up to the limiter.
bool selfOscillates(const TypeDef& def)
{
    // A type matched here is excused from the tail comparison at res 1 alone; the bound of 4 and
    // the silence required at res 0 still apply to it.
    return def.algo == 1 || def.algo == 2 || def.algo == 19 || (def.algo == 3 && def.variant >= 23);
}

} // namespace

// Every type at extreme settings, fed quiet noise, loud noise and an impulse,
// then silence: bounded and finite, no delay read outside its line, silent
// again within 2 s at res 0, a tail that never grows at res 1 (unless the
// type self-oscillates); and every type but "None" changes the quiet noise in
// some setting.
TEST(FilterBounds, EveryTypeSettlesAfterLoudInput)
{
    // The counter is not reset here and other tests in the process may have raised it, so the
    // difference is checked rather than 0.
    const int before = delayOverruns();
    // The buffers are reused across cases: allocating and first touching
    // them for each case cost a third of the test's time.
    std::vector<float> l, r, in;
    for (int type = 0; type < numTypes(); ++type) {
        bool changed = false;
        for (double rate : {44100.0, 96000.0})
            for (float res : {0.0f, 1.0f})
                for (float drive : {0.0f, 1.0f})
                    for (float cutoff : {20.0f, 1000.0f, 20000.0f}) {
                        Params p;
                        p.type = type;
                        p.cutoffHz = cutoff;
                        p.res = res;
                        p.drive = drive;
                        p.noteHz = 110.0f;
                        const std::string what = std::string(typeDef(type).name) + " res " + std::to_string(res)
                            + " drive " + std::to_string(drive) + " cutoff " + std::to_string(cutoff) + " rate "
                            + std::to_string(rate);

                        // At 44100 Hz half is 22050 samples and the tail 88200, two seconds, after
                        // 256 quiet samples, 512 loud ones and the impulse.
                        const size_t quiet = 256, loud = 512, half = size_t(rate / 2), tail = 4 * half;
                        vtl::Rng rng{uint64_t(type)};
                        l.assign(quiet + loud + 1 + tail, 0.0f);
                        for (size_t i = 0; i < quiet + loud; ++i)
                            l[i] = (i < quiet ? 0.3f : 100.0f) * rng.bipolar();
                        l[quiet + loud] = 1.0f;
                        in = l;
                        r = l;
                        FilterUnit unit;
                        unit.prepare(rate, 512);
                        vtl::filter::test::render(unit, p, l, r, 512);

                        // Only the quiet part is compared: the loud noise goes far beyond the
                        // output bound of 4, so it would differ even for a type that does nothing.
                        for (size_t i = 0; i < quiet; ++i)
                            changed = changed || std::abs(l[i] - in[i]) > 1e-4f;
                        for (size_t i = 0; i < l.size(); ++i)
                            ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 4.0f && std::abs(r[i]) <= 4.0f)
                                << what << " " << i;
                        const size_t silence = quiet + loud + 1;
                        if (res == 0.0f) {
                            for (size_t i = l.size() - size_t(rate / 100); i < l.size(); ++i)
                                ASSERT_LT(std::abs(l[i]) + std::abs(r[i]), 1e-6f) << what << " " << i;
                        } else if (!selfOscillates(typeDef(type))) {
                            // Energy of both channels over the first and the last half second of
                            // the tail. Equal sums pass, as when both are 0.
                            double first = 0, last = 0;
                            for (size_t i = 0; i < half; ++i) {
                                first +=
                                    double(l[silence + i]) * l[silence + i] + double(r[silence + i]) * r[silence + i];
                                const size_t j = l.size() - 1 - i;
                                last += double(l[j]) * l[j] + double(r[j]) * r[j];
                            }
                            EXPECT_LE(last, first) << what;
                        }
                    }
        // changed gathers over 24 settings, so one that alters the noise is enough for the other
        // types, while type 0 must leave it alone in all of them.
        EXPECT_EQ(changed, type != 0) << typeDef(type).name;
    }
    EXPECT_EQ(delayOverruns(), before);
}
