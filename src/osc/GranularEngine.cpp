/*
 * Plays a sample as a cloud of short overlapping grains. Each unison copy has a GrainStream whose
 * clock counts output samples; when it reaches the interval, spawn fills a free slot of the shared
 * pool, and sumGrains plays the slots and retires them. configure turns knobs, modes, host tempo
 * and sample into working values, and has to run before streams are started or grains spawned, so
 * noteOn and render both call it. A grain keeps the speed, fade and pan of its start, while the
 * sample and the level norm are taken afresh in each call.
 */
#include "osc/GranularEngine.h"

#include "content/SampleData.h"
#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "osc/AirExciter.h"
#include "osc/SampleRead.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vtl::osc {

namespace granular {

// The values are the mode slots in granularDesc and the indices into args.modes.
enum Mode : int { kDensitySync, kSizeSync, kStretchMode, kInterp };

enum StretchMode : int { kTones, kBeats, kTexture };

constexpr int kNumGrains = 160;
constexpr int kMaxGrainStartsPerSample = 4;

// Semitone offsets within an octave of each Key set; -1 ends a row.
constexpr int kKeySets[7][8] = {
    {-1},
    {0, -1},
    {0, 7, -1},
    {0, 4, 7, -1},
    {0, 2, 4, 5, 7, 9, 11, -1},
    {0, 2, 3, 5, 7, 8, 10, -1},
    {0, 2, 4, 7, 9, -1},
};
constexpr const char* kKeyNames[7] = {"Off", "Oct", "5th", "Chord", "Maj", "Min", "Penta"};

// Synced lengths in whole notes for index 0..12; index 13 is one bar.
constexpr double kSyncWhole[13] = {1.0 / 256, 1.0 / 128, 1.0 / 96, 1.0 / 64, 1.0 / 48, 1.0 / 32, 1.0 / 24,
                                   1.0 / 16,  1.0 / 12,  1.0 / 8,  1.0 / 6,  1.0 / 4,  1.0 / 2};

KnobDesc grainKnob(const char* name, const char* tip, float min, float max, float def, const char* unit,
                   float skew = 1.0f, bool bipolar = false)
{
    return KnobDesc{
        .name = name, .tip = tip, .min = min, .max = max, .def = def, .skew = skew, .unit = unit, .bipolar = bipolar};
}

// sin(2π·phase) for phase in 0..1, linear between the shared table's entries.
float sineClamped(const float* table, float phase)
{
    // The table needs 4097 entries: phase 1 gives x = 4096, which is held to i = 4095 with f = 1
    // and so reads entry 4096.
    const float x = phase * 4096.0f;
    const int i = std::clamp(int(x), 0, 4095);
    const float f = x - float(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

// Values frozen at the grain's start, apart from pos, phase and active. Turning Shape, Skew, Size
// or Pitch therefore changes new grains and leaves sounding ones free of jumps.
struct Grain {
    double pos = 0.0; // read position in source frames
    double inc = 0.0; // frames per output sample before frequency modulation
    float phase = 0.0f;
    float phaseInc = 0.0f;
    float gainL = 0.0f;
    float gainR = 0.0f;
    float fade = 0.5f;
    float skewExp = 1.0f;
    bool active = false;
};

// One unison copy's grain timer and random generator. Separate generators keep the copies' scatter
// independent of one another.
struct GrainStream {
    double clock = 0.0;   // samples since the stream's last grain
    double elapsed = 0.0; // samples since the note start, weighted by the frequency ratio
    Rng rng{0};
};

class GranularEngine final : public Engine {
public:
    EngineType type() const override { return EngineType::Granular; }

    // Warms the tables and builds the static description here, so the audio thread does not have
    // to on its first note.
    void prepare(double rate, int, int) override
    {
        smp::warmTables();
        (void)granularDesc();
        sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
        airFx.prepare(sampleRate);
        reset();
    }

    void reset() override
    {
        clearGrains();
        for (GrainStream& s : streams) {
            s.clock = 0.0;
            s.elapsed = 0.0;
        }
        airFx.reset();
        sounding = false;
        scanPos = 0.0;
        display = 0.0f;
    }

    void noteOn(const NoteStart& start, const RenderArgs& args) override
    {
        // A legato note lets the running cloud, scan position and clocks continue; the new pitch
        // reaches grains through configure in render.
        if (start.legato && sounding)
            return;
        sounding = true;
        clearGrains();
        scanPos = 0.0;
        airFx.reset();
        // Has to come before the loop, which places the clocks by the new interval.
        configure(args);
        const int c = std::clamp(int(start.copyCount), 1, kMaxUnison);
        for (int k = 0; k < kMaxUnison; ++k) {
            GrainStream& s = streams[size_t(k)];
            s.rng.seed(uint64_t(start.seed) * 2654435761ull + 11ull + 7349ull * uint64_t(k));
            s.elapsed = 0.0;
            // The huge clock makes copy 0 start a grain on the first sample. The others are spread
            // over one interval: of 4 copies, copy 1 begins at 0.75 of an interval and starts its
            // first grain a quarter interval later.
            s.clock = k == 0 ? 1e9 : interval * (1.0 - double(k % c) / double(c));
        }
    }

    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        if (count <= 0)
            return;
        std::fill_n(left, count, 0.0f);
        std::fill_n(right, count, 0.0f);
        if (!sounding)
            return;
        configure(args);
        // Without a playable sample the output stays silent, and clocks and scan position stand
        // still.
        if (sample == nullptr)
            return;

        // The interpolation is chosen once per call, so the grain loop is compiled per type and
        // does not branch on it for each read.
        switch (interp) {
        case smp::kLoFi: run<smp::kLoFi>(args, left, right, count); break;
        case smp::kLinear: run<smp::kLinear>(args, left, right, count); break;
        case smp::kSinc: run<smp::kSinc>(args, left, right, count); break;
        default: run<smp::kCubic>(args, left, right, count); break;
        }
        airFx.process(left, 0, count, air);
        airFx.process(right, 1, count, air);
        for (int i = 0; i < count; ++i) {
            left[i] = std::isfinite(left[i]) ? left[i] : 0.0f;
            right[i] = std::isfinite(right[i]) ? right[i] : 0.0f;
        }
        // Maps the wrapped play position from the region to the whole sample: scan 0.7 plus
        // position 0.5 wraps to 0.2 of the region.
        const double at = scanPos + double(position);
        display = float(
            std::clamp((regionStart + (at - std::floor(at)) * regionLen) / std::max(double(length), 1.0), 0.0, 1.0));
    }

    bool finished() const override { return !sounding; }
    float displayPosition() const override { return display; }

private:
    // The grain clocks and the cloud over count samples, reading the Type way.
    template <int Type>
    void run(const RenderArgs& args, float* left, float* right, int count)
    {
        // Fraction of the region per output sample. For 88200 frames at 44.1 kHz, played at 48 kHz
        // with speed 1, it is 0.91875 / 88200 = 1/96000, so the scan takes the original two
        // seconds.
        const double scanStep = scanSpeed * (sourceRate / sampleRate) / std::max(regionLen, 1.0);
        const int c = std::clamp(int(args.copyCount), 1, kMaxUnison);
        for (int i = 0; i < count; ++i) {
            float r = args.fmRatio != nullptr ? args.fmRatio[i] : 1.0f;
            // A ratio of 0 is allowed and freezes the grains' read positions; a non-finite one
            // counts as no modulation.
            r = std::isfinite(r) ? std::clamp(r, 0.0f, 16.0f) : 1.0f;
            for (int k = 0; k < c; ++k) {
                GrainStream& s = streams[size_t(k)];
                s.clock += 1.0;
                s.elapsed += double(r);
                for (int n = 0; n < kMaxGrainStartsPerSample && s.clock >= interval; ++n) {
                    // What is left after the subtraction is how far the start lies in the past, in
                    // samples, and is passed on so that fractional intervals keep their spacing.
                    s.clock -= interval;
                    // Drops a backlog. If Density cuts the interval from 48000 to 240 while the
                    // clock stands at 30000, one grain starts and the clock returns to 0, instead
                    // of a burst of late ones.
                    if (s.clock > interval)
                        s.clock = 0.0;
                    spawn(args, k, s.clock, r);
                }
            }
            float accL = 0.0f, accR = 0.0f;
            sumGrains<Type>(r, accL, accR);
            left[i] = accL * norm;
            right[i] = accR * norm;
            scanPos += scanStep;
            // The floor wraps both ways: a backward scan at -0.001 continues at 0.999.
            if (scanPos < 0.0 || scanPos >= 1.0)
                scanPos -= std::floor(scanPos);
        }
    }

    // Knob i in plain units; a missing or non-finite value reads the default.
    float plain(const RenderArgs& args, int i) const
    {
        const KnobDesc& d = granularDesc().knobs[size_t(i)];
        const float v = args.knobs != nullptr ? args.knobs[i] : NAN;
        return std::isfinite(v) ? d.toPlain(v) : d.def;
    }

    // Knob i normalised to 0..1; a missing or non-finite value reads the default.
    float normalised(const RenderArgs& args, int i) const
    {
        const KnobDesc& d = granularDesc().knobs[size_t(i)];
        const float v = args.knobs != nullptr ? args.knobs[i] : NAN;
        return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : d.toNorm(d.def);
    }

    int mode(const RenderArgs& args, int m) const
    {
        const ModeDesc& d = granularDesc().modes[size_t(m)];
        const int v = args.modes != nullptr ? int(args.modes[m]) : d.def;
        // Clamped to the selector's own items, so an out-of-range stored mode picks the nearest
        // valid one.
        return std::clamp(v, 0, int(d.items.size()) - 1);
    }

    // A synced length in quarter notes from its index (13: one bar of B quarters).
    static double syncQuarters(float t, double barQuarters)
    {
        // t = 0.7 gives 9.1, rounded to index 9: an eighth note, or 0.5 quarters.
        const int j = roundClamp(double(t) * 13.0, 0, 13);
        return j > 12 ? barQuarters : 4.0 * kSyncWhole[j];
    }

    void configure(const RenderArgs& args)
    {
        const SampleData* s = args.content != nullptr ? args.content->sample.get() : nullptr;
        // The smaller of the stated frame count and the data held, so reads stay inside the left
        // channel even when the two disagree.
        const int frames = s != nullptr ? std::min(int64_t(s->numFrames), int64_t(s->left.size())) : 0;
        if (s == nullptr || s->numFrames < 2 || frames < 2) {
            sample = nullptr;
            return;
        }
        // Borrowed from args.content and set again in every call, as the patch may bring another
        // sample between calls.
        sample = s;
        length = frames;
        leftData = s->left.data();
        // A right channel shorter than the left is ignored and the sample plays as mono.
        stereo = s->numChannels >= 2 && s->right.size() >= size_t(length);
        rightData = stereo ? s->right.data() : leftData;
        sourceRate = s->sampleRate > 0.0 && std::isfinite(s->sampleRate) ? s->sampleRate : sampleRate;

        const double a = double(std::clamp(plain(args, kStart) / 100.0f, 0.0f, 1.0f)) * length;
        const double b = double(std::clamp(plain(args, kEnd) / 100.0f, 0.0f, 1.0f)) * length;
        // Start and End may be crossed; the region is the span between them either way.
        const double lo = std::min(a, b), span = std::abs(a - b);
        if (span >= 16.0) {
            regionStart = lo;
            regionLen = span;
        } else {
            // A region under 16 frames is widened. With 1000 frames and both knobs at 100 %, hi is
            // 1000 and the region becomes 984..1000; a sample shorter than 16 frames is used
            // whole.
            const double hi = std::min(lo + 16.0, double(length));
            regionStart = std::max(hi - 16.0, 0.0);
            regionLen = hi - regionStart;
        }
        position = std::clamp(plain(args, kPosition) / 100.0f, 0.0f, 1.0f);

        const float root = std::isfinite(s->rootNote) ? s->rootNote : 60.0f;
        rootFreq = 440.0 * std::exp2((double(root) - 69.0) / 12.0);
        // Length of one cycle of the root note in source frames: about 168.6 for note 60 at 44.1
        // kHz. Tones aligns grains by it.
        period = sourceRate / std::max(rootFreq, 1.0);
        const double f = std::isfinite(args.frequency) ? double(args.frequency) : 261.63;
        playFreq = std::clamp(f, 1.0, sampleRate / 2.0);
        // Scan 100 % with Stretch 2 moves at half speed. The grains' own read speed does not use
        // this value, so the pitch stays.
        scanSpeed = double(plain(args, kScan) / 100.0f) / std::max(double(plain(args, kStretch)), 1.0);

        // Without host time a quarter is half a second, which is 120 beats per minute, in a 4/4
        // bar.
        double quarter = sampleRate / 2.0, barQuarters = 4.0;
        if (const HostTime* t = args.hostTime) {
            const double hostRate = std::isfinite(t->sampleRate) ? std::max(t->sampleRate, 1.0) : sampleRate;
            const double tempo = std::isfinite(t->tempo) ? std::max(t->tempo, 1.0) : 120.0;
            quarter = sampleRate / hostRate * (hostRate * 60.0 / tempo);
            // A 6/8 bar is 6 * 4 / 8 = 3 quarters.
            barQuarters = double(std::max(t->numerator, 1)) * 4.0 / double(std::max(t->denominator, 1));
        }
        // The knob is turned round for sync, because more density means a shorter interval. The
        // floor of 2 samples bounds how often grains start.
        if (mode(args, kDensitySync) >= 1)
            interval = std::max(quarter * syncQuarters(1.0f - normalised(args, kDensity), barQuarters), 2.0);
        else
            interval = sampleRate / double(std::clamp(plain(args, kDensity), 1.0f, 200.0f));
        if (mode(args, kSizeSync) >= 1)
            grainLen = std::clamp(quarter * syncQuarters(normalised(args, kSize), barQuarters), 0.002 * sampleRate,
                                  2.0 * sampleRate);
        else
            grainLen = sampleRate * double(std::clamp(plain(args, kSize), 2.0f, 500.0f)) / 1000.0;

        spray = std::clamp(plain(args, kSpray) / 100.0f, 0.0f, 1.0f);
        const float shape = plain(args, kShape) / 100.0f;
        // Ranges from 0.02 to 0.5 of the grain per side; Shape 70 % gives 0.356. It must stay
        // above 0, since sumGrains divides by it.
        fade = shape < 0.0f ? 0.02f : 0.02f + 0.48f * std::min(shape, 1.0f);
        const float sk = std::clamp(plain(args, kSkew) / 100.0f, -1.0f, 1.0f);
        // Solves c^e = 0.5 for the phase c = 0.5 + 0.45·sk that should become the middle of the
        // fade. Skew 1 gives c = 0.95 and e = 13.5, a late peak; skew -1 gives c = 0.05 and e =
        // 0.23, an early one. Near 0 it is exactly 1, which lets sumGrains skip the pow.
        skewExp = std::abs(sk) < 0.001f ? 1.0f : -std::numbers::ln2_v<float> / std::log(0.5f + 0.45f * sk);
        key = roundClamp(double(plain(args, kKey)), 0, 6);
        pitch = std::clamp(plain(args, kPitch), -24.0f, 24.0f);
        pitchSpray = std::clamp(plain(args, kPitchSpray) / 100.0f, 0.0f, 1.0f);
        width = std::clamp(plain(args, kWidth) / 100.0f, 0.0f, 1.0f);
        const float dir = plain(args, kDir) / 100.0f;
        // The chance that a grain plays forwards: Dir -100 % gives 0, the centre 0.5, 100 % gives
        // 1.
        forward = dir < -1.0f ? 0.0f : (std::min(dir, 1.0f) + 1.0f) / 2.0f;
        air = std::clamp(plain(args, kAir) / 100.0f, 0.0f, 1.0f);
        interp = mode(args, kInterp);
        stretchMode = mode(args, kStretchMode);
        // The mean square of a window with raised-cosine fades is 1 - 1.25·fade; times the overlap
        // it estimates the cloud's power. With fade 0.356, 3840 samples and interval 1600 that is
        // 0.555 * 2.4 = 1.33, so the gain is 0.87. The floor of 1 keeps sparse clouds from being
        // boosted.
        norm = float(1.0 / std::sqrt(std::max((1.0 - 1.25 * double(fade)) * grainLen / interval, 1.0)));
    }

    void spawn(const RenderArgs& args, int k, double overshoot, float r)
    {
        // Stands in when the oscillator laid out no such copy: unshifted, with equal level on both
        // sides.
        float ratio = 1.0f, gL = 0.7071f, gR = 0.7071f;
        if (args.copies != nullptr && k < args.copyCount) {
            const UnisonCopy& u = args.copies[k];
            ratio = u.ratio;
            gL = u.gainL;
            gR = u.gainR;
        }
        ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.01f, 100.0f) : 1.0f;

        Grain* g = nullptr;
        for (Grain& slot : grains)
            if (!slot.active) {
                g = &slot;
                break;
            }
        // With all 160 slots busy the new grain is dropped before it draws random numbers; cutting
        // off a sounding grain would click.
        if (g == nullptr)
            return;
        Rng& rng = streams[size_t(k)].rng;

        const double at = scanPos + double(position);
        double p = regionStart + (at - std::floor(at)) * regionLen;
        if (spray > 0.0f) {
            // Full spray moves the start by up to half the region either way, so a single add or
            // subtract is enough to wrap it back inside.
            p += 0.5 * double(spray) * double(2.0f * rng.uniform() - 1.0f) * regionLen;
            if (p < regionStart)
                p += regionLen;
            else if (p >= regionStart + regionLen)
                p -= regionLen;
        }
        // Done after the spray, so that a scattered grain still begins on an onset when one is
        // near.
        if (stretchMode == kBeats)
            p = nearestOnset(p);

        // Key acts on the random part alone; the Pitch knob is added unquantised.
        double semis = double(pitch);
        if (pitchSpray > 0.0f)
            semis += quantise(24.0 * double(pitchSpray) * double(2.0f * rng.uniform() - 1.0f));
        // Source frames per output sample. Played at its root, a 44.1 kHz sample at 48 kHz gives
        // 0.91875; twelve semitones up give 1.8375.
        const double v =
            double(ratio) * (playFreq / std::max(rootFreq, 1.0)) * (sourceRate / sampleRate) * std::exp2(semis / 12.0);
        const double dir = forward > rng.uniform() ? 1.0 : -1.0;

        if (stretchMode == kTones && period > 0.0 && std::isfinite(period)) {
            const double e = (streams[size_t(k)].elapsed - double(r)) + overshoot * double(r);
            // The remainder is folded to within half a period, so the start moves the short way:
            // with a period of 168 a remainder of 150 becomes -18 and moves p by 18 frames, not
            // 150.
            double z = std::fmod(p - dir * v * e, period);
            if (z > 0.5 * period)
                z -= period;
            else if (z < -0.5 * period)
                z += period;
            p -= z;
        }

        // 0.25 is the centre, where both sides get √2·cos(π/4) = 1. Full width spreads pan over
        // 0..0.5, from √2 on the left and 0 on the right to the reverse, with the summed power
        // constant.
        float pan = 0.25f;
        if (width > 0.0f)
            pan = 0.25f + 0.25f * width * (2.0f * rng.uniform() - 1.0f);
        const float* sine = smp::sampleSineTable();
        const float panL = std::numbers::sqrt2_v<float> * sineClamped(sine, 0.5f * pan + 0.25f); // cos(π·pan)
        const float panR = std::numbers::sqrt2_v<float> * sineClamped(sine, 0.5f * pan);         // sin(π·pan)

        g->active = true;
        g->pos = p + dir * v * overshoot;
        g->inc = dir * v;
        g->phaseInc = float(1.0 / grainLen);
        // The window starts as far in as the grain is late, matching the read position above.
        g->phase = float(overshoot) * g->phaseInc;
        g->gainL = gL * panL;
        g->gainR = gR * panR;
        g->fade = fade;
        g->skewExp = skewExp;
        // Has to move together with the active flags, because sumGrains stops scanning once it has
        // seen this many grains.
        ++activeCount;
    }

    // The onset nearest to p within 0.06 s of the sample (the first on a tie), else p.
    double nearestOnset(double p) const
    {
        double best = p, bestDist = 0.06 * sourceRate;
        // Checks every marker, so their order matters only for ties.
        for (const int32_t m : sample->markers) {
            const double d = std::abs(double(m) - p);
            if (d < bestDist) {
                bestDist = d;
                best = double(m);
            }
        }
        return best;
    }

    // x semitones moved onto the Key set: within its octave, the nearest set
    // member or the member an octave up (the first candidate on a tie).
    double quantise(double x) const
    {
        if (key < 1)
            return x;
        const double q = std::floor(x / 12.0);
        const double e = x - 12.0 * q;
        double best = 0.0, bestDist = INFINITY;
        for (const int* m = kKeySets[key]; *m >= 0; ++m)
            for (const double c : {double(*m), double(*m) + 12.0})
                if (std::abs(c - e) < bestDist) {
                    bestDist = std::abs(c - e);
                    best = c;
                }
        return 12.0 * q + best;
    }

    template <int Type>
    void sumGrains(float r, float& accL, float& accR)
    {
        const float* sine = smp::sampleSineTable();
        const double len = double(length);
        // A grain ending below lowers activeCount; the scan must still reach
        // every grain that was active when it started.
        const int live = activeCount;
        int seen = 0;
        for (int s = 0; s < kNumGrains && seen < live; ++s) {
            Grain& g = grains[size_t(s)];
            if (!g.active)
                continue;
            ++seen;
            // Bends time inside the window only; the read speed, and so the pitch, is untouched by
            // Skew.
            const float w = g.skewExp == 1.0f ? g.phase : std::pow(g.phase, g.skewExp);
            // Raised-cosine fades at both ends; past the fades the table reads
            // cos(π) = -1 exactly, so the middle has a gain of exactly 1.
            const float x = std::min(std::min(w, 1.0f - w) / g.fade, 1.0f);
            const float gain = 0.5f - 0.5f * sineClamped(sine, 0.5f * x + 0.25f);
            double at = g.pos;
            // Wraps over the whole sample, not the region, so a grain near the region's end reads
            // on past it. g.pos itself stays unwrapped.
            if (at < 0.0 || at >= len) {
                at = std::fmod(at, len);
                if (at < 0.0)
                    at += len;
            }
            const smp::ReadPoint p = smp::readPoint(length, at);
            const float a = smp::readAt<Type>(leftData, length, p);
            const float b = stereo ? smp::readAt<Type>(rightData, length, p) : a;
            accL += gain * g.gainL * a;
            accR += gain * g.gainR * b;
            // Frequency modulation scales the read speed but not phaseInc, so it bends pitch
            // without changing the grain's length.
            g.pos += g.inc * double(r);
            g.phase += g.phaseInc;
            if (g.phase >= 1.0f) {
                g.active = false;
                --activeCount;
            }
        }
    }

    void clearGrains()
    {
        for (Grain& g : grains)
            g = Grain{};
        activeCount = 0;
    }

    // This and grainLen are in output samples; the defaults match 30 grains per second and 80 ms
    // at 48 kHz.
    double interval = 1600.0;
    double grainLen = 3840.0;
    double scanSpeed = 1.0;
    float spray = 0.0f;
    float fade = 0.5f;
    float skewExp = 1.0f;
    float pitch = 0.0f;
    float pitchSpray = 0.0f;
    float width = 0.0f;
    float forward = 1.0f;
    float norm = 1.0f;
    float air = 0.0f;
    int key = 0;
    int interp = smp::kCubic;
    int stretchMode = kTexture;
    double rootFreq = 261.63;
    double playFreq = 261.63;
    double sampleRate = 48000.0;
    double sourceRate = 48000.0; // the sample's own rate
    std::array<Grain, kNumGrains> grains{};
    int activeCount = 0;
    std::array<GrainStream, kMaxUnison> streams;
    AirExciter airFx;
    const SampleData* sample = nullptr;
    const float* leftData = nullptr;
    const float* rightData = nullptr;
    bool stereo = false;
    bool sounding = false;
    int length = 0;
    // The region is kept in source frames, while scanPos and position are fractions of it.
    double regionStart = 0.0;
    double regionLen = 1.0;
    double scanPos = 0.0;
    double period = 1.0;
    float position = 0.0f;
    float display = 0.0f;
};

} // namespace granular

const EngineDesc& granularDesc()
{
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Granular;
        d.name = engineName(EngineType::Granular);
        d.sections = {"Grains", "Spread"};
        // Filled by position: the order has to match the knob constants that configure passes to
        // plain() and normalised(). The two empty entries at the end are free slots.
        d.knobs = {
            granular::grainKnob(
                "Scan", "How fast the grains travel through the sample: centre frozen, right forward, left backwards",
                -400.0f, 400.0f, 100.0f, "%", 1.0f, true),
            granular::grainKnob("Density", "How many grains start each second", 1.0f, 200.0f, 30.0f, "/s", 0.2950987f),
            granular::grainKnob("Size", "How long each grain is: small buzzy, big smooth", 2.0f, 500.0f, 80.0f, "ms",
                                0.3223705f),
            granular::grainKnob("Spray", "Scatters where each grain starts around the play position", 0.0f, 100.0f,
                                10.0f, "%"),
            granular::grainKnob("Shape", "Grain fade: left flat and punchy, right a soft bell", 0.0f, 100.0f, 70.0f,
                                "%"),
            granular::grainKnob("Key", "Tunes the grains: Off, Oct, 5th, Chord, Maj, Min, Penta", 0.0f, 6.0f, 0.0f, ""),
            granular::grainKnob("Position", "Where in the sample the grains are taken from", 0.0f, 100.0f, 0.0f, "%"),
            granular::grainKnob("Pitch", "Transposes every grain", -24.0f, 24.0f, 0.0f, "st", 1.0f, true),
            granular::grainKnob("P.Spray", "Gives each grain a random pitch (quantised by Key)", 0.0f, 100.0f, 0.0f,
                                "%"),
            granular::grainKnob("Width", "Throws the grains between left and right", 0.0f, 100.0f, 50.0f, "%"),
            granular::grainKnob("Dir", "Which way grains play: left backwards, right forwards, centre both", -100.0f,
                                100.0f, 100.0f, "%", 1.0f, true),
            granular::grainKnob("Skew", "Leans each grain's fade: left a pluck, right a swell", -100.0f, 100.0f, 0.0f,
                                "%", 1.0f, true),
            granular::grainKnob("Stretch", "Slows the scan through the sample without changing pitch", 1.0f, 16.0f,
                                1.0f, "x", 0.3440102f),
            granular::grainKnob("Air", "Adds high harmonics for sparkle", 0.0f, 100.0f, 0.0f, "%"),
            granular::grainKnob("Start", "Start of the region the grains read", 0.0f, 100.0f, 0.0f, "%"),
            granular::grainKnob("End", "End of the region the grains read", 0.0f, 100.0f, 100.0f, "%"),
            KnobDesc{},
            KnobDesc{},
        };
        d.modes[granular::kDensitySync] =
            ModeDesc{.name = "Sync to tempo", .items = {"Free", "Sync"}, .def = 0, .knob = granular::kDensity};
        d.modes[granular::kSizeSync] =
            ModeDesc{.name = "Sync to tempo", .items = {"Free", "Sync"}, .def = 0, .knob = granular::kSize};
        // The items follow the order of the StretchMode values, which spawn compares against.
        d.modes[granular::kStretchMode] = ModeDesc{
            .name = "Stretch mode", .items = {"Tones", "Beats", "Texture"}, .def = granular::kTexture, .knob = -1};
        // The chosen index is compared with the smp read types in render, so the order of the
        // items must follow those constants.
        d.modes[granular::kInterp] = ModeDesc{
            .name = "Interpolation", .items = {"Lo-Fi", "Linear", "Cubic", "Sinc"}, .def = 2, .knob = granular::kScan};
        d.warp2Inside = false;
        d.content = SourceContent::Sample;
        d.cpuWeight = 3.0f;
        d.voice = VoiceHooks{};
        return d;
    }();
    return desc;
}

const char* granularKeyName(int key)
{
    // Clamping lets any integer be asked for: -3 reads "Off" and 9 reads "Penta".
    return granular::kKeyNames[std::clamp(key, 0, 6)];
}

std::unique_ptr<Engine> makeGranularEngine()
{
    return std::make_unique<granular::GranularEngine>();
}

} // namespace vtl::osc
