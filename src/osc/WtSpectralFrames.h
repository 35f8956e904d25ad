#pragma once

#include "content/WtFft.h"

#include <cmath>
#include <cstdint>

namespace vtl {
struct WavetableData;
}

namespace vtl::osc::wt {

// The spectral stage of the wavetable core: the current frame rebuilt from
// its spectrum by a spectral mode, held as two output frames that cross-fade
// after each rebuild. Every transform runs in this object's own buffers, so
// cores on different threads never share scratch memory. Audio thread; builds
// allocate nothing.
struct SpectralFrames {
    float frames[2][kFrameSize] = {};
    int32_t cycles[2] = {1, 1};    // cycles of the wave a frame holds: 1 or 8
    bool wide[2] = {false, false}; // overtones above bin 256: read with the sinc kernels
    int32_t current = 0;           // the newest frame
    float xfade = 1.0f;            // 0..1 from the previous frame to the newest
    float xfadeStep = 1.0f;
    bool ready = false;
    bool overTable = false; // the newest frame fades in over the owner's table read, not the other frame

    float time[kFrameSize] = {}; // the interpolated frame; scratch of spectral::apply
    float mag[kFrameBins] = {};
    float phase[kFrameBins] = {};
    float cosPhase[kFrameBins] = {}; // std::cos and std::sin of phase once turned is set
    float sinPhase[kFrameBins] = {};
    bool turned = false;
    float outRe[kFrameBins] = {}; // the rebuilt spectrum; the analysed one during analyse
    float outIm[kFrameBins] = {};

    // The last build; the cached id 0 means none.
    float lastFramePos = -1.0f;
    float lastAmount = -1.0f;
    float lastBaseFreq = -1.0f;
    float lastTopFreq = -1.0f;
    int32_t lastMode = -1;
    uint64_t lastTableId = 0;
    // The table and clamped frame position mag and phase were analysed at
    // (id 0: none); a build at the same pair reuses them.
    float analysedPos = -1.0f;
    uint64_t analysedTableId = 0;

    // Marks the frames not ready: the next build fills both slots.
    void invalidate();
    // Rebuilds from level 0 of the table at frame position framePos (frames,
    // interpolated) in mode m at amount a. Bins whose frequency reaches
    // Nyquist at topFreq are dropped. xfadeLength > 0 cross-fades from the
    // previous frame over that many samples; 0 switches at once.
    void build(const WavetableData& table, float framePos, int m, float amount, float baseFreq, float topFreq,
               float sampleRate, int xfadeLength);
    // mag and phase of bins 0..1024 of level 0 at the clamped position fp.
    void analyse(const WavetableData& table, float fp);
    // After a first build: the newest frame fades in over xfadeLength samples
    // from what the owner read before it (read() then returns the newest frame
    // alone; the owner mixes by xfade).
    void fadeInOverTable(int xfadeLength)
    {
        overTable = xfadeLength >= 1;
        xfade = overTable ? 0.0f : 1.0f;
        xfadeStep = overTable ? 1.0f / float(xfadeLength) : 1.0f;
    }
    // The wave at phase (cycles, 0..8; wraps), cross-faded while xfade < 1
    // (unless fading in over the table).
    float read(double phase) const;
    // Once per output sample.
    void advance()
    {
        if (xfade < 1.0f)
            xfade = xfade + xfadeStep < 1.0f ? xfade + xfadeStep : 1.0f;
    }
    // n times advance(), which stops moving once the fade is done.
    void advance(int n)
    {
        for (int i = 0; i < n && xfade < 1.0f; ++i)
            advance();
    }
};

// Catmull-Rom read of a 2048-sample cyclic frame at position p in cycles
// (any real p wraps; a non-finite p reads position 0).
inline float readCubic(const float* frame, double p)
{
    double x = p * double(kFrameSize);
    if (!(x >= 0.0 && x < double(kFrameSize))) {
        x -= double(kFrameSize) * std::floor(x * (1.0 / kFrameSize));
        if (!(x >= 0.0 && x < double(kFrameSize)))
            x = 0.0;
    }
    const int i = int(x);
    const float t = float(x - double(i));
    constexpr int mask = kFrameSize - 1;
    const float xm1 = frame[(i - 1) & mask], x0 = frame[i], x1 = frame[(i + 1) & mask], x2 = frame[(i + 2) & mask];
    return x0
        + t
        * (0.5f * (x1 - xm1)
           + t * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2 + t * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1))));
}

} // namespace vtl::osc::wt
