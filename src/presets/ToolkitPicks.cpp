/*
 * Turns random numbers into the values a preset recipe asks for: floats, whole numbers, yes-or-no
 * decisions, and indices of factory samples or wavetables. Both index functions go through walk(),
 * each with its own list of entries to avoid. The random results come from the caller's Rng, so
 * the order of calls decides what a given generator state yields.
 */
#include "presets/Toolkit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace vtl::presets {

namespace {

// Factory content that sounds wrong in these recipes; sorted.
constexpr std::array<int, 22> kAvoidedSamples = {1013, 1023, 1055, 1061, 1077, 1085, 1109, 1170, 1173, 1706, 1714,
                                                 1739, 1755, 1763, 1771, 1779, 1787, 1795, 1803, 1811, 1827, 1835};

// Must stay sorted too: walk() looks entries up by binary search and could miss one that is out of
// order.
constexpr std::array<int, 60> kAvoidedWavetables = {
    194, 199, 204, 209, 214, 219, 224, 229, 271, 275, 278, 279, 283, 286, 291, 294, 299, 302, 303, 307,
    309, 311, 312, 314, 316, 317, 319, 321, 322, 324, 326, 327, 329, 331, 332, 334, 336, 337, 339, 341,
    342, 344, 346, 347, 354, 362, 372, 377, 379, 384, 465, 467, 471, 473, 477, 487, 489, 491, 497, 499};

// One draw lands in [first, first + n); avoided entries step on, wrapping.
int walk(Rng& rng, int first, int n, std::span<const int> avoided)
{
    if (n < 1)
        return first;
    int index = first + int(rng.next() % uint64_t(n));
    // At most n steps, so a range made up of avoided entries ends back on the drawn one. For
    // wavetables with first 309 and n 4, a draw of 311 steps to 312, wraps to 309 and stops at
    // 310.
    for (int i = 0; i < n; ++i) {
        if (!std::binary_search(avoided.begin(), avoided.end(), index))
            break;
        index = index + 1 >= first + n ? first : index + 1;
    }
    return index;
}

} // namespace

float pick(Rng& rng, float a, float b)
{
    return std::fmaf(b - a, rng.uniform(), a);
}

int pickInt(Rng& rng, int a, int b)
{
    if (b < a)
        return a;
    // Both ends can be drawn; 64-bit arithmetic keeps the count right even from INT_MIN to
    // INT_MAX.
    const uint64_t n = uint64_t(int64_t(b) - int64_t(a) + 1);
    return int(int64_t(a) + int64_t(rng.next() % n));
}

bool chance(Rng& rng, float p)
{
    return rng.uniform() < p;
}

namespace smp {
int in(Rng& rng, int first, int count)
{
    return walk(rng, first, count, kAvoidedSamples);
}
} // namespace smp

namespace wt {
int inCategory(Rng& rng, int first, int end)
{
    return walk(rng, first, end - first, kAvoidedWavetables);
}
} // namespace wt

std::string oscWord(int n)
{
    static const std::array<const char*, 17> words = {"no",     "one",      "two",      "three",   "four",   "five",
                                                      "six",    "seven",    "eight",    "nine",    "ten",    "eleven",
                                                      "twelve", "thirteen", "fourteen", "fifteen", "sixteen"};
    if (n >= 0 && n < int(words.size()))
        return words[size_t(n)];
    return std::to_string(n);
}

} // namespace vtl::presets
