#include "FilterTestUtil.h"

#include "mod/FilterSlot.h"

#include <gtest/gtest.h>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

// Frequency of the largest response between 100 and 8000 Hz, on a 0.5 % grid.
float largestPeak(const Params& p, double rate)
{
    float best = 0.0f, bestHz = 0.0f;
    for (float hz = 100.0f; hz < 8000.0f; hz *= 1.005f) {
        const float m = FilterUnit::magnitudeAt(p, hz, rate);
        if (m > best) {
            best = m;
            bestHz = hz;
        }
    }
    return bestHz;
}

Slot formantSlot(const char* type, double rate, float norm, float res)
{
    Slot slot;
    slot.def = &typeDef(findType(type));
    Ctx c;
    c.rate = rate;
    c.norm[0] = c.norm[1] = norm;
    c.res = res;
    formantUpdate(slot, c);
    return slot;
}

} // namespace

// "Formant Morph" walks a, e, i, o, u as the cutoff rises: its strongest
// formant is the bass F1 of each vowel.
TEST(FilterFormant, MorphWalksTheVowels)
{
    for (int vowel = 0; vowel < 5; ++vowel) {
        const Params p = paramsFor("Formant Morph", cutoffAtNorm(0.25 * vowel), 1.0f);
        const float f1 = formantTable(0, vowel).freq[0];
        EXPECT_NEAR(largestPeak(p, 48000.0) / f1, 1.0, 0.03) << vowel;
    }
}

// A fixed vowel shifts all formants by half to double with the cutoff.
TEST(FilterFormant, FixedVowelShiftsWithTheCutoff)
{
    EXPECT_NEAR(largestPeak(paramsFor("Formant · A", cutoffAtNorm(0.0), 1.0f), 48000.0) / 300.0, 1.0, 0.03);
    EXPECT_NEAR(largestPeak(paramsFor("Formant · A", cutoffAtNorm(0.5), 1.0f), 48000.0) / 600.0, 1.0, 0.03);
    EXPECT_NEAR(largestPeak(paramsFor("Formant · A", cutoffAtNorm(1.0), 1.0f), 48000.0) / 1200.0, 1.0, 0.03);
}

// The output gain follows the width: 1 at resonance 0, sqrt(2 / 2^-1.5) at 1.
TEST(FilterFormant, OutputGain)
{
    EXPECT_FLOAT_EQ(formantSlot("Formant Morph", 48000.0, 0.5f, 0.0f).st.formant.gain, 1.0f);
    EXPECT_NEAR(formantSlot("Formant Morph", 48000.0, 0.5f, 1.0f).st.formant.gain, 2.3784, 1e-3);
    EXPECT_NEAR(formantSlot("Formant Growl", 48000.0, 0.5f, 1.0f).st.formant.gain,
                0.8 * std::sqrt(2.0 / (0.6 * std::exp2(-1.5))), 1e-3);
}

// No formant is tuned above 0.45 of the rate, even at a low rate.
TEST(FilterFormant, FormantsStayBelowTheRateLimit)
{
    const double rate = 8000.0;
    const double limit = std::tan(kPi * 0.45);
    const Slot slot = formantSlot("Formant · I", rate, 1.0f, 0.5f);
    int atLimit = 0;
    for (const SvfSection& s : slot.st.formant.ch[0].sec) {
        const double g = double(s.a2) / double(s.a1); // a2 = g a1
        EXPECT_LE(g, limit * 1.0001);
        atLimit += g > limit * 0.9999;
    }
    EXPECT_GE(atLimit, 2); // F4 and F5 of "i" doubled are above 3600 Hz
}
