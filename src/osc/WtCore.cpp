#include "osc/WtCore.h"

#include "content/WavetableData.h"
#include "core/BlockWork.h"
#include "core/BuildBudget.h"
#include "core/Lanes.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "osc/PhaseRise.h"
#include "osc/WarpModes.h"
#include "osc/WtBuiltin.h"
#include "osc/WtCubicLanes.h"
#include "osc/WtSinc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace vtl::osc::wt {

namespace {

constexpr float kMaxFreq = 100000.0f; // a NaN or negative frequency plays as 0

// x reduced into [0, 8); a non-finite x gives 0.
double wrap8(double x)
{
    if (x >= 0.0 && x < 8.0)
        return x;
    x -= 8.0 * std::floor(x * 0.125);
    return x >= 0.0 && x < 8.0 ? x : 0.0;
}

double fracOf(double x)
{
    if (x >= 0.0 && x < 1.0)
        return x;
    return x - std::floor(x);
}

// Harmonics kept by level L: 1023 for 0, then 512, 256, ... 2 for 9 (and 1 for 10).
constexpr float kHarmonics[10] = {1023.0f, 512.0f, 256.0f, 128.0f, 64.0f, 32.0f, 16.0f, 8.0f, 4.0f, 2.0f};

} // namespace

const WavetableData* tableOf(const RenderArgs& args)
{
    if (args.content != nullptr && args.content->wavetable != nullptr) {
        const WavetableData& t = *args.content->wavetable;
        bool usable = t.frameCount >= 1 && !t.levels[0].empty();
        const size_t need = size_t(t.frameCount) * size_t(kFrameSize);
        for (const auto& level : t.levels)
            usable = usable && level.size() >= need;
        if (usable)
            return &t;
    }
    return builtinSine().get();
}

void WtCore::prepare(double rate)
{
    sampleRate = rate;
    const float c = float(std::exp(-1.0 / (rate * 0.003)));
    for (Smoother& s : smoothers)
        s.coefficient = c;
    (void)fftSetup();
    (void)sincKernels();
    table = builtinSine().get();
    spectralPeriod = 256;
    while (double(spectralPeriod) < 0.75 * rate / 187.5)
        spectralPeriod *= 2;
    decimator.design(rate);
    osStep = 1.0f / float(std::max(std::round(0.005 * rate), 32.0));
    clearState();
}

void WtCore::reset()
{
    clearState();
}

void WtCore::clearState()
{
    for (Copy& c : copies)
        c = Copy{};
    counter = 0;
    spectral.invalidate();
    spectralDue = spectralWaited = spectralRefused = false;
    decimator.clear();
    osFade = 0.0f;
    osOn = false;
    osReads = 1;
    jumpStage = 0;
}

void WtCore::noteOn(const NoteStart& start, const RenderArgs& args, const WtSettings& s)
{
    table = tableOf(args);
    settings = s;
    const int n = args.copies != nullptr ? std::clamp(int(args.copyCount), 1, kMaxUnison) : 1;
    if (!start.legato) {
        Rng rng(start.seed);
        for (int i = 0; i < kMaxUnison; ++i) {
            Copy& c = copies[i];
            double phase;
            if (args.copies != nullptr && i < n)
                phase = args.copies[i].phase;
            else
                phase = double(start.phase) + double(rng.uniform()) * double(start.phaseRand);
            c = Copy{};
            c.phase = std::isfinite(phase) ? fracOf(phase) : 0.0;
        }
        counter = 0;
        spectral.invalidate();
        spectralDue = spectralWaited = spectralRefused = false;
        decimator.clear();
        osOn = args.quality >= 1
            && ((warp::needsOversampling(s.warpMode) && s.warpAmount > 0.0f)
                || (warp::needsOversampling(s.warp2Mode) && s.warp2Amount > 0.0f) || s.foldAmount > 0.0f
                || s.feedback > 0.0f);
        osFade = osOn ? 1.0f : 0.0f;
        const float values[kNumSmoothed] = {s.position, s.warpAmount, s.warp2Amount, s.foldAmount, s.feedback};
        for (int i = 0; i < kNumSmoothed; ++i) {
            smoothers[i].current = smoothers[i].target = values[i];
            smoothed[i] = values[i];
        }
    }
    numCopies = n;
    baseFreq = clampPositive(args.frequency, kMaxFreq);
}

void WtCore::setTargets(const RenderArgs& args, const WtSettings& s)
{
    // The record checked last time (a record's id is fresh) plays as it did.
    const WavetableData* given = args.content != nullptr ? args.content->wavetable.get() : nullptr;
    if (given == nullptr || given != checkedTable || given->id != checkedId) {
        checkedTable = given;
        checkedId = given != nullptr ? given->id : 0;
        checkedPlays = tableOf(args);
    }
    table = checkedPlays;
    settings = s;
    baseFreq = clampPositive(args.frequency, kMaxFreq);
    int n = 1;
    const UnisonCopy* layout = copiesOf(args, n);
    for (int i = numCopies; i < n; ++i) {
        copies[i] = Copy{};
        const double phase = layout[i].phase;
        copies[i].phase = std::isfinite(phase) ? fracOf(phase) : 0.0;
    }
    numCopies = n;
    const float values[kNumSmoothed] = {s.position, s.warpAmount, s.warp2Amount, s.foldAmount, s.feedback};
    for (int i = 0; i < kNumSmoothed; ++i)
        smoothers[i].target = clampPositive(values[i], 1.0f);
}

void WtCore::setLevels(const UnisonCopy* ratios, int n, float fmPeak, float headroom)
{
    const float nyquist = float(0.5 * sampleRate);
    for (int c = 0; c < numCopies; ++c) {
        Copy& cp = copies[c];
        const float r = std::abs(ratios[std::min(c, n - 1)].ratio);
        const float f = baseFreq * r * fmPeak;
        if (f == cp.mipFreq && headroom == cp.mipHeadroom)
            continue; // the level found for them last
        int mip;
        if (!(f < nyquist)) {
            mip = -1;
        } else {
            const float f2 = headroom * f;
            if (!(f2 > 0.0f)) {
                mip = 0;
            } else if (f2 >= nyquist) {
                mip = 10;
            } else {
                mip = 10;
                for (int level = 0; level < 10; ++level)
                    if (f2 * kHarmonics[level] < nyquist) {
                        mip = level;
                        break;
                    }
            }
        }
        cp.mip = mip;
        cp.mipFreq = f;
        cp.mipHeadroom = headroom;
    }
}

void WtCore::beginChunk(const RenderArgs& args, int start, int length, float ratioHeadroom)
{
    int n = 1;
    const UnisonCopy* ratios = copiesOf(args, n);
    const auto idle = [&](int i) { return smoothed[i] == 0.0f && smoothers[i].target == 0.0f; };
    const bool spectralOff =
        settings.spectralMode < 1 || settings.spectralMode > 8 || !(settings.spectralAmount > 0.001f);
    if (length > 0 && args.fmRatio == nullptr && args.warpOffset == nullptr && idle(WarpAmount) && idle(Warp2Amount)
        && idle(FoldAmount) && idle(Feedback) && spectralOff) {
        // No stage can act and nothing modulates: what the general case
        // below comes to for a peak fm of 1 and warp amounts of 0.
        osOn = false;
        osReads = 1;
        jumpStage = 0;
        setLevels(ratios, n, 1.0f, std::max(ratioHeadroom, 1.0f));
        plainChunk = !(osFade > 0.0f);
        spectralOn = spectralWasOn = spectralDue = spectralWaited = spectralRefused = false;
        return;
    }

    // 1. Peaks of the modulation over the chunk.
    float fmPeak = args.fmRatio != nullptr ? 0.0f : 1.0f;
    float warpPeak = 0.0f;
    if (length > 0) {
        if (args.fmRatio != nullptr)
            for (int i = start; i < start + length; ++i)
                fmPeak = std::max(fmPeak, std::abs(args.fmRatio[i]));
        if (args.warpOffset != nullptr)
            for (int i = start; i < start + length; ++i)
                warpPeak = std::max(warpPeak, args.warpOffset[i]);
    } else {
        fmPeak = 0.0f;
    }

    // 2. The largest amounts the chunk may reach.
    const auto reach = [&](int i) { return std::max(smoothed[i], smoothers[i].target); };
    const float wA = clampPositive(reach(WarpAmount) + warpPeak, 1.0f);
    const float wB = clampPositive(reach(Warp2Amount) + warpPeak, 1.0f);
    const float fold = reach(FoldAmount);
    const float fb = reach(Feedback);

    float maxRatio = 0.0f;
    for (int c = 0; c < numCopies; ++c)
        maxRatio = std::max(maxRatio, std::abs(ratios[std::min(c, n - 1)].ratio));

    // 3. Oversampling while a stage makes new overtones, or while a warp's
    // corners and jumps alias at the chunk's fastest copy; there each
    // sub-sample may average several reads.
    const float top = float(double(maxRatio * baseFreq * fmPeak) / sampleRate);
    // A warp at amount 0 reads once, needs no oversampling and reads at
    // speed 1: its calls are skipped.
    const int reads = std::max(wA > 0.0f ? warp::osReads(settings.warpMode, wA, top) : 0,
                               wB > 0.0f ? warp::osReads(settings.warp2Mode, wB, top) : 0);
    if (args.quality >= 1) {
        osOn = ((warpPeak > 0.0f || reach(WarpAmount) > 0.0f) && warp::needsOversampling(settings.warpMode))
            || ((warpPeak > 0.0f || reach(Warp2Amount) > 0.0f) && warp::needsOversampling(settings.warp2Mode))
            || fold > 0.0f || fb > 0.0f || reads > 0;
        if (osOn && osFade <= 0.0f)
            decimator.clear();
        if (osOn && counter == 0)
            osFade = 1.0f;
    } else {
        osOn = false;
    }
    osReads = std::max(reads, 1);
    // Jumps are corrected where the jumping stage sees the cycle position:
    // the other stage bends no phase and filters nothing.
    const auto passive = [](int mode, float amount) {
        return mode < 1 || !(amount > 0.0f) || (!warpIsPhaseMode(mode) && !warp::isFilter(mode));
    };
    const auto jumpsAtAll = [](int mode, float amount) {
        double first;
        return warp::jumps(mode, amount, 0.0, 1.0, &first, 1) > 0;
    };
    jumpStage = 0;
    if (osOn && jumpsAtAll(settings.warpMode, wA) && passive(settings.warp2Mode, wB))
        jumpStage = 1;
    else if (osOn && jumpsAtAll(settings.warp2Mode, wB) && passive(settings.warpMode, wA))
        jumpStage = 2;

    // 4.-5. Band-limited level per copy for the fastest read the warps cause.
    const float headroom = std::max(ratioHeadroom, 1.0f) * (wA > 0.0f ? warp::speed(settings.warpMode, wA) : 1.0f)
        * (wB > 0.0f ? warp::speed(settings.warp2Mode, wB) : 1.0f);
    setLevels(ratios, n, fmPeak, headroom);

    // 6. Spectral frames: rebuilt when switched on, then at most once per
    // period while a build parameter moves. A build the block's budget cannot
    // pay for waits for a later chunk: a due rebuild keeps the current frames;
    // a first build leaves the table playing and fades in over it once it runs.
    const auto warpIdle = [&](int mode, int amount) { return mode < 1 || (idle(amount) && !(warpPeak > 0.0f)); };
    plainChunk = !osOn && !(osFade > 0.0f) && warpIdle(settings.warpMode, WarpAmount)
        && warpIdle(settings.warp2Mode, Warp2Amount) && idle(FoldAmount) && idle(Feedback);
    if (spectralOff) {
        spectralOn = spectralWasOn = spectralDue = spectralWaited = spectralRefused = false;
        return;
    }
    plainChunk = false;
    bool full;
    if (!spectralWasOn) {
        spectral.invalidate();
        spectralDue = spectralWaited = spectralRefused = false;
        full = true;
    } else if (spectral.ready) {
        spectralOn = true;
        spectralDue = spectralDue || counter % uint64_t(spectralPeriod) == 0;
        if (!spectralDue || (spectral.overTable && spectral.xfade < 1.0f))
            return;
        full = false;
    } else {
        full = true;
    }
    spectralWasOn = true;
    spectralOn = spectral.ready;

    const int frames = std::max(int(table->frameCount), 1);
    float framePos = smoothed[Position] * float(frames - 1);
    if (settings.frameMode != 0)
        framePos = std::round(framePos);
    const float topFreq = maxRatio * baseFreq * fmPeak * headroom;
    const float amount = std::min(settings.spectralAmount, 1.0f);
    if (!full) {
        const SpectralFrames& s = spectral;
        const bool same = s.lastTableId == table->id && s.lastMode == settings.spectralMode
            && std::abs(s.lastFramePos - framePos) <= 0.0001f && std::abs(s.lastAmount - amount) <= 0.0001f
            && std::abs(s.lastBaseFreq - baseFreq) <= 0.002f * baseFreq
            && std::abs(s.lastTopFreq - topFreq) <= 0.002f * topFreq;
        if (same) {
            spectralDue = spectralRefused = false;
            return;
        }
    }
    if (args.builds != nullptr) {
        if (!spectralRefused)
            spectralSince = args.builds->block;
        if (!args.builds->take(spectralSince)) {
            spectralRefused = true;
            spectralWaited = spectralWaited || full;
            if (args.work != nullptr)
                ++args.work->spectralWaits;
            return;
        }
    }
    spectral.build(*table, framePos, settings.spectralMode, amount, baseFreq, topFreq, float(sampleRate),
                   full ? 0 : spectralPeriod);
    if (full && spectralWaited)
        spectral.fadeInOverTable(spectralPeriod);
    spectralOn = true;
    spectralDue = spectralWaited = spectralRefused = false;
    if (args.work != nullptr)
        ++args.work->spectralBuilds;
}

namespace {

using Doubles = double __attribute__((vector_size(16)));
using DoubleBits = int64_t __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));

// wrap8 per lane; lanes already in [0, 8) keep their bits without a branch.
inline Doubles wrapLanes(Doubles y)
{
    const DoubleBits in = (y >= 0.0) & (y < 8.0);
    if (__builtin_expect((in[0] & in[1]) == 0, 0)) {
        y[0] = wrap8(y[0]);
        y[1] = wrap8(y[1]);
    }
    return y;
}

// Whether a phase stepping `length` times by at most rise times step, step
// and rise at least 0, ends the chunk below 8: steps of at least 0 only raise
// a phase (each rounded sum is at least its first term), so it never wraps on
// the way, with room for rounding.
inline bool staysBelowEight(double phase, float step, float rise, int length)
{
    return step >= 0.0f && phase + 1.0001 * double(length) * double(rise) * double(step) < 7.999;
}

// The phases of up to four copies over a chunk, two copies to a register (a
// single copy in scalar code, whose chain is then the shortest):
// at[k][i] for sample i, each lane stepping as wrap8(phase + step (times
// fm[i])) does. The copies' phases move on by length samples. rise: the
// chunk's risingPeak.
inline void phaseRuns(WtCore::Copy* copies, const float* steps, int n, const float* fm, float rise, int length,
                      double (*at)[WtCore::kChunk])
{
    // Phases that cannot wrap need no range checks.
    bool rising = rise >= 0.0f;
    for (int k = 0; k < n; ++k)
        rising = rising && staysBelowEight(copies[k].phase, steps[k], rise, length);
    if (n == 1) {
        double phase = copies[0].phase;
        if (rising && fm == nullptr) {
            // The common case, four sums to a pass.
            const double step = double(steps[0]);
            double* out = at[0];
            int i = 0;
            for (; i + 4 <= length; i += 4) {
                out[i] = phase;
                phase += step;
                out[i + 1] = phase;
                phase += step;
                out[i + 2] = phase;
                phase += step;
                out[i + 3] = phase;
                phase += step;
            }
            for (; i < length; ++i) {
                out[i] = phase;
                phase += step;
            }
            copies[0].phase = phase;
            return;
        }
        const auto run = [&](auto add) {
            for (int i = 0; i < length; ++i) {
                at[0][i] = phase;
                phase = add(phase + double(fm != nullptr ? fm[i] * steps[0] : steps[0]));
            }
        };
        if (rising)
            run([](double x) { return x; });
        else
            run(wrap8);
        copies[0].phase = phase;
        return;
    }
    Lanes step = {};
    Doubles a = {}, b = {};
    for (int k = 0; k < n; ++k) {
        step[k] = steps[k];
        (k < 2 ? a : b)[k & 1] = copies[k].phase;
    }
    const auto wide = [](Lanes v, Doubles& lo, Doubles& hi) {
        lo = __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), Doubles);
        hi = __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), Doubles);
    };
    Doubles da, db;
    wide(step, da, db);
    const auto run = [&](auto add) {
        for (int i = 0; i < length; ++i) {
            at[0][i] = a[0];
            at[1][i] = a[1];
            at[2][i] = b[0];
            at[3][i] = b[1];
            if (fm != nullptr)
                wide(fm[i] * step, da, db);
            add();
        }
    };
    if (rising) {
        run([&] {
            a += da;
            b += db;
        });
    } else {
        run([&] {
            a = wrapLanes(a + da);
            if (n > 2)
                b = wrapLanes(b + db);
        });
    }
    for (int k = 0; k < n; ++k)
        copies[k].phase = (k < 2 ? a : b)[k & 1];
}

// The eight samples b - 3 .. b + 4 (cyclic) of a frame that a sinc read
// with base sample b weights, in two registers: one load each unless they
// wrap around the frame's end.
inline void taps(const float* frame, int b, Lanes& lo, Lanes& hi)
{
    constexpr int mask = kFrameSize - 1;
    if (__builtin_expect(unsigned(b - 3) <= unsigned(kFrameSize - 8), 1)) {
        std::memcpy(&lo, frame + b - 3, sizeof lo);
        std::memcpy(&hi, frame + b + 1, sizeof hi);
    } else {
        for (int j = 0; j < 4; ++j) {
            lo[j] = frame[(b - 3 + j) & mask];
            hi[j] = frame[(b + 1 + j) & mask];
        }
    }
}

// A copy's last two outputs kept from its chunk's samples v.
inline void keepLast(WtCore::Copy& c, const float* v, int length)
{
    if (length >= 2) {
        c.y1 = v[length - 1];
        c.y2 = v[length - 2];
    } else if (length == 1) {
        c.y2 = c.y1;
        c.y1 = v[0];
    }
}

// A copy's samples v times its gains into the outputs (first: no copy has
// written them yet: they are set, from +0), and its last two outputs kept.
inline void emitCopy(WtCore::Copy& c, const float* v, float gainL, float gainR, int length, float* left, float* right,
                     bool first)
{
    // The first copy adds to zero without reading the outputs.
    if (first) {
        for (int i = 0; i < length; ++i) {
            left[i] = 0.0f + gainL * v[i];
            right[i] = 0.0f + gainR * v[i];
        }
    } else {
        for (int i = 0; i < length; ++i) {
            left[i] += gainL * v[i];
            right[i] += gainR * v[i];
        }
    }
    keepLast(c, v, length);
}

// One copy over a plain chunk: Catmull-Rom (Cubic) or sinc reads of the
// copy's level, cross-faded between two frames where mix[i] > 0 (Mix). Split
// into simple passes over the chunk so that the arithmetic vectorises; offset
// holds length rounded up to a multiple of four entries. first: no copy has
// written left and right yet. at: the copy's phases over the chunk, which
// become its read positions. lastOffset: the offset of the table's last frame.
// Out of line: inlined, its set-up would be hoisted into every renderPlain
// call, also those that read still frames directly.
template <bool Cubic, bool Mix>
[[gnu::noinline]] void playCopy(WtCore::Copy& c, const float* level, const int* offset, int lastOffset,
                                const float* mix, double* at, const float* pm, float gainL, float gainR, int length,
                                float* left, float* right, bool first)
{
    constexpr int N = WtCore::kChunk;
    if (pm != nullptr)
        for (int i = 0; i < length; ++i)
            at[i] = wrap8(at[i] + double(pm[i]));

    float v[N];
    if constexpr (Cubic) {
        // Four samples at a time in lanes: each sample's four neighbours come
        // from one load, transposed into one register per neighbour.
        const int padded = (length + 3) & ~3;
        int index[N];
        float t[N];
        for (int i = 0; i < length; ++i) {
            const double x = at[i] * double(kFrameSize); // at[i] is in [0, 8)
            index[i] = int(x);
            t[i] = float(x - double(index[i]));
        }
        for (int i = length; i < padded; ++i) {
            index[i] = 0;
            t[i] = 0.0f;
        }
        const auto cubicPass = [&](int frameOffset, float* out) {
            for (int g = 0; g < padded; g += 4) {
                Lanes q[4];
                LaneBits k;
                std::memcpy(&k, index + g, sizeof k);
                neighbours4(
                    [&](int j) {
                        // A sample in the last frame mixes nothing in (its
                        // mix is 0): it reads its own frame again.
                        const int o = offset[g + j];
                        return level + o + (o < lastOffset ? frameOffset : 0);
                    },
                    k, q);
                transpose(q);
                const Lanes y = catmullRom(q[0], q[1], q[2], q[3], loadLanes(t + g));
                std::memcpy(out + g, &y, sizeof y);
            }
        };
        cubicPass(0, v);
        if constexpr (Mix) {
            float w[N];
            cubicPass(kFrameSize, w);
            for (int i = 0; i < length; ++i)
                v[i] += mix[i] * (w[i] - v[i]);
        }
    } else {
        // Four samples at a time as well: per sample its eight taps and
        // kernel weights in two registers each, then the products transposed
        // so that each lane sums its sample's eight in readSinc's order.
        const SincKernelTable& kernels = sincKernels();
        const int padded = (length + 3) & ~3;
        for (int g = 0; g < padded; g += 4) {
            SincPosition where[4];
            Lanes wLo[4], wHi[4];
            for (int j = 0; j < 4; ++j) {
                const int i = std::min(g + j, length - 1);
                where[j] = sincPosition(float(at[i] - double(int(at[i]))));
                Lanes a0, a1, b0, b1;
                std::memcpy(&a0, kernels[size_t(where[j].p)].data(), sizeof a0);
                std::memcpy(&a1, kernels[size_t(where[j].p)].data() + 4, sizeof a1);
                std::memcpy(&b0, kernels[size_t(where[j].p + 1)].data(), sizeof b0);
                std::memcpy(&b1, kernels[size_t(where[j].p + 1)].data() + 4, sizeof b1);
                wLo[j] = a0 + where[j].e * (b0 - a0);
                wHi[j] = a1 + where[j].e * (b1 - a1);
            }
            const auto readAt = [&](int frameOffset, const bool* use) {
                Lanes lo[4], hi[4];
                for (int j = 0; j < 4; ++j) {
                    const float* frame = level + offset[g + j] + (use[j] ? frameOffset : 0);
                    Lanes x0, x1;
                    taps(frame, where[j].b, x0, x1);
                    lo[j] = x0 * wLo[j];
                    hi[j] = x1 * wHi[j];
                }
                transpose(lo);
                transpose(hi);
                Lanes y = Lanes{} + lo[0];
                for (int j = 1; j < 4; ++j)
                    y += lo[j];
                for (int j = 0; j < 4; ++j)
                    y += hi[j];
                return y;
            };
            constexpr bool all[4] = {true, true, true, true};
            Lanes y = readAt(0, all);
            if constexpr (Mix) {
                // The second frame only where the sample mixes it in (the
                // last frame has no neighbour to read).
                bool use[4];
                Lanes m;
                std::memcpy(&m, mix + g, sizeof m);
                for (int j = 0; j < 4; ++j)
                    use[j] = m[j] > 0.0f;
                if (use[0] || use[1] || use[2] || use[3])
                    y = pick(m > 0.0f, y + m * (readAt(kFrameSize, use) - y), y);
            }
            std::memcpy(v + g, &y, sizeof y);
        }
    }

    emitCopy(c, v, gainL, gainR, length, left, right, first);
}

// One Catmull-Rom copy whose frame stays for the chunk, without phase
// modulation: what playCopy<true, false> and emitCopy give for it, in one
// pass of four samples at a time with one range check for four reads.
// First: no copy has written the outputs yet. next(k): where the copy's next
// k (1 to 4) phases over the chunk are.
template <bool First, class Phases>
void playStillCubic(WtCore::Copy& c, const float* frame, Phases&& next, float gainL, float gainR, int length,
                    float* left, float* right)
{
    float v[WtCore::kChunk];
    const auto read = [&](const double* p) {
        Doubles4 x;
        std::memcpy(&x, p, sizeof x);
        x *= double(kFrameSize); // phases are in [0, 8)
        const LaneBits i = __builtin_convertvector(x, LaneBits);
        const Lanes t = __builtin_convertvector(x - __builtin_convertvector(i, Doubles4), Lanes);
        Lanes q[4];
        neighbours4([frame](int) { return frame; }, i, q);
        transpose(q);
        return catmullRom(q[0], q[1], q[2], q[3], t);
    };
    const int whole = length & ~3;
    for (int g = 0; g < whole; g += 4) {
        const Lanes y = read(next(4));
        std::memcpy(v + g, &y, sizeof y);
        const Lanes l = (First ? Lanes{} : loadLanes(left + g)) + gainL * y;
        const Lanes r = (First ? Lanes{} : loadLanes(right + g)) + gainR * y;
        std::memcpy(left + g, &l, sizeof l);
        std::memcpy(right + g, &r, sizeof r);
    }
    if (whole < length) {
        double tail[4] = {}; // past the end: phase 0
        const double* p = next(length - whole);
        std::copy(p, p + (length - whole), tail);
        const Lanes y = read(tail);
        for (int i = whole; i < length; ++i) {
            v[i] = y[i - whole];
            left[i] = (First ? 0.0f : left[i]) + gainL * v[i];
            right[i] = (First ? 0.0f : right[i]) + gainR * v[i];
        }
    }
    keepLast(c, v, length);
}

} // namespace

void WtCore::renderPlain(const UnisonCopy* layout, const float* steps, const float* fm, const float* pm, int length,
                         float* left, float* right)
{
    // The frame (and its neighbour's share) per sample, shared by all copies.
    const WavetableData& t = *table;
    const int frames = int(t.frameCount);
    // The smoothers as advance() would move them, each in registers; only the
    // position's path matters here.
    float position[kChunk];
    const auto glide = [length](Smoother& sm, float* path) {
        float current = sm.current;
        const float target = sm.target, k = sm.coefficient;
        for (int i = 0; i < length; ++i) {
            const float d = current - target;
            current = std::abs(d) < 1e-6f ? target : target + k * d;
            if (path != nullptr)
                path[i] = current;
        }
        sm.current = current;
        return current;
    };
    // A smoother at its target stays there (a step from it returns the
    // target's bits): the position is then one value for the chunk.
    Smoother& pos = smoothers[Position];
    const bool still = pos.current == pos.target && length > 0;
    if (still) {
        position[0] = pos.target; // the one sample whose frame is computed
        pos.current = smoothed[Position] = pos.target;
    } else {
        smoothed[Position] = glide(pos, position);
    }
    for (int s = Position + 1; s < kNumSmoothed; ++s)
        if (!(smoothers[s].current == smoothers[s].target))
            smoothed[s] = glide(smoothers[s], nullptr);
    // A copy's band-limited level of the table.
    const auto levelOf = [&t](const Copy& cp) {
        return t.levels[size_t(std::min(int(cp.mip), WavetableData::kNumLevels - 1))].data();
    };
    int offset[kChunk];
    float mix[kChunk];
    bool anyMix = false;
    const auto frameAt = [&](int i) {
        offset[i] = 0;
        mix[i] = 0.0f;
        if (frames > 1) {
            const float framePos = position[i] * float(frames - 1);
            const float fp = framePos > 0.0f ? std::min(framePos, float(frames - 1)) : 0.0f;
            const int i0 = int(fp);
            const float tFrac = fp - float(i0);
            offset[i] = i0 * kFrameSize;
            if (settings.frameMode == 0 && tFrac >= 0.000001f && i0 + 1 < frames) {
                mix[i] = tFrac;
                anyMix = true;
            }
        }
    };
    const int distinct = still ? 1 : length; // samples whose frame is computed
    if (still)
        frameAt(0);
    else
        for (int i = 0; i < length; ++i)
            frameAt(i);
    // Per sample up to the next multiple of four, for the reads in lanes,
    // once a copy reads sample by sample.
    bool spread = false;
    const auto spreadFrames = [&] {
        const int padded = (length + 3) & ~3;
        if (!spread && distinct < padded && distinct > 0) {
            std::fill(offset + distinct, offset + padded, offset[distinct - 1]);
            std::fill(mix + distinct, mix + padded, mix[distinct - 1]);
        }
        spread = true;
    };
    // Cubic copies of a still frame without phase modulation read it directly.
    const bool direct = still && !anyMix && pm == nullptr && length > 0;
    if (numCopies == 1 && direct && fm == nullptr && copies[0].mip > 1
        && staysBelowEight(copies[0].phase, steps[0], 1.0f, length)) {
        // A lone copy read directly: its phase steps as it reads, as
        // phaseRuns would step it.
        Copy& cp = copies[0];
        const float* level = levelOf(cp);
        double phase = cp.phase;
        const double step = double(steps[0]);
        double four[4];
        const auto next = [&](int k) {
            for (int j = 0; j < k; ++j) {
                four[j] = phase;
                phase += step;
            }
            return four;
        };
        playStillCubic<true>(cp, level + offset[0], next, layout[0].gainL, layout[0].gainR, length, left, right);
        cp.phase = phase;
        return;
    }
    // The phases of all copies first: the copies' running sums are the only
    // serial part, and four side by side overlap.
    double at[kMaxUnison][kChunk];
    const float rise = risingPeak(fm, length);
    for (int c = 0; c < numCopies; c += 4)
        phaseRuns(copies + c, steps + c, std::min(numCopies - c, 4), fm, rise, length, at + c);

    const int lastOffset = (std::max(frames, 1) - 1) * kFrameSize;
    bool first = true; // no copy has written the outputs yet
    for (int c = 0; c < numCopies; ++c) {
        Copy& cp = copies[c];
        if (cp.mip < 0)
            continue;
        const float* level = levelOf(cp);
        const float gl = layout[c].gainL, gr = layout[c].gainR;
        if (cp.mip > 1 && direct) {
            auto next = [p = at[c]](int k) mutable {
                p += k;
                return p - k;
            };
            if (first)
                playStillCubic<true>(cp, level + offset[0], next, gl, gr, length, left, right);
            else
                playStillCubic<false>(cp, level + offset[0], next, gl, gr, length, left, right);
            first = false;
            continue;
        }
        spreadFrames();
        if (cp.mip > 1) {
            if (anyMix)
                playCopy<true, true>(cp, level, offset, lastOffset, mix, at[c], pm, gl, gr, length, left, right, first);
            else
                playCopy<true, false>(cp, level, offset, lastOffset, mix, at[c], pm, gl, gr, length, left, right,
                                      first);
        } else {
            if (anyMix)
                playCopy<false, true>(cp, level, offset, lastOffset, mix, at[c], pm, gl, gr, length, left, right,
                                      first);
            else
                playCopy<false, false>(cp, level, offset, lastOffset, mix, at[c], pm, gl, gr, length, left, right,
                                       first);
        }
        first = false;
    }
    if (first) {
        std::fill_n(left, length, 0.0f);
        std::fill_n(right, length, 0.0f);
    }
}

void WtCore::tickOs(int c, float increment, float phaseOffset, float warpAdd, float* out4)
{
    const float hz = increment * float(sampleRate);
    const float step = 0.25f * increment;
    Copy& cp = copies[c];
    const int reads = osReads;
    if (reads <= 1 && jumpStage == 0) {
        const float rate = float(4.0 * sampleRate);
        for (int k = 0; k < 4; ++k)
            out4[k] = tickImpl(cp, step, phaseOffset, warpAdd, hz, rate);
        return;
    }
    const float rate = float(4.0 * sampleRate * reads);
    const float part = step / float(reads);
    const float aA = clampPositive(warpAdd + smoothed[WarpAmount], 1.0f);
    const float aB = clampPositive(warpAdd + smoothed[Warp2Amount], 1.0f);
    double phase = cp.phase;
    for (int k = 0; k < 4; ++k) {
        // Each sub-sample stands for the mean of the wave over its span: the
        // reads sit at the centres of its equal parts, and the jumps the
        // formulas put between them are added for the share they cover.
        float fbAvg;
        const double centre = jumpStage != 0 && cp.mip >= 0 ? readPhase(cp, phaseOffset, fbAvg) : 0.0;
        const float correction = jumpStage != 0 && cp.mip >= 0
            ? jumpCorrection(cp, centre, step, reads, aA, aB, framePosition(fbAvg))
            : 0.0f;
        if (reads <= 1) {
            out4[k] = tickImpl(cp, step, phaseOffset, warpAdd, hz, rate) + correction;
            if (cp.mip >= 0)
                cp.y1 = out4[k];
            continue;
        }
        // The feedback memory keeps the sub-sample rate: every read of a
        // sub-sample sees the same last outputs, which then take its mean.
        cp.phase = wrap8(phase - 0.5 * double(step - part));
        const float y1 = cp.y1, y2 = cp.y2;
        float sum = 0.0f;
        for (int i = 0; i < reads; ++i) {
            cp.y1 = y1;
            cp.y2 = y2;
            sum += tickImpl(cp, part, phaseOffset, warpAdd, hz, rate);
        }
        out4[k] = sum / float(reads) + correction;
        if (cp.mip >= 0) {
            cp.y2 = y1;
            cp.y1 = out4[k];
        }
        phase = wrap8(phase + double(step));
        cp.phase = phase;
    }
}

void WtCore::mixOs(const float* left4, const float* right4, float& left, float& right)
{
    float dL, dR;
    decimator.process(left4, right4, dL, dR);
    osFade = osOn ? std::min(osFade + osStep, 1.0f) : std::max(osFade - osStep, 0.0f);
    left = left4[0] + osFade * (dL - left4[0]);
    right = right4[0] + osFade * (dR - right4[0]);
}

float WtCore::readTable(const Copy& c, double phase, float framePos) const
{
    const WavetableData& t = *table;
    const int level = std::clamp(int(c.mip), 0, WavetableData::kNumLevels - 1);
    const float* data = t.levels[size_t(level)].data();
    const bool cubic = c.mip > 1;
    const auto read = [&](const float* frame) {
        return cubic ? readCubic(frame, phase) : readSinc(frame, float(phase - std::floor(phase)));
    };
    const int frames = int(t.frameCount);
    if (frames <= 1)
        return read(data);
    const float fp = framePos > 0.0f ? std::min(framePos, float(frames - 1)) : 0.0f; // NaN gives 0
    const int i0 = int(fp);
    const float* a = data + size_t(i0) * kFrameSize;
    const float tFrac = fp - float(i0);
    if (settings.frameMode != 0 || !(tFrac >= 0.000001f) || i0 + 1 >= frames)
        return read(a);
    const float va = read(a);
    const float vb = read(a + kFrameSize);
    return va + tFrac * (vb - va);
}

float WtCore::shapeAmp(int mode, float v, float amount, const float* curve, float phase, Svf& svf, float& in, float hz,
                       float rate) const
{
    if (mode < 1 || !(amount > 0.0f)) {
        in = std::numeric_limits<float>::quiet_NaN();
        return v;
    }
    if (warp::hasAntiderivative(mode) && rate > float(sampleRate)) {
        // The mean of the shaped wave between the last read and this one, as
        // if the input ran straight between them: the jumps land between
        // reads instead of on them.
        const float last = in;
        in = v;
        const double d = double(v) - double(last);
        if (std::abs(d) > 1e-5)
            return float((warp::antiderivative(mode, v, amount) - warp::antiderivative(mode, last, amount)) / d);
        if (std::isfinite(last))
            return warpSample(mode, 0.5f * (v + last), amount, curve, phase);
        return warpSample(mode, v, amount, curve, phase);
    }
    in = std::numeric_limits<float>::quiet_NaN();
    if (!warp::isFilter(mode))
        return warpSample(mode, v, amount, curve, phase);
    const float fc = warp::filterCutoff(mode, amount, hz);
    const float w = !(fc >= 10.0f) ? 10.0f * std::numbers::pi_v<float>
                                   : std::min(fc, float(0.45 * sampleRate)) * std::numbers::pi_v<float>;
    const float g = std::tan(w / rate);
    constexpr float k = 0.8333333f; // Q 1.2
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float s3 = v - svf.ic2;
    const float s1 = a1 * svf.ic1 + a2 * s3;
    const float s2 = svf.ic2 + a2 * svf.ic1 + a3 * s3;
    svf.ic1 = 2.0f * s1 - svf.ic1;
    svf.ic2 = 2.0f * s2 - svf.ic2;
    if (std::abs(svf.ic1) < 1e-20f)
        svf.ic1 = 0.0f;
    if (std::abs(svf.ic2) < 1e-20f)
        svf.ic2 = 0.0f;
    const float y = mode == 20 ? v - k * s1 - s2 : s2;
    return v + std::min(20.0f * amount, 1.0f) * (y - v);
}

inline double WtCore::readPhase(const Copy& c, float phaseOffset, float& fbAvg) const
{
    // Without feedback the sample does not depend on the copy's previous
    // output: skipping the terms keeps the copy's samples independent.
    const float fb = smoothed[Feedback];
    fbAvg = fb != 0.0f ? fb * fb * 0.5f * (c.y1 + c.y2) : 0.0f;
    return wrap8(c.phase + double(phaseOffset) + (fb != 0.0f ? double(0.9f * fbAvg) : 0.0));
}

inline float WtCore::framePosition(float fbAvg) const
{
    return (smoothed[Position] + 0.25f * fbAvg) * float(std::max(int(table->frameCount), 1) - 1);
}

inline WtCore::Read WtCore::readWarped(const Copy& c, double ph, float aA, float aB, float framePos) const
{
    const WtSettings& s = settings;
    const double base = double(int(ph)); // ph is in [0, 8)
    Read r;
    r.p = ph - base;

    // Phase warps, warp 2 first.
    r.pB = r.p;
    if (aB > 0.0f && warpIsPhaseMode(s.warp2Mode))
        r.pB = fracOf(warpPhase(s.warp2Mode, float(r.p), aB, s.warp2Curve));
    double pA = r.pB;
    if (aA > 0.0f && warpIsPhaseMode(s.warpMode))
        pA = warpPhase(s.warpMode, float(r.pB), aA, s.warpCurve);

    const auto read = [&](double at) {
        if (!spectralOn)
            return readTable(c, at, framePos);
        const float v = spectral.read(base + fracOf(at));
        if (!spectral.overTable || !(spectral.xfade < 1.0f))
            return v;
        const float under = readTable(c, at, framePos);
        return under + spectral.xfade * (v - under);
    };
    r.v = read(pA);

    // Odd/even needs the wave half a cycle later.
    if (s.warpMode == 14 && aA > 0.0f)
        r.v = warp::oddEven(r.v, read(pA + 0.5), aA);
    if (s.warp2Mode == 14 && aB > 0.0f)
        r.v = warp::oddEven(r.v, read(pA + 0.5), aB);
    return r;
}

inline float WtCore::fold(float v) const
{
    const float f = smoothed[FoldAmount];
    if (!(f > 0.0f))
        return v;
    const float g = 1.0f + 7.0f * f;
    const float mix = std::min(6.0f * f, 1.0f);
    if (settings.foldShape == 2) {
        const float u = warp::tri(v * g + 1.0f);
        return v + mix * ((1.5f * u - 0.5f * u * u * u) - v);
    }
    if (settings.foldShape == 1)
        return v + mix * (std::sin(v * g * std::numbers::pi_v<float> * 0.5f) - v);
    return warp::tri(v * g + 1.0f);
}

float WtCore::tickImpl(Copy& c, float increment, float phaseOffset, float warpAdd, float hz, float rate)
{
    float v = 0.0f;
    if (c.mip >= 0) {
        const WtSettings& s = settings;
        float fbAvg;
        const double ph = readPhase(c, phaseOffset, fbAvg);
        const float aA = clampPositive(warpAdd + smoothed[WarpAmount], 1.0f);
        const float aB = clampPositive(warpAdd + smoothed[Warp2Amount], 1.0f);
        const Read r = readWarped(c, ph, aA, aB, framePosition(fbAvg));
        v = r.v;

        // Amplitude warps, the engine's first.
        if (s.warpMode >= 1 && aA > 0.0f)
            v = shapeAmp(s.warpMode, v, aA, s.warpCurve, float(r.pB), c.warpSvf, c.warpIn, hz, rate);
        if (s.warp2Mode >= 1 && aB > 0.0f)
            v = shapeAmp(s.warp2Mode, v, aB, s.warp2Curve, float(r.p), c.warp2Svf, c.warp2In, hz, rate);

        v = fold(v);
        if (!std::isfinite(v))
            v = 0.0f;
        c.y2 = c.y1;
        c.y1 = v;
    }
    c.phase = wrap8(c.phase + double(increment));
    return v;
}

float WtCore::jumpCorrection(const Copy& c, double centre, float step, int reads, float aA, float aB,
                             float framePos) const
{
    if (!(step > 0.0f))
        return 0.0f;
    const WtSettings& s = settings;
    const bool first = jumpStage == 1;
    const double lo = centre - 0.5 * double(step);
    const double hi = lo + double(step);
    double at[kMaxJumpsPerRead];
    const int count = warp::jumps(first ? s.warpMode : s.warp2Mode, first ? aA : aB, lo, hi, at, kMaxJumpsPerRead);
    // The chain without its state: the other stage is neither a phase warp
    // nor a filter here, so the jumping stage sees the cycle position.
    const auto shaped = [&](double ph) {
        const Read r = readWarped(c, wrap8(ph), aA, aB, framePos);
        float v = r.v;
        if (s.warpMode >= 1 && aA > 0.0f)
            v = warpSample(s.warpMode, v, aA, s.warpCurve, float(r.pB));
        if (s.warp2Mode >= 1 && aB > 0.0f)
            v = warpSample(s.warp2Mode, v, aB, s.warp2Curve, float(r.p));
        return fold(v);
    };
    float sum = 0.0f;
    for (int j = 0; j < count; ++j) {
        // Just before the jump: the float below its place in the cycle, or
        // the end of the previous cycle for the wrap.
        const double cycle = std::floor(at[j]);
        const float u = float(at[j] - cycle);
        const double before =
            u > 0.0f ? cycle + double(std::nextafter(u, 0.0f)) : cycle - 1.0 + double(std::nextafter(1.0f, 0.0f));
        const float jump = shaped(cycle + double(u)) - shaped(before);
        if (!std::isfinite(jump))
            continue;
        // The box mean over the sub-sample takes the jump for the part after
        // it; the reads at the centres of the parts take it for the reads
        // after it.
        const double d = (at[j] - lo) / double(step);
        const int missed = std::clamp(int(std::ceil(d * reads - 0.5)), 0, reads);
        sum += jump * float((1.0 - d) - double(reads - missed) / double(reads));
    }
    return sum;
}

float WtCore::displayPosition() const
{
    return float(fracOf(copies[0].phase));
}

} // namespace vtl::osc::wt
