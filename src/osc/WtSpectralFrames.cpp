#include "osc/WtSpectralFrames.h"

#include "content/WavetableData.h"
#include "osc/SpectralModes.h"
#include "osc/WtSinc.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc::wt {

void SpectralFrames::invalidate()
{
    ready = false;
    overTable = false;
    lastTableId = 0;
    analysedTableId = 0;
    xfade = 1.0f;
}

void SpectralFrames::analyse(const WavetableData& table, float fp)
{
    constexpr int N = kFrameSize;
    constexpr int half = N / 2;

    // 1. The frame on level 0, interpolated between neighbours.
    const int frameCount = std::max(int(table.frameCount), 1);
    const int i0 = int(std::floor(fp));
    const float t = fp - float(i0);
    const float* level0 = table.levels[0].data();
    const float* a = level0 + size_t(i0) * N;
    if (t > 0.000001f && i0 + 1 < frameCount) {
        const float* b = a + N;
        for (int n = 0; n < N; ++n)
            time[n] = a[n] + t * (b[n] - a[n]);
    } else {
        std::copy_n(a, N, time);
    }

    // 2.-3. Spectrum, then magnitude and phase of bins 1..1023.
    const float* re = outRe;
    const float* im = outIm;
    frameForward(time, outRe, outIm);
    mag[0] = phase[0] = 0.0f;
    for (int k = 1; k < half; ++k) {
        mag[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        phase[k] = std::atan2(im[k], re[k]);
    }
    mag[half] = phase[half] = 0.0f;
    turned = false;
}

void SpectralFrames::build(const WavetableData& table, float framePos, int m, float amount, float baseFreq,
                           float topFreq, float sampleRate, int xfadeLength)
{
    constexpr int N = kFrameSize;
    constexpr int half = N / 2;

    // 1.-3. Magnitudes and phases of the frame at framePos, kept while the
    // table and the position stay.
    const int frameCount = std::max(int(table.frameCount), 1);
    const float fp = std::clamp(std::isfinite(framePos) ? framePos : 0.0f, 0.0f, float(frameCount - 1));
    const bool fresh = analysedTableId != table.id || analysedPos != fp;
    if (fresh) {
        analyse(table, fp);
        analysedTableId = table.id;
        analysedPos = fp;
    }

    // 4.-5. The new spectrum, without what would alias at the top frequency.
    // The phases' cosines and sines are kept from the second build on one
    // analysis (a position that moves every build gains nothing from them).
    const bool keeps = spectral::keepsPhases(m) && !fresh;
    if (keeps && !turned) {
        for (int k = 0; k < half; ++k) {
            cosPhase[k] = std::cos(phase[k]);
            sinPhase[k] = std::sin(phase[k]);
        }
        turned = true;
    }
    spectral::apply(m, amount, baseFreq, mag, phase, half - 1, outRe, outIm, time, keeps ? cosPhase : nullptr,
                    keeps ? sinPhase : nullptr);
    const int cycleCount = spectral::frameCycles(m);
    const float nyquist = 0.5f * sampleRate;
    for (int k = 1; k < half; ++k)
        if (topFreq * float(k) / float(cycleCount) >= nyquist)
            outRe[k] = outIm[k] = 0.0f;
    outRe[0] = outIm[0] = 0.0f;
    outRe[half] = outIm[half] = 0.0f;

    // 6. Highest bin in use.
    int highest = 0;
    for (int k = half - 1; k >= 1; --k)
        if (outRe[k] != 0.0f || outIm[k] != 0.0f) {
            highest = k;
            break;
        }

    // 7. Into the other slot once ready, into the current one before.
    const int target = current ^ (ready ? 1 : 0);
    frameInverse(outRe, outIm, frames[target]);
    cycles[target] = cycleCount;
    wide[target] = highest > 256;
    current = target;

    // 8.-9. Cross-fade from the previous frame, or switch at once.
    if (xfadeLength < 1 || !ready) {
        if (!ready) {
            std::copy_n(frames[target], N, frames[target ^ 1]);
            cycles[target ^ 1] = cycleCount;
            wide[target ^ 1] = wide[target];
        }
        xfade = 1.0f;
        xfadeStep = 1.0f;
    } else {
        xfade = 0.0f;
        xfadeStep = 1.0f / float(xfadeLength);
    }
    ready = true;
    overTable = false;
    lastFramePos = framePos;
    lastAmount = amount;
    lastBaseFreq = baseFreq;
    lastTopFreq = topFreq;
    lastMode = m;
    lastTableId = table.id;
}

namespace {

float readFrame(const float* frame, int cycles, bool wide, double phase)
{
    const double p = phase / double(cycles);
    return wide ? readSinc(frame, float(p)) : readCubic(frame, p);
}

} // namespace

float SpectralFrames::read(double phase) const
{
    const float now = readFrame(frames[current], cycles[current], wide[current], phase);
    if (xfade >= 1.0f || overTable)
        return now;
    const int previous = current ^ 1;
    const float before = readFrame(frames[previous], cycles[previous], wide[previous], phase);
    return before + xfade * (now - before);
}

} // namespace vtl::osc::wt
