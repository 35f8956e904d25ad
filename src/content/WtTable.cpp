/*
 * Turns raw frames into a finished table in three passes. The first cleans each frame, keeps its
 * spectrum and finds the peak of the whole table; the second derives harmonic amplitudes and
 * phases; the third cuts the spectra into band-limited levels. The later passes need the gain,
 * which is known only once every frame has been measured.
 */
#include "content/WtTable.h"

#include "content/WtFft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vtl::osc::wt {

std::shared_ptr<WavetableData> buildTable(std::string name, std::string category, const float* frames, int frameCount,
                                          bool normalise, const WorkStop* stop)
{
    auto stopped = [stop] { return stop != nullptr && stop->stopped(); };
    constexpr int N = kFrameSize;
    constexpr int B = kFrameBins;
    constexpr int H = WavetableData::kNumHarmonics;
    if (frameCount < 2)
        frameCount = 1;

    auto table = std::make_shared<WavetableData>();
    table->name = std::move(name);
    table->category = std::move(category);
    table->frameCount = frameCount;
    const size_t frameCountZ = size_t(frameCount);
    for (auto& level : table->levels)
        level.assign(frameCountZ * N, 0.0f);
    table->harmonicAmp.assign(frameCountZ * H, 0.0f);
    table->harmonicPhase.assign(frameCountZ * H, 0.0f);

    // Spectra of all frames without DC and Nyquist, kept for the later passes.
    std::vector<float> specRe(frameCountZ * B), specIm(frameCountZ * B);
    std::vector<float> frame(N);
    float peak = 0.0f;
    for (size_t f = 0; f < frameCountZ; ++f) {
        if (stopped())
            return nullptr;
        for (int n = 0; n < N; ++n) {
            const float v = frames != nullptr ? frames[f * N + size_t(n)] : 0.0f;
            frame[size_t(n)] = std::isfinite(v) ? v : 0.0f;
        }
        float* re = specRe.data() + f * B;
        float* im = specIm.data() + f * B;
        frameForward(frame.data(), re, im);
        re[0] = im[0] = 0.0f;
        re[N / 2] = im[N / 2] = 0.0f;
        // The peak is taken from the frame rebuilt without DC and Nyquist, the same content level
        // 0 will hold; measured on the raw input, an offset would skew the gain.
        frameInverse(re, im, frame.data());
        for (float v : frame)
            peak = std::max(peak, std::fabs(v));
    }

    // One gain for all frames keeps their relative loudness, and the threshold avoids dividing by
    // a peak at or near zero.
    const float gain = normalise && peak > 1e-9f ? 1.0f / peak : 1.0f;

    constexpr float halfPi = 1.57079632679489661923f;
    for (size_t f = 0; f < frameCountZ; ++f) {
        if (stopped())
            return nullptr;
        const float* re = specRe.data() + f * B;
        const float* im = specIm.data() + f * B;
        float* amp = table->harmonicAmp.data() + f * H;
        float* phase = table->harmonicPhase.data() + f * H;
        for (int h = 1; h <= H; ++h) {
            // A sine of amplitude 1 has a bin magnitude of 1024, and 2 * 1024 / 2048 gives 1
            // again.
            const float a = 2.0f * std::hypot(re[h], im[h]) / float(N);
            amp[h - 1] = gain * a;
            // atan2 gives a cosine phase: a pure sine yields -pi/2, which the added quarter turn
            // brings to 0. The threshold tests the amplitude before gain.
            phase[h - 1] = a > 1e-9f ? std::atan2(im[h], re[h]) + halfPi : 0.0f;
        }
    }

    std::vector<float> bandRe(B), bandIm(B);
    for (size_t f = 0; f < frameCountZ; ++f) {
        if (stopped())
            return nullptr;
        const float* re = specRe.data() + f * B;
        const float* im = specIm.data() + f * B;
        for (int level = 0; level < WavetableData::kNumLevels; ++level) {
            const int limit = WavetableData::levelLimit(level);
            for (int k = 0; k < B; ++k) {
                // Level 3, for example, keeps bins 1..128, and level 10 only the fundamental.
                const bool keep = k >= 1 && k <= limit;
                bandRe[size_t(k)] = keep ? gain * re[k] : 0.0f;
                bandIm[size_t(k)] = keep ? gain * im[k] : 0.0f;
            }
            frameInverse(bandRe.data(), bandIm.data(), table->levels[size_t(level)].data() + f * N);
        }
    }
    return table;
}

} // namespace vtl::osc::wt
