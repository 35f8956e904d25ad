#include "fx/FxBase.h"

#include "core/HostTime.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace vtl::fx {

namespace {

constexpr float kInputQuiet = kSilentPeak; // input peak at most this: silent
constexpr float kOutputQuiet = 1e-6f;      // output peak below this: silent
constexpr float kBroken = 1e6f;            // samples this large or not finite become 0
constexpr float kIdleMargin = 0.25f;       // seconds of quiet beyond the kind's memory

// Magnitudes compared as the bits of |v|, which order like the magnitudes
// (NaN above infinity): branch-free loops the compiler vectorises.
inline int32_t magnitudeBits(float v) noexcept
{
    return std::bit_cast<int32_t>(v) & 0x7fffffff;
}

constexpr int32_t kInfinityBits = 0x7f800000;
const int32_t kBrokenBits = std::bit_cast<int32_t>(kBroken);
const int32_t kInputQuietBits = std::bit_cast<int32_t>(kInputQuiet);       // loud: above
const int32_t kOutputQuietBits = std::bit_cast<int32_t>(kOutputQuiet) - 1; // loud: at or above

// Samples not finite or of magnitude kBroken or more become 0.
void mend(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        const int32_t bits = std::bit_cast<int32_t>(x[i]);
        x[i] = std::bit_cast<float>((bits & 0x7fffffff) < kBrokenBits ? bits : 0);
    }
}

// Whether a sample of either channel has a magnitude above `bits` (as
// magnitudeBits); NaN never counts. The sleep rule needs no more than this
// of the peaks.
bool anyAbove(const float* left, const float* right, int n, int32_t bits) noexcept
{
    int32_t any = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t l = magnitudeBits(left[i]);
        const int32_t r = magnitudeBits(right[i]);
        any |= int32_t(l > bits && l <= kInfinityBits) | int32_t(r > bits && r <= kInfinityBits);
    }
    return any != 0;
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
    intoSound = false;
    soundBefore = false;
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
    const bool startsIntoSound = std::exchange(intoSound, false);
    // Fully off: clear the kind once and let the dry signal pass.
    if (!params.on && onGain <= 0.0f) {
        if (!offCleared) {
            resetFx();
            offCleared = true;
        }
        soundBefore = false;
        sampleCount += uint64_t(n);
        return;
    }
    if (offCleared) {
        offCleared = false;
        idle = false;
        quietSamples = 0;
    }

    const bool inputLoud = anyAbove(left, right, n, kInputQuietBits);
    firstSound = startsIntoSound && inputLoud;
    if (idle) {
        if (inputLoud || holdsTail(params)) {
            idle = false;
        } else {
            std::fill_n(left, n, 0.0f);
            std::fill_n(right, n, 0.0f);
            soundBefore = false;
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
    soundBefore = inputLoud;

    if (params.on && !inputLoud && !anyAbove(left, right, n, kOutputQuietBits))
        quietSamples = int32_t(std::min<int64_t>(int64_t(quietSamples) + n, std::numeric_limits<int32_t>::max()));
    else
        quietSamples = 0;

    if (quietSamples > 0 && sampleCount % kChunk == 0 && quietSamples >= idleLimit(memorySeconds(params), sampleRate)
        && !holdsTail(params)) {
        resetFx();
        idle = true;
        quietSamples = 0;
    }
}

} // namespace vtl::fx
