#pragma once

#include "core/Rng.h"
#include "factory/RecipeKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <thread>
#include <vector>

namespace vtl::content::test {

// How many steps took a generator seeded with `seed` to the state of `after`;
// -1 when that is more than `limit`.
inline int stepsTaken(uint64_t seed, const Rng& after, int limit = 400000)
{
    Rng r(seed);
    for (int k = 0; k <= limit; ++k) {
        if (r.state() == after.state())
            return k;
        r.next();
    }
    return -1;
}

// A silent mono buffer.
inline kit::Buf monoBuf(double rate, int frames)
{
    kit::Buf b;
    b.rate = rate;
    b.length = frames;
    b.left.assign(std::size_t(frames), 0.0f);
    return b;
}

// Equal audio, channels, root note and loop.
inline bool sameRecipe(const RecipeOut& a, const RecipeOut& b)
{
    return a.left == b.left && a.right == b.right && a.stereo == b.stereo && a.rootNote == b.rootNote
        && a.loopStart == b.loopStart && a.loopEnd == b.loopEnd && a.rate == b.rate;
}

// A finished recipe: no markers, the last sample of each channel faded to 0,
// every sample finite, the peak within minPeak..maxPeak.
inline void expectFinishedAudio(const RecipeOut& out, float minPeak, float maxPeak)
{
    EXPECT_TRUE(out.markers.empty());
    ASSERT_FALSE(out.left.empty());
    EXPECT_EQ(out.left.back(), 0.0f);
    if (out.stereo) {
        ASSERT_FALSE(out.right.empty());
        EXPECT_EQ(out.right.back(), 0.0f);
    }
    float peak = 0.0f;
    bool finite = true;
    for (const auto* ch : {&out.left, &out.right})
        for (const float x : *ch) {
            finite = finite && std::isfinite(x);
            peak = std::max(peak, std::abs(x));
        }
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, minPeak);
    EXPECT_LT(peak, maxPeak);
}

// One sample of every subtype of the categories, seeds seedBase + 16 c + s.
inline std::vector<RecipeOut> renderEverySubtype(std::initializer_list<int> categories, uint64_t seedBase, double rate)
{
    std::vector<RecipeOut> outs;
    for (const int c : categories)
        for (int s = 0; s < recipeSubtypes(c); ++s) {
            outs.emplace_back();
            renderRecipe(c, s, seedBase + uint64_t(c * 16 + s), rate, outs.back());
        }
    return outs;
}

// Renders every subtype on two threads at once and then once more; all three
// runs must agree bit for bit.
inline void expectParallelRendersAgree(std::initializer_list<int> categories, uint64_t seedBase, size_t subtypes)
{
    std::vector<RecipeOut> a, b;
    std::thread t1([&] { a = renderEverySubtype(categories, seedBase, 8000.0); });
    std::thread t2([&] { b = renderEverySubtype(categories, seedBase, 8000.0); });
    t1.join();
    t2.join();
    ASSERT_EQ(a.size(), subtypes);
    ASSERT_EQ(b.size(), subtypes);
    const std::vector<RecipeOut> c = renderEverySubtype(categories, seedBase, 8000.0);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(sameRecipe(a[i], b[i])) << i;
        EXPECT_TRUE(sameRecipe(a[i], c[i])) << i;
    }
}

} // namespace vtl::content::test
