#include "fx/FxBase.h"

#include "core/HostTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vtl::fx {

namespace {

constexpr float kInputQuiet = 1e-8f;  // input peak at most this: silent
constexpr float kOutputQuiet = 1e-6f; // output peak below this: silent
constexpr float kBroken = 1e6f;       // samples this large or not finite become 0
constexpr float kIdleMargin = 0.25f;  // seconds of quiet beyond the kind's memory

bool broken(float v) noexcept
{
    return !(std::abs(v) < kBroken); // NaN included
}

void mend(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (broken(x[i]))
            x[i] = 0.0f;
}

// Largest magnitude of both channels; NaN never raises it.
float peak(const float* left, const float* right, int n) noexcept
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i) {
        p = std::max(p, std::abs(left[i]));
        p = std::max(p, std::abs(right[i]));
    }
    return p;
}

// Quiet samples needed before sleeping: (memory + 0.25 s) at the rate,
// saturated for memories too long (or not finite) to count.
int32_t idleLimit(float memorySeconds, float sampleRate) noexcept
{
    const float limit = (memorySeconds + kIdleMargin) * sampleRate;
    constexpr float top = float(std::numeric_limits<int32_t>::max() - 4096);
    if (!(limit < top))
        return int32_t(top);
    return limit > 0.0f ? int32_t(limit) : 0;
}

} // namespace

void FxBase::prepare(double rate, int /*maxBlock*/)
{
    sampleRate = std::isfinite(rate) && rate > 0.0 ? float(rate) : 48000.0f;
    onGainStep = 1.0f / (sampleRate * 0.02f);
    prepareFx();
    reset();
}

void FxBase::reset()
{
    resetFx();
    onGain = 1.0f;
    sampleCount = 0;
    quietSamples = 0;
    idle = false;
    offCleared = false;
}

void FxBase::process(const Params& params, float* left, float* right, int count, const HostTime& time)
{
    if (count < 1)
        return;
    const double samplesPerQuarter = std::max(double(sampleRate) * 60.0 / std::max(time.tempo, 1.0), 1.0);
    int done = 0;
    while (done < count) {
        const int len = std::min(count - done, kChunk - int(sampleCount % kChunk));
        HostTime chunkTime = time;
        if (done > 0)
            chunkTime.position += double(done) / samplesPerQuarter;
        processChunk(params, left + done, right + done, len, chunkTime);
        done += len;
    }
}

void FxBase::processChunk(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    // Fully off: clear the kind once and let the dry signal pass.
    if (!params.on && onGain <= 0.0f) {
        if (!offCleared) {
            resetFx();
            offCleared = true;
        }
        sampleCount += uint64_t(n);
        return;
    }
    if (offCleared) {
        offCleared = false;
        idle = false;
        quietSamples = 0;
    }

    const float inPeak = peak(left, right, n);
    if (idle) {
        if (inPeak > kInputQuiet || holdsTail(params)) {
            idle = false;
        } else {
            std::fill_n(left, n, 0.0f);
            std::fill_n(right, n, 0.0f);
            sampleCount += uint64_t(n);
            return;
        }
    }

    // Broken input would poison the kind's state until it sleeps or is cleared.
    mend(left, n);
    mend(right, n);

    if (params.on && onGain >= 1.0f) {
        run(params, left, right, n, time);
    } else {
        std::copy_n(left, n, fadeDryLeft.begin());
        std::copy_n(right, n, fadeDryRight.begin());
        run(params, left, right, n, time);
        const float target = params.on ? 1.0f : 0.0f;
        for (int i = 0; i < n; ++i) {
            onGain += std::clamp(target - onGain, -onGainStep, onGainStep);
            // Rounding of 1 / step float steps would leave a sliver short of
            // the target and stretch the fade by one sample.
            if (std::abs(target - onGain) < 0.5f * onGainStep)
                onGain = target;
            const float dl = fadeDryLeft[size_t(i)];
            const float dr = fadeDryRight[size_t(i)];
            left[i] = dl + onGain * (left[i] - dl);
            right[i] = dr + onGain * (right[i] - dr);
        }
    }

    mend(left, n);
    mend(right, n);
    sampleCount += uint64_t(n);

    const float outPeak = peak(left, right, n);
    if (params.on && inPeak <= kInputQuiet && outPeak < kOutputQuiet)
        quietSamples = int32_t(std::min<int64_t>(int64_t(quietSamples) + n, std::numeric_limits<int32_t>::max()));
    else
        quietSamples = 0;

    if (quietSamples >= idleLimit(memorySeconds(params), sampleRate) && sampleCount % kChunk == 0
        && !holdsTail(params)) {
        resetFx();
        idle = true;
        quietSamples = 0;
    }
}

} // namespace vtl::fx
