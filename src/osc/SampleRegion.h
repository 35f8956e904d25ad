#pragma once

#include <algorithm>
#include <cmath>

namespace vtl::osc::smp {

// The fade gain t^power of t clamped to 0..1.
float fadeCurve(double t, float power);
// fmod(a, m) moved into 0..m.
double wrapPositive(double a, double m);

// The playback region of one sample, in frames of that sample.
struct Region {
    double start = 0.0;     // first frame
    double end = 1.0;       // frame after the last
    double loopStart = 0.0; // inclusive
    double loopEnd = 1.0;   // exclusive
    double crossfade = 0.0; // loop-seam crossfade in frames; below 1 none
    // 1: over the last `crossfade` frames of the loop, from the material
    // before the loop start, on every pass. 0: over the first `crossfade`
    // frames of the loop, from the material after the loop end, once the
    // position has wrapped.
    int crossfadeMode = 1;
    double fadeIn = 0.0;    // frames at start
    double fadeOut = 0.0;   // frames at end
    float fadePower = 1.0f; // fade gain = t^fadePower
    int loopMode = 0;       // playback mode; 3 (Ping-Pong) plays the loop back and forth
    bool looping = false;   // the position wraps in the loop
    double offset = 0.0;    // subtracted from the position when not looping

    // Maps the unwrapped position x to a read position pos with its gain and,
    // inside a loop crossfade, a second read position pos2 with gain2 (gain2
    // is 0 otherwise). Returns whether the position sounds; a non-finite x
    // gives pos = start, gain 0 and false.
    bool map(double x, double& pos, float& gain, double& pos2, float& gain2) const;
};

// Inline: the grains map every read.
inline bool Region::map(double x, double& pos, float& gain, double& pos2, float& gain2) const
{
    pos2 = 0.0;
    gain2 = 0.0f;
    const double L = std::max(loopEnd - loopStart, 1.0);
    if (!std::isfinite(x)) {
        pos = start;
        gain = 0.0f;
        return false;
    }

    if (!looping) {
        const double xr = x - offset;
        if (!(xr >= start && xr < end)) {
            pos = start;
            gain = 0.0f;
            return false;
        }
        pos = xr;
        gain = 1.0f;
        if (fadeIn > 0.0 && xr < start + fadeIn)
            gain = fadeCurve((xr - start) / fadeIn, fadePower);
        if (fadeOut > 0.0 && xr > end - fadeOut)
            gain *= fadeCurve((end - xr) / fadeOut, fadePower);
        return gain > 0.0f;
    }

    if (x >= start && x < loopStart) {
        pos = x;
        gain = fadeIn > 0.0 && x < start + fadeIn ? fadeCurve((x - start) / fadeIn, fadePower) : 1.0f;
        return true;
    }
    if (x < start) {
        x = loopEnd - std::fmod(start - x, L);
        gain = 1.0f;
    } else {
        gain = fadeIn > 0.0 && x < start + fadeIn && start >= loopStart ? fadeCurve((x - start) / fadeIn, fadePower)
                                                                        : 1.0f;
    }

    if (loopMode == 3) {
        const double r = wrapPositive(x - loopStart, 2.0 * L);
        pos = r < L ? loopStart + r : loopEnd - (r - L);
        return true;
    }

    pos = loopStart + wrapPositive(x - loopStart, L);
    if (crossfade >= 1.0) {
        const float g = gain;
        if (crossfadeMode == 1) {
            if (pos >= loopEnd - crossfade) {
                const float b = float((pos - (loopEnd - crossfade)) / crossfade);
                gain = g * (1.0f - b);
                pos2 = pos - L;
                gain2 = g * b;
            }
        } else if (crossfadeMode == 0) {
            if (x >= loopEnd && pos < loopStart + crossfade) {
                const float b = float((pos - loopStart) / crossfade);
                gain = g * b;
                pos2 = pos + L;
                gain2 = g * (1.0f - b);
            }
        }
    }
    return true;
}

} // namespace vtl::osc::smp
