/*
 * Implements the out-of-line helpers for sample recipes: a cyclic delay read, the set-up of a
 * random drift, a sample-and-hold quantiser and a linear tail fade.
 */
#include "factory/RecipeBlocks.h"

#include <algorithm>
#include <cmath>

namespace vtl::content {

// With 8 samples, w = 2 and delay 3.25, pos is -1.25, wraps to 6.75 and blends samples 6 and 7.
float readDelay(const std::vector<float>& line, int w, double delay)
{
    const int size = int(line.size());
    double pos = std::fmod(double(w) - delay, double(size));
    if (pos < 0.0)
        pos += double(size);
    // A tiny negative pos plus size can round up to size itself, hence the cap.
    const int i = std::min(int(pos), size - 1);
    const float t = float(pos - double(i));
    const int j = i + 1 == size ? 0 : i + 1;
    return line[size_t(i)] + (line[size_t(j)] - line[size_t(i)]) * t;
}

DriftWalk::DriftWalk(uint64_t seed, double samples) : rng(seed)
{
    const int p = samples < 2147483647.0 ? int(samples) : 2147483647;
    period = p < 17 ? 16 : p;
    smoothing = std::exp(-1.0f / float(period));
    target = 2.0f * rng.uniform() - 1.0f;
    value = target * 0.5f;
}

void quantise(std::vector<float>& channel, float levels, int hold)
{
    const size_t h = size_t(std::max(hold, 1));
    float v = 0.0f;
    for (size_t n = 0; n < channel.size(); ++n) {
        if (n % h == 0)
            v = std::round(levels * channel[n]) / levels;
        channel[n] = v;
    }
}

void fadeTail(std::vector<float>& channel, double rate, double seconds)
{
    const int size = int(channel.size());
    const double want = rate * seconds;
    const int n = want < double(size) ? std::max(int(want), 0) : size;
    for (int k = 0; k < n; ++k)
        channel[size_t(size - 1 - k)] *= float(k) / float(n);
}

} // namespace vtl::content
