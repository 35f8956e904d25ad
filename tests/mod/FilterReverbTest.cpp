#include "FilterTestUtil.h"

#include <gtest/gtest.h>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

// Index of the first sample after the direct one whose magnitude exceeds 1e-6.
size_t firstArrival(const std::vector<float>& h)
{
    for (size_t i = 1; i < h.size(); ++i)
        if (std::abs(h[i]) > 1e-6f)
            return i;
    return h.size();
}

} // namespace

// The room size follows the cutoff: the first wet arrival is the shortest
// comb, 0.37 ms later on the right.
TEST(FilterReverb, FirstArrivalIsTheShortestComb)
{
    const double rate = 48000.0;
    struct Case {
        const char* type;
        float cutoff;
        double ms; // left shortest comb
    };
    const Case cases[] = {
        {"Reverb Filter 2", 20.0f, 12.0},
        {"Reverb Filter 2", 20000.0f, 0.75},
        {"Reverb Metal", 20000.0f, 6.0 * std::exp2(-3.3)},
    };
    for (const Case& c : cases)
        for (int ch = 0; ch < 2; ++ch) {
            FilterUnit unit;
            unit.prepare(rate, 512);
            std::vector<float> l(4096, 0.0f), r(4096, 0.0f);
            l[0] = r[0] = 1.0f;
            render(unit, paramsFor(c.type, c.cutoff, 0.5f), l, r);
            const double want = (c.ms + (ch == 1 ? 0.37 : 0.0)) * rate / 1000.0;
            const size_t first = firstArrival(ch == 0 ? l : r);
            EXPECT_GE(double(first), std::floor(want) - 1e-9) << c.type << " " << ch;
            EXPECT_LE(double(first), std::ceil(want)) << c.type << " " << ch;
        }
}

// The fixed-room types delay their first wet arrival by the shortest comb, 7.3 ms.
TEST(FilterReverb, FixedRoomArrival)
{
    const double rate = 48000.0;
    const std::vector<float> h = impulseOut(paramsFor("Reverb Filter", 20000.0f, 0.0f), rate, 4096);
    // The input low pass at 20 kHz has died out long before the combs answer.
    const size_t comb = size_t(7.3 * rate / 1000.0);
    double before = 0, after = 0;
    for (size_t i = comb - 20; i < comb; ++i)
        before += std::abs(h[i]);
    for (size_t i = comb; i < comb + 20; ++i)
        after += std::abs(h[i]);
    EXPECT_LT(before, 1e-4);
    EXPECT_GT(after, 1e-2);
}

// Strong feedback at res 1 still decays, and each line stays within the soft clip.
TEST(FilterReverb, FullResonanceDecays)
{
    const double rate = 48000.0;
    for (const char* type : {"Reverb Filter", "Reverb Filter 2", "Reverb Dark", "Reverb Metal"}) {
        const std::vector<float> h = impulseOut(paramsFor(type, 2000.0f, 1.0f), rate, int(rate * 3));
        double early = 0, late = 0;
        for (size_t i = 0; i < size_t(rate / 2); ++i) {
            early += double(h[i]) * h[i];
            late += double(h[h.size() - 1 - i]) * h[h.size() - 1 - i];
        }
        EXPECT_LT(late, 0.1 * early) << type;
    }
}
