#pragma once

#include "content/SampleData.h"
#include "osc/Engine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vtl::osc::test {

// The knob position whose plain value is `plain`, exactly where a nearby
// float position gives it.
inline float exactPosition(const KnobDesc& d, float plain)
{
    float n = d.toNorm(plain);
    for (int step = 0; step < 64 && d.toPlain(n) != plain; ++step)
        n = std::nextafter(n, d.toPlain(n) < plain ? 2.0f : -1.0f);
    return d.toPlain(n) == plain ? n : d.toNorm(plain);
}

// Appends n samples of the engine, rendered in the oscillator's 32-sample
// calls, to left and right.
inline void renderCalls(Engine& engine, const RenderArgs& args, std::vector<float>& left, std::vector<float>& right,
                        int n)
{
    const size_t at0 = left.size();
    left.resize(at0 + size_t(n));
    right.resize(at0 + size_t(n));
    for (int at = 0; at < n; at += 32)
        engine.render(args, left.data() + at0 + size_t(at), right.data() + at0 + size_t(at), std::min(32, n - at));
}

// A mono sample holding `left`.
inline std::shared_ptr<SampleData> sampleOf(std::vector<float> left, double rate = 48000.0, float root = 60.0f)
{
    auto s = std::make_shared<SampleData>();
    s->numFrames = int(left.size());
    s->left = std::move(left);
    s->sampleRate = rate;
    s->rootNote = root;
    return s;
}

} // namespace vtl::osc::test
