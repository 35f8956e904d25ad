/*
 * Finds the sample at which an envelope should start, either from the input's loudness or from the
 * host's musical position. TransientDetector carries its followers and hold-off from block to
 * block, so prepare comes first and blocks must arrive in order. envBeatTriggerOffset keeps no
 * state and works from the HostTime it is given. Both answer -1 when nothing starts.
 */
#include "mod/EnvTriggers.h"

#include "core/HostTime.h"

#include <algorithm>
#include <cmath>

namespace vtl::mod {

void TransientDetector::prepare(double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    // Time constants are 1 ms for the fast follower and 120 ms for the slow one.
    fastCoef = float(std::exp(-1.0 / (rate * 0.001)));
    slowCoef = float(std::exp(-1.0 / (rate * 0.12)));
    holdLength = int(rate * 0.05);
    fastLevel = 0.0f;
    slowLevel = 0.0f;
    holdCount = 0;
}

int TransientDetector::process(const float* left, const float* right, int n) noexcept
{
    if (n < 1 || left == nullptr)
        return -1;
    int found = -1;
    for (int i = 0; i < n; ++i) {
        const float x = std::abs(left[i]) + (right ? std::abs(right[i]) : 0.0f);
        fastLevel = x + fastCoef * (fastLevel - x);
        slowLevel = x + slowCoef * (slowLevel - x);
        if (std::abs(fastLevel) < 1e-20f)
            fastLevel = 0.0f;
        if (std::abs(slowLevel) < 1e-20f)
            slowLevel = 0.0f;
        // The followers keep tracking during the hold-off; only detection pauses.
        if (holdCount > 0) {
            --holdCount;
            continue;
        }
        // With ratio 2 and a slow level of 0.01, the fast level must pass 0.0202. The 0.001 floor
        // keeps near silence from triggering.
        if (fastLevel > 0.001f && fastLevel > ratio * (slowLevel + 0.0001f)) {
            if (found < 0)
                found = i;
            holdCount = holdLength;
        }
    }
    return found;
}

int envBeatTriggerOffset(EnvTrigger trigger, const HostTime& host, int offset, int n) noexcept
{
    if ((trigger != EnvTrigger::Beat && trigger != EnvTrigger::Bar) || !host.playing || n < 1)
        return -1;
    const double samplesPerQuarter = host.sampleRate * 60.0 / std::max(host.tempo, 1.0);
    if (!(samplesPerQuarter > 0.0) || !std::isfinite(samplesPerQuarter) || !std::isfinite(host.position))
        return -1;

    // Measured in quarter notes: in 6/8 a beat is 0.5 and a bar 3.
    double interval = 4.0 / std::max(host.denominator, 1);
    if (trigger == EnvTrigger::Bar)
        interval *= std::max(host.numerator, 1);
    const double origin = trigger == EnvTrigger::Bar ? host.lastBarStart : 0.0;

    const double v = double(offset) / samplesPerQuarter + host.position - origin;
    // The small bias lets a position a rounding error past a boundary still count as on it; the
    // distance is then slightly negative and the result becomes offset.
    const double next = interval * std::ceil(v / interval - 1e-9);
    const double end = (double(offset) + double(n)) / samplesPerQuarter + host.position - origin;
    if (!(next < end))
        return -1;
    const double w = std::floor((next - v) * samplesPerQuarter + 1e-6);
    if (w < 0.0)
        return offset;
    if (w < n)
        return offset + int(w);
    return offset + n - 1;
}

} // namespace vtl::mod
