#pragma once

#include "core/Counts.h"
#include "osc/Engine.h"
#include "osc/WtDecimator.h"
#include "osc/WtSettings.h"
#include "osc/WtSpectralFrames.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vtl::osc::wt {

// The state of one warp filter ("LP Filter", "HP Filter"): a state-variable
// filter's two integrator states.
struct Svf {
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

// The wavetable to play: the content's table when it has frames and complete
// levels, otherwise the built-in sine.
const WavetableData* tableOf(const RenderArgs& args);

// The shared wavetable reader of the Wavetable and FM engines: up to 16
// unison copies of one table with frame morphing, band-limited levels, two
// warp stages, a spectral stage, a folder, feedback and 4x oversampling. It
// renders one sample of one copy per call; the owning engine loops over
// samples and copies, mixes them and keeps the chunk grid.
//
// Per note: prepare (off the audio thread), noteOn; per render call
// setTargets; per sub-chunk of at most 32 samples beginChunk; per sample
// advance, tick or tickOs for each copy, mixOs while oversampling, counter + 1
// and spectral.advance(). Everything but prepare runs on the audio thread and
// allocates nothing.
class WtCore {
public:
    static constexpr int kChunk = kControlGrid;

    // Length of the next sub-chunk: up to the next multiple of 32 of the
    // sample counter, at most remaining.
    static int chunkLength(uint64_t counter, int remaining)
    {
        const int toGrid = kChunk - int(counter % kChunk);
        return remaining < toGrid ? remaining : toGrid;
    }

    struct Copy {
        double phase = 0.0; // cycles in [0, 8): spectral frames may hold eight cycles
        float y1 = 0.0f;    // the copy's last two outputs, for feedback
        float y2 = 0.0f;
        Svf warpSvf;
        Svf warp2Svf;
        int32_t mip = 0; // level of the current chunk; -1: silent (above Nyquist)
        // The frequency and headroom mip was found for (-1: none yet).
        float mipFreq = -1.0f;
        float mipHeadroom = -1.0f;
        // The last inputs of the two amplitude warps while oversampling, for
        // the modes read through their antiderivative; NaN: none yet.
        float warpIn = std::numeric_limits<float>::quiet_NaN();
        float warp2In = std::numeric_limits<float>::quiet_NaN();
    };

    struct Smoother {
        float current = 0.0f;
        float target = 0.0f;
        float coefficient = 0.0f;
    };

    enum SmoothedValue { Position, WarpAmount, Warp2Amount, FoldAmount, Feedback, kNumSmoothed };

    // Stores the rate, builds the shared tables (FFT setup, built-in sine,
    // sinc kernels), designs the decimator and resets.
    void prepare(double rate);
    // Silences copies, spectral frames and oversampling; keeps rate and tables.
    void reset();
    void noteOn(const NoteStart& start, const RenderArgs& args, const WtSettings& s);
    // At the start of every render call: table, settings, base frequency,
    // copy count (new copies start now) and smoother targets.
    void setTargets(const RenderArgs& args, const WtSettings& s);
    // Per sub-chunk [start, start + length) of the render call's buffers:
    // mip levels, oversampling on or off, spectral rebuilds.
    void beginChunk(const RenderArgs& args, int start, int length, float ratioHeadroom);
    // Once per output sample, before the copies are read. A smoother within
    // 1e-6 of its target lands on it, so that a stage turned down to 0 stops
    // costing time (and never runs into denormal values).
    void advance()
    {
        for (int i = 0; i < kNumSmoothed; ++i) {
            Smoother& s = smoothers[i];
            const float d = s.current - s.target;
            s.current = std::abs(d) < 1e-6f ? s.target : s.target + s.coefficient * d;
            smoothed[i] = s.current;
        }
    }
    // True for a chunk (set by beginChunk) in which no warp, fold, feedback,
    // spectral or oversampling stage can act: the owner may then call
    // renderPlain instead of advance and tick.
    bool plain() const { return plainChunk; }
    // The chunk's samples for the plain case: advances the smoothers and the
    // copies' phases exactly as advance and tick would and writes the copies
    // summed with their gains. steps: per copy the increment before the
    // frequency multiplier; fm and pm: the chunk's part of the modulation
    // buffers (null: none).
    void renderPlain(const UnisonCopy* layout, const float* steps, const float* fm, const float* pm, int length,
                     float* left, float* right);
    // One sample of copy c at the base rate.
    float tick(int c, float increment, float phaseOffset, float warpAdd)
    {
        return tickImpl(copies[c], increment, phaseOffset, warpAdd, increment * float(sampleRate), float(sampleRate));
    }
    // Four sub-samples of copy c at four times the rate; each is the mean of
    // osReads reads spread evenly around it.
    void tickOs(int c, float increment, float phaseOffset, float warpAdd, float* out4);
    // Decimates the four summed sub-samples per channel and fades between the
    // oversampled and the plain output.
    void mixOs(const float* left4, const float* right4, float& left, float& right);
    // Whether the owner must call tickOs and mixOs for this sample.
    bool oversampling() const { return osOn || osFade > 0.0f; }

    // A read through the phase warps, the table (or the spectral frames)
    // and odd/even, before the amplitude warps; p and pB: the cycle position
    // before and after warp 2, the phases the amplitude warps see.
    struct Read {
        float v = 0.0f;
        double p = 0.0;
        double pB = 0.0;
    };
    Read readWarped(const Copy& c, double ph, float aA, float aB, float framePos) const;
    // The read position of copy c (cycles in [0, 8)) with its phase offset
    // and feedback; fbAvg: the feedback term, which also moves the frame.
    double readPhase(const Copy& c, float phaseOffset, float& fbAvg) const;
    float framePosition(float fbAvg) const;
    float fold(float v) const;
    // What the reads of a sub-sample centred at `centre` (cycles) and `step`
    // wide miss of the box mean at the jumps of the stage jumpStage names.
    float jumpCorrection(const Copy& c, double centre, float step, int reads, float aA, float aB, float framePos) const;

    float readTable(const Copy& c, double phase, float framePos) const;
    // One amplitude warp; in: the stage's last input, used (and updated)
    // when oversampling.
    float shapeAmp(int mode, float v, float amount, const float* curve, float phase, Svf& svf, float& in, float hz,
                   float rate) const;
    float tickImpl(Copy& c, float increment, float phaseOffset, float warpAdd, float hz, float rate);

    // Fractional part of copy 0's phase.
    float displayPosition() const;

    double sampleRate = 48000.0;
    const WavetableData* table = nullptr; // kept alive by the content set
    uint64_t counter = 0;                 // samples since the note start
    Copy copies[kMaxUnison];
    int32_t numCopies = 1;
    WtSettings settings;
    Smoother smoothers[kNumSmoothed];
    float smoothed[kNumSmoothed] = {};
    float baseFreq = 261.63f;
    bool spectralOn = false;
    bool spectralWasOn = false;
    bool spectralDue = false;     // a rebuild waits for the block's budget
    bool spectralWaited = false;  // the first build waited: the table plays until it runs
    bool spectralRefused = false; // the budget refused the pending build ...
    uint32_t spectralSince = 0;   // ... first in this block of its count
    int32_t spectralPeriod = 256;
    SpectralFrames spectral;
    bool osOn = false;
    float osFade = 0.0f;
    float osStep = 1.0f / 256.0f;
    // Reads per sub-sample while oversampling (1, 2, 4 or 8), chosen per
    // chunk by the warp modes for the chunk's fastest copy.
    int32_t osReads = 1;
    // The warp stage whose jumps the oversampled path corrects (1: the
    // engine's warp, 2: warp 2, 0: none), chosen per chunk.
    int32_t jumpStage = 0;
    static constexpr int kMaxJumpsPerRead = 8; // further jumps within one sub-sample are left as they are
    Decimator4 decimator;

private:
    void clearState();
    // Each copy's band-limited level (mip) for its frequency times fmPeak
    // read headroom times as fast; -1 above Nyquist.
    void setLevels(const UnisonCopy* ratios, int n, float fmPeak, float headroom);

    bool plainChunk = false;
    // The content's table setTargets last checked, its id, and what tableOf
    // made of it.
    const WavetableData* checkedTable = nullptr;
    uint64_t checkedId = 0;
    const WavetableData* checkedPlays = nullptr;
};

} // namespace vtl::osc::wt
