/*
 * Plays a voice's sample as overlapping grains, so that its speed through the material is
 * independent of its pitch. For each output frame, scheduleGrains() decides whether the voice's
 * position calls for a new grain, and renderGrains() mixes the active ones and advances them. Mode
 * 1 plays fixed segments with short edge fades; modes 2 and 3 use Hann windows started at regular
 * hops. The voice holds the grain slots, the hop counter and the last slot used.
 */
#include "sampler/SamplerImpl.h"

#include <algorithm>
#include <cmath>

namespace vtl::chop {

namespace {

constexpr int kReference = 48; // values compared by the similarity search

// 40 ms for mode 2, otherwise 100 ms: 1920 and 4800 frames at 48000 Hz. The minimums keep the hops
// derived from them above 0.
int windowLength(double sampleRate, int mode)
{
    return mode == 2 ? std::max(int(sampleRate * 0.04), 32) : std::max(int(sampleRate * 0.1), 64);
}

} // namespace

void Sampler::Impl::scheduleGrains(Voice& v, double increment) noexcept
{
    if (v.stretchMode == 1) {
        // The small margin keeps a position at the very end in the last segment: 1000 of 1000 with
        // segments of 250 gives 3, not 4.
        const int32_t k = int32_t(std::floor(std::min(v.position, v.length - 1e-9) / v.grainLength));
        if (k == v.grainIndex)
            return;
        v.grainIndex = k;
        const int32_t fadeOut = killLength();
        int slot = -1;
        for (int i = 0; i < int(v.grains.size()); ++i) {
            Grain& g = v.grains[size_t(i)];
            // Older segments fade out while the new one fades in. Those already fading are left
            // alone, or their gain would jump back up.
            if (g.active && g.countdown < 0)
                g.countdown = g.fadeOut = fadeOut;
            if (!g.active && slot < 0)
                slot = i;
        }
        Grain& g = v.grains[size_t(std::max(slot, 0))];
        g = Grain{};
        g.active = true;
        g.segment = true;
        // Played backwards, a segment starts from its upper edge.
        g.position = v.grainLength * double(v.direction < 0 ? k + 1 : k);
        g.rate = increment;
        g.direction = v.direction;
        g.length = std::max(1, int32_t(sampleRate * 0.0003));
        // Output frames until the segment has been read through. If the next is not due by then,
        // it fades out instead of running into the following audio.
        g.hold = int32_t(v.grainLength / std::max(increment, 1e-6));
        g.fadeOut = fadeOut;
        return;
    }
    // Counts down once per call, so a hop of 960 starts grains exactly 960 calls apart.
    const int32_t before = v.hop--;
    if (before <= 1)
        startWindowedGrain(v, increment);
}

void Sampler::Impl::startWindowedGrain(Voice& v, double increment) noexcept
{
    const int G = windowLength(sampleRate, v.stretchMode);
    int slot = -1;
    for (int i = 0; i < int(v.grains.size()); ++i)
        if (!v.grains[size_t(i)].active) {
            slot = i;
            break;
        }
    if (slot < 0) {
        slot = 0;
        // With no slot free, the grain furthest through its window is replaced.
        for (int i = 1; i < int(v.grains.size()); ++i)
            if (v.grains[size_t(i)].counter > v.grains[size_t(slot)].counter)
                slot = i;
    }

    double position = v.position;
    int32_t counter = 0;
    float amplitude = 1.0f;
    if (v.lastSlot < 0) {
        counter = G / 2; // the first window starts at its peak
    } else if (v.stretchMode == 3) {
        // Mode 3 scatters grains by up to 30 ms either way, which keeps regular hops from sounding
        // like a pitch.
        position += (2.0 * double(v.rng.uniform()) - 1.0) * 0.03 * v.view.rate;
    } else if (const Grain& previous = v.grains[size_t(v.lastSlot)]; previous.active) {
        // Align with the previous grain by waveform similarity.
        const double step = increment * std::max(double(G / 2) / double(kReference), 1.0) * double(v.direction);
        float reference[kReference];
        float unused = 0.0f;
        for (int j = 0; j < kReference; ++j)
            readAt(v, previous.position + double(j) * step, reference[j], unused);
        const double w = 0.008 * v.view.rate;
        const double offsetStep = std::max(w / 20.0, 1.0);
        double best = -1e30;
        double bestOffset = 0.0;
        // Tries offsets of up to 8 ms either way in about 40 steps, comparing the left channel.
        for (double o = -w; o <= w; o += offsetStep) {
            double dot = 0.0;
            double energy = 0.0;
            for (int j = 0; j < kReference; ++j) {
                float c = 0.0f;
                readAt(v, v.position + o + double(j) * step, c, unused);
                dot += double(reference[j]) * double(c);
                energy += double(c) * double(c);
            }
            // Dividing by the candidate's energy stops loud passages from winning by level; the
            // small constant avoids dividing by 0 in silence.
            const double score = dot / std::sqrt(1e-9 + energy);
            if (score > best) {
                best = score;
                bestOffset = o;
            }
        }
        position += bestOffset;
    }
    // Four windows overlap in mode 3 and sum to 2, hence the half; the two of mode 2 already sum
    // to 1.
    if (v.stretchMode == 3)
        amplitude = 0.5f;

    Grain& g = v.grains[size_t(slot)];
    g = Grain{};
    g.active = true;
    g.position = position;
    g.rate = increment;
    g.direction = v.direction;
    g.counter = counter;
    g.length = G;
    g.amplitude = amplitude;
    v.lastSlot = slot;
    v.hop = v.stretchMode == 3 ? windowLength(sampleRate, 3) / 4 : windowLength(sampleRate, 2) / 2;
}

bool Sampler::Impl::renderGrains(Voice& v, double increment, float& l, float& r) noexcept
{
    bool any = false;
    l = r = 0.0f;
    for (Grain& g : v.grains) {
        if (!g.active)
            continue;
        float gain = 1.0f;
        if (g.segment) {
            // Adding 1 makes the first frame audible and reaches full gain on the last frame of
            // the fade.
            gain = g.counter < g.length ? float(g.counter + 1) / float(g.length) : 1.0f;
            if (g.countdown < 0 && g.counter >= g.hold)
                g.countdown = g.fadeOut;
            if (g.countdown >= 0) {
                if (g.countdown == 0) {
                    g.active = false;
                    continue;
                }
                gain *= float(g.countdown) / float(g.fadeOut);
                --g.countdown;
            }
        } else {
            if (g.counter >= g.length) {
                g.active = false;
                continue;
            }
            const double x = double(g.counter) / double(g.length) * 4096.0;
            const int i = int(x);
            // Interpolates between table entries; the highest index read is 4096, the closing
            // zero.
            gain = hann[size_t(i)] + (hann[size_t(std::min(i, 4095) + 1)] - hann[size_t(i)]) * float(x - double(i));
        }
        any = true;
        gain *= g.amplitude;
        float gl = 0.0f;
        float gr = 0.0f;
        readAt(v, g.position, gl, gr);
        l += gl * gain;
        r += gr * gain;
        // Running grains follow pitch changes at once, but keep the direction they started with.
        g.rate = increment;
        g.position += double(g.direction) * g.rate;
        ++g.counter;
    }
    return any;
}

} // namespace vtl::chop
