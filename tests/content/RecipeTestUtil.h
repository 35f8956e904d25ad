#pragma once

#include "content/factory/RecipeKit.h"
#include "core/Rng.h"

#include <cstddef>
#include <cstdint>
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

} // namespace vtl::content::test
