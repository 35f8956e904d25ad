/*
 * Checks the two sources of envelope triggers that come from outside the notes: onsets found in
 * audio, and beat or bar lines computed from the host's transport. The detector carries state from
 * block to block, so its tests build a signal, run it through a prepared detector in order and
 * compare absolute sample positions. The beat function works from the time record and a span of
 * the block, so its tests change one record step by step, and later checks depend on fields set
 * earlier. Both answer with a sample offset, or -1 when nothing fires.
 */
#include "mod/EnvTriggers.h"
#include "core/HostTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vtl::HostTime;
using vtl::mod::envBeatTriggerOffset;
using vtl::mod::EnvTrigger;
using vtl::mod::TransientDetector;

namespace {

// Feeds a signal in blocks and returns the absolute sample index of every onset.
std::vector<int> onsets(TransientDetector& d, const std::vector<float>& left, const std::vector<float>* right,
                        int block = 512)
{
    // A call reports one onset at most. The 50 ms hold-off is at least 2205 samples at the rates
    // used here, longer than a 512-sample block, so no second onset is lost.
    std::vector<int> found;
    for (size_t at = 0; at < left.size(); at += size_t(block)) {
        const int n = int(std::min(left.size() - at, size_t(block)));
        const int i = d.process(left.data() + at, right ? right->data() + at : nullptr, n);
        if (i >= 0)
            found.push_back(int(at) + i);
    }
    return found;
}

void addBurst(std::vector<float>& s, int start, int length, float amp)
{
    // The sign flips on each sample, so the magnitude stays at amp for the whole burst. A burst
    // running past the end of the signal is cut short.
    for (int i = start; i < start + length && i < int(s.size()); ++i)
        s[size_t(i)] = amp * (i % 2 ? 1.0f : -1.0f);
}

TransientDetector preparedDetector(double rate)
{
    TransientDetector d;
    d.ratio = 2.0f;
    d.prepare(rate);
    return d;
}

} // namespace

TEST(TransientDetectorTest, HoldOffLastsFiftyMillisecondsAtEveryRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        // Whole samples per millisecond: 44.1 becomes 44, so the gaps at 44100 Hz are 1320 and
        // 2640 samples, still on either side of the 2205-sample hold.
        const int ms = int(rate / 1000.0);
        const int first = 100 * ms;
        for (int gapMs : {30, 60}) {
            TransientDetector d = preparedDetector(rate);
            std::vector<float> s(size_t(400 * ms), 0.0f);
            addBurst(s, first, 2 * ms, 0.5f);
            addBurst(s, first + gapMs * ms, 2 * ms, 0.5f);
            const std::vector<int> found = onsets(d, s, &s);
            ASSERT_FALSE(found.empty());
            EXPECT_NEAR(found[0], first, 2);
            if (gapMs == 30)
                EXPECT_EQ(found.size(), 1u);
            else {
                ASSERT_EQ(found.size(), 2u);
                EXPECT_NEAR(found[1], first + gapMs * ms, 2);
            }
        }
        EXPECT_EQ(preparedDetector(rate).holdLength, int(rate * 0.05));
    }
}

TEST(TransientDetectorTest, SilenceAndSteadyTonesDoNotTrigger)
{
    TransientDetector d = preparedDetector(48000.0);
    std::vector<float> silence(48000, 0.0f);
    EXPECT_TRUE(onsets(d, silence, &silence).empty());
    std::vector<float> quiet(48000);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 0.0004f * std::sin(0.05f * float(i)); // below the 0.001 floor
    EXPECT_TRUE(onsets(d, quiet, &quiet).empty());

    // A tone triggers at its start, then never again once the followers settle.
    std::vector<float> tone(48000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * float(i) / 48000.0f);
    TransientDetector t = preparedDetector(48000.0);
    const std::vector<int> found = onsets(t, tone, nullptr);
    // Must stop the test when nothing was found, since front and back need a non-empty vector. The
    // limits are 50 ms for the first onset and half a second for the last, leaving 1.5 s of steady
    // tone without one.
    ASSERT_GE(found.size(), 1u);
    EXPECT_LT(found.front(), 2400);
    EXPECT_LT(found.back(), 24000);
}

TEST(TransientDetectorTest, MonoInputFollowsTheLeftChannel)
{
    std::vector<float> s(48000, 0.0f);
    addBurst(s, 10000, 100, 0.01f);
    TransientDetector d = preparedDetector(48000.0);
    TransientDetector st = preparedDetector(48000.0);
    std::vector<float> zero(s.size(), 0.0f);
    // A null right channel must give the same onsets as a silent one.
    EXPECT_EQ(onsets(d, s, nullptr), onsets(st, s, &zero));
    EXPECT_EQ(d.process(s.data(), nullptr, 0), -1);
}

TEST(EnvBeatTriggerTest, FindsBeatAndBarBoundaries)
{
    HostTime h;
    h.tempo = 120.0;
    h.sampleRate = 48000.0; // 24000 samples per quarter
    h.playing = true;
    h.position = 0.9;
    h.lastBarStart = 0.0;
    // The next beat is 0.1 quarter away, which is 2400 samples, while the bar line lies beyond the
    // span.
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 0, 4096), 2400);
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Bar, h, 0, 4096), -1);
    // The span covers samples 2000 to 2499, and the result still counts from the block's start,
    // not the span's. Starting at 2401 just misses the beat.
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 2000, 500), 2400);
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 2401, 500), -1);

    // A boundary on the span's first sample returns the offset.
    h.position = 1.0;
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 0, 32), 0);
    h.position = 0.5;
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 12000, 32), 12000);

    // Bars follow the time signature and the bar start; 3/4 bars are 3 quarters.
    h.numerator = 3;
    h.position = 2.9;
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Bar, h, 0, 4096), 2400);
    // Bars now start at 0.5, so the next is at 3.5: 0.6 quarter from 2.9, or 14400 samples.
    h.lastBarStart = 0.5;
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Bar, h, 0, 24000), 14400);
    // 6/8: a beat is an eighth note.
    h.numerator = 6;
    h.denominator = 8;
    // Positions stay in quarters, so an eighth-note beat falls at 0.5, 0.1 quarter ahead.
    h.position = 0.4;
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 0, 4096), 2400);
}

TEST(EnvBeatTriggerTest, NoBoundaryWhenStoppedOrNotABeatTrigger)
{
    HostTime h;
    h.playing = false;
    // A beat lies just ahead, so the stopped transport is what holds back Beat and Bar.
    h.position = 0.99;
    for (EnvTrigger t : {EnvTrigger::Transient, EnvTrigger::MIDI, EnvTrigger::Beat, EnvTrigger::Bar})
        EXPECT_EQ(envBeatTriggerOffset(t, h, 0, 4096), -1);
    h.playing = true;
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::MIDI, h, 0, 4096), -1);
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 0, 0), -1);
    h.sampleRate = 0.0;
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 0, 4096), -1);
    // The rate is made valid again so that only the tempo can cause the -1. NaN compares false
    // with everything, so a plain "tempo <= 0" test would not catch it.
    h.sampleRate = 48000.0;
    h.tempo = std::nan("");
    EXPECT_EQ(envBeatTriggerOffset(EnvTrigger::Beat, h, 0, 4096), -1);
}
