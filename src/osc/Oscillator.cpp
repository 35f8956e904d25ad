/*
 * Turns one voice's parameter frame into audio for one oscillator, a chunk at a time. noteOn fixes
 * the seed, lays out the unison copies and starts the engine. Each render then builds the
 * modulation buffers from the blend slots, runs the engine through renderCopies, applies amplitude
 * and ring modulation and warp 2, and finishes with the gain ramp, the sub-oscillator and the
 * meter. Gain ramp, sub phase, feedback and copy-count glide carry over from one render to the
 * next, and reset clears them. prepare has to run first, because it sets the sample rate and the
 * glide length.
 */
#include "osc/Oscillator.h"

#include "core/Lanes.h"
#include "core/Numeric.h"
#include "osc/OscParams.h"
#include "osc/PolyBlep.h"

#include "osc/ShaperPill.h"
#include "osc/Unison.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace vtl::osc {

namespace {

// The values are the codes stored in FrameParams::blendMode and the positions in blendModeName, so
// they cannot be renumbered on their own.
enum BlendMode { Off = 0, Fm = 1, FmExp = 2, FmClamp = 3, Pd = 4, Am = 5, Rm = 6, Warp = 7 };

// Non-finite samples to 0 and the mono mix of what remains, then each channel
// times its gain ramp from `from` to `to` over one chunk, `done` samples of
// which have passed; returns the mono peak. One pass; restrict pointers and
// locals so that it vectorises.
float finishChunk(float* __restrict left, float* __restrict right, float* __restrict mono, const float* from,
                  const float* to, int done, int m)
{
    constexpr int chunk = Oscillator::kChunk;
    // Four samples at a time: a lane that is not finite becomes +0 (the
    // scalar fallback) by a mask instead of a branch.
    const auto finite = [](Lanes v) {
        const LaneBits bits = reinterpret_cast<LaneBits>(v);
        // Clearing the sign bit gives the magnitude. Infinity is not below itself and NaN compares
        // false, so both produce an all-zero mask, while a finite lane keeps its bits unchanged.
        const Lanes magnitude = reinterpret_cast<Lanes>(bits & 0x7fffffff);
        const LaneBits keep = magnitude < std::numeric_limits<float>::infinity();
        return reinterpret_cast<Lanes>(bits & keep);
    };
    const float fromL = from[0], fromR = from[1], dl = to[0] - from[0], dr = to[1] - from[1];
    // Sample i uses the ramp position after its own step: the first sample of a ramp gets 1 /
    // chunk, and sample chunk - 1 gets exactly 1. Later samples stay at 1.
    const auto rampAt = [done](int i) { return float(std::min(done + i, chunk - 1) + 1) / float(chunk); };
    // The mono magnitudes are finite and at least +0: their maximum is the
    // same float in any order.
    const auto pass = [&](auto gains) {
        Lanes peak4 = {};
        int i = 0;
        for (; i + 4 <= m; i += 4) {
            const Lanes l = finite(loadLanes(left + i));
            const Lanes r = finite(loadLanes(right + i));
            const Lanes mid = 0.5f * l + 0.5f * r;
            // The mono mix is stored before the gains are applied, so level and pan affect neither
            // it nor the returned peak.
            std::memcpy(mono + i, &mid, sizeof mid);
            peak4 = maxLanes(absLanes(mid), peak4);
            Lanes gl, gr;
            gains(i, gl, gr);
            const Lanes outL = l * gl, outR = r * gr;
            std::memcpy(left + i, &outL, sizeof outL);
            std::memcpy(right + i, &outR, sizeof outR);
        }
        float peak = 0.0f;
        // Handles the up to three samples left over after the groups of four. The gains come as
        // four lanes here too, and lane 0 belongs to sample i.
        for (; i < m; ++i) {
            const float l = finiteOr(left[i], 0.0f);
            const float r = finiteOr(right[i], 0.0f);
            mono[i] = 0.5f * l + 0.5f * r;
            peak = std::max(peak, std::abs(mono[i]));
            Lanes gl, gr;
            gains(i, gl, gr);
            left[i] = l * gl[0];
            right[i] = r * gr[0];
        }
        // The loop above keeps one running maximum per lane; this folds the four into the scalar
        // peak.
        for (int k = 0; k < 4; ++k)
            peak = std::max(peak, peak4[k]);
        return peak;
    };
    // With done = chunk - 1 the first sample already sits at t = 1. The end gain is computed as
    // from + (to - from), the same expression as in the ramp, because rounding can make it differ
    // slightly from the target, and the level should not step when the ramp ends.
    if (done >= chunk - 1) {
        // Every sample is past the ramp's end (t = 1): one gain per channel.
        const float gl = fromL + dl * 1.0f, gr = fromR + dr * 1.0f;
        return pass([gl, gr](int, Lanes& l, Lanes& r) {
            l = Lanes{gl, gl, gl, gl};
            r = Lanes{gr, gr, gr, gr};
        });
    }
    return pass([&](int i, Lanes& l, Lanes& r) {
        const Lanes t = {rampAt(i), rampAt(i + 1), rampAt(i + 2), rampAt(i + 3)};
        l = fromL + dl * t;
        r = fromR + dr * t;
    });
}

// Whether engine kind `type` applies warp 2 itself (engineDesc's lookup,
// kept per kind).
bool warp2Inside(int32_t type)
{
    static const auto inside = [] {
        std::array<bool, kNumEngineTypes> table{};
        for (int kind = 0; kind < kNumEngineTypes; ++kind)
            table[size_t(kind)] = engineDesc(EngineType(kind)).warp2Inside;
        return table;
    }();
    // A kind outside the valid range uses the entry of kind 0 rather than reading past the table.
    return inside[size_t(type >= 0 && type < kNumEngineTypes ? type : 0)];
}

} // namespace

void Oscillator::prepare(double rate)
{
    sampleRate = rate;
    // At least one sample, since glideLayout divides by this length.
    glideLength_ = std::max(1, int(rate * kCountGlideSeconds));
    // The descriptors render reads are built on first use: build them here,
    // off the audio thread.
    for (int kind = 0; kind < kNumEngineTypes; ++kind)
        (void)engineDesc(EngineType(kind));
    (void)warp2Inside(0);
    reset();
}

void Oscillator::reset()
{
    // With no gain set, the next render jumps straight to its target instead of ramping up from
    // zero. It also applies a changed copy count without a glide.
    gainSet = false;
    gainFrom[0] = gainFrom[1] = gainTo[0] = gainTo[1] = 0.0f;
    // A step count of kChunk marks the ramp as finished.
    gainStep = kChunk;
    subPhase = 0.0;
    feedback = 0.0f;
    dcIn[0] = dcIn[1] = dcOut[0] = dcOut[1] = 0.0f;
    meter = 0.0f;
    // A negative position means that no glide is running. The layout, frequency and pan caches are
    // kept, since each is checked against its inputs before it is reused.
    glideDone_ = -1;
}

void Oscillator::layOutCopies(const FrameParams& f, bool glide)
{
    // The key holds the layout settings of the frame plus the seed, so a new note's seed also
    // triggers a new layout. The last field marks the key as filled in.
    const LayoutKey key{f.uniVoices, f.uniStack, f.uniRange, f.uniDetune, f.uniBlend,
                        f.uniWidth,  f.phase,    f.rand,     seed,        true};
    if (key == layoutKey_)
        return;
    const int count = std::clamp(int(f.uniVoices), 1, kMaxUnison);
    // Only a change in the number of copies glides. Changed detune, blend or width at the same
    // count takes effect at once.
    if (glide && layoutKey_.valid && count != copyCount) {
        // From what is heard now: the layout, or where a glide under way has got to.
        const int from = glideDone_ >= 0 ? glideLayout(float(glideDone_)) : copyCount;
        // The old layout must be saved before unisonLayout overwrites copies and copyCount below.
        // If the count goes from 1 to 5 and back to 1 during the glide, the new glide starts from
        // the partly faded copies, so their gains do not jump.
        std::copy_n(glideDone_ >= 0 ? glideCopies_ : copies, from, glideFrom_);
        glideFromCount_ = from;
        glideDone_ = 0;
    }
    copyCount = unisonLayout(f, seed, copies);
    layoutKey_ = key;
}

int Oscillator::glideLayout(float done) noexcept
{
    // Fades between the saved layout and the current one at a position given in samples. Shared
    // copies move from old to new gain, added copies rise from 0 and removed ones fall to 0. Going
    // from 2 to 4 copies, halfway through, the first two are midway between their gains and the
    // other two at half their target.
    const float t = std::clamp(done / float(glideLength_), 0.0f, 1.0f);
    const int count = std::max(glideFromCount_, int(copyCount));
    for (int i = 0; i < count; ++i) {
        const bool was = i < glideFromCount_, is = i < copyCount;
        UnisonCopy& c = glideCopies_[i];
        // Apart from the gains, a surviving copy takes its new values at once. A removed copy
        // keeps its old ones until it has faded out.
        c = is ? copies[i] : glideFrom_[i];
        const float fromL = was ? glideFrom_[i].gainL : 0.0f, fromR = was ? glideFrom_[i].gainR : 0.0f;
        const float toL = is ? copies[i].gainL : 0.0f, toR = is ? copies[i].gainR : 0.0f;
        c.gainL = fromL + (toL - fromL) * t;
        c.gainR = fromR + (toR - fromR) * t;
    }
    // The larger of the two counts, so copies that are fading out are still rendered.
    return count;
}

void Oscillator::renderCopies(Engine* engine, const RenderArgs& args, float* left, float* right, int m)
{
    if (glideDone_ < 0) {
        engine->render(args, left, right, m);
        return;
    }
    // Pieces of a few samples, each at the gains of its middle.
    constexpr int kPiece = 8;
    // When the glide ends inside the block, the remainder is rendered as one piece. With 20
    // samples to render and 12 left of the glide, the pieces are 8, 8 and 4 samples long, the last
    // with the plain layout.
    for (int at = 0; at < m;) {
        const int n = glideDone_ >= 0 ? std::min(kPiece, m - at) : m - at;
        RenderArgs piece = args;
        // Each piece has to read the modulation that belongs to its own samples, so the pointers
        // move along with the output. A null pointer stays null, as it means no modulation.
        piece.fmRatio = args.fmRatio ? args.fmRatio + at : nullptr;
        piece.pmOffset = args.pmOffset ? args.pmOffset + at : nullptr;
        piece.warpOffset = args.warpOffset ? args.warpOffset + at : nullptr;
        if (glideDone_ >= 0) {
            piece.copyCount = glideLayout(float(glideDone_) + 0.5f * float(n));
            piece.copies = glideCopies_;
            // Reaching the glide length switches back to -1, after which the caller's own copies
            // and copyCount are used.
            glideDone_ = glideDone_ + n < glideLength_ ? glideDone_ + n : -1;
        }
        engine->render(piece, left + at, right + at, n);
        at += n;
    }
}

RenderArgs Oscillator::makeArgs(const FrameParams& f, const HostTime* hostTime, const EngineContent* content) const
{
    // The result borrows the knobs and modes of the frame and the copies of this object, so it is
    // valid only while they last. It must be built after layOutCopies, because copyCount is taken
    // by value. render adds the modulation pointers itself.
    RenderArgs a;
    a.sampleRate = sampleRate;
    a.frequency = frequencyOf(f);
    a.knobs = f.knobs;
    a.modes = f.modes;
    a.warp2Mode = f.warp2Mode;
    a.warp2 = f.warp2;
    a.lowCut = lowCutHarmonic(f.low);
    a.highCut = highCutHarmonic(f.high);
    a.copies = copies;
    a.copyCount = copyCount;
    a.velocity = f.velocity;
    a.expression = f.pressure;
    a.gate = f.gate;
    a.hostTime = hostTime;
    a.content = content;
    a.quality = f.quality;
    a.work = work;
    a.builds = builds;
    return a;
}

float Oscillator::frequencyOf(const FrameParams& f) const
{
    // The power is recomputed only when pitch or tuning changes. Comparing bit patterns lets even
    // a NaN input match its cached entry. Pitch 81 with tuning 440 gives 440 * 2^(12 / 12) = 880
    // Hz.
    const uint32_t key[2] = {std::bit_cast<uint32_t>(f.pitch), std::bit_cast<uint32_t>(f.tuning)};
    if (!freqSet_ || key[0] != freqKey_[0] || key[1] != freqKey_[1]) {
        freqValue_ = f.tuning * std::exp2((f.pitch - 69.0f) / 12.0f);
        freqKey_[0] = key[0];
        freqKey_[1] = key[1];
        freqSet_ = true;
    }
    return freqValue_;
}

void Oscillator::noteOn(Engine* engine, const FrameParams& f, uint32_t noteSeed, bool legato, const HostTime* hostTime,
                        const EngineContent* content)
{
    // The seed is part of the layout key, so it has to be set before the copies are laid out.
    seed = noteSeed;
    layOutCopies(f, false);
    // A new note starts with its full copy count; a glide left over from the previous note is
    // dropped.
    glideDone_ = -1;
    // A legato note keeps the sub phase, the feedback sample and the gain ramp, so the sound
    // continues without a break.
    if (!legato) {
        subPhase = 0.0;
        feedback = 0.0f;
        gainSet = false;
    }
    if (engine == nullptr)
        return;
    NoteStart start;
    start.note = f.pitch;
    start.velocity = f.velocity;
    // Degrees become a fraction of a cycle: 90 gives 0.25.
    start.phase = f.phase / 360.0f;
    start.phaseRand = f.rand;
    start.seed = seed;
    start.copyCount = copyCount;
    start.legato = legato;
    engine->noteOn(start, makeArgs(f, hostTime, content));
}

void Oscillator::noteOff(Engine* engine)
{
    if (engine != nullptr)
        engine->noteOff();
}

void Oscillator::render(Engine* engine, const FrameParams& f, const BlendInputs& blend, const HostTime* hostTime,
                        const EngineContent* content, float* left, float* right, float* sub, float* mono, int n)
{
    // At most kChunk samples are produced per call and the rest of the buffers is left untouched,
    // so a caller with a longer block has to split it.
    const int m = std::min(n, kChunk);
    if (m <= 0)
        return;
    // Without an engine the outputs are silenced, while phases, ramp and meter stay where they
    // are.
    if (engine == nullptr) {
        std::fill_n(left, m, 0.0f);
        std::fill_n(right, m, 0.0f);
        std::fill_n(sub, m, 0.0f);
        std::fill_n(mono, m, 0.0f);
        return;
    }

    // Since the note started, a new count glides in.
    layOutCopies(f, gainSet);
    RenderArgs args = makeArgs(f, hostTime, content);
    // Stored for renderSub, which derives its own pitch from it.
    frequency = args.frequency;

    // The blend slots, none to visit when all are off.
    const int slots = std::any_of(f.blendMode, f.blendMode + 4, [](int32_t mode) { return mode != Off; }) ? 4 : 0;

    // Only the buffers a slot writes or the engine reads are cleared.
    bool needFm = false, needPm = false, needWarp = false;
    // These skip conditions have to match those of the loops below; otherwise a slot would add to
    // a buffer that still holds the previous chunk.
    for (int s = 0; s < slots; ++s) {
        const int mode = f.blendMode[s];
        // Written as a negated comparison so that a NaN amount also counts as off.
        if (mode == Off || !(std::clamp(f.blendAmount[s], 0.0f, 1.0f) > 0.0f))
            continue;
        // Self phase distortion takes its input from the feedback sample, so it does not need a
        // source buffer.
        if (mode == Pd && f.blendSource[s] == kBlendSelf) {
            needPm = true;
            continue;
        }
        // The array is indexed by slot, not by source code. A null entry switches the slot off.
        if (blend.source[s] == nullptr)
            continue;
        needFm = needFm || mode == Fm || mode == FmClamp || mode == FmExp;
        needPm = needPm || mode == Pd;
        needWarp = needWarp || mode == Warp;
    }
    // The neutral value of a frequency ratio is 1, while phase and warp offsets start from 0.
    if (needFm)
        std::fill_n(fmBuf, m, 1.0f);
    if (needPm)
        std::fill_n(pmBuf, m, 0.0f);
    if (needWarp)
        std::fill_n(warpBuf, m, 0.0f);

    // Linear FM, phase and warp offsets first; the exponential factors then
    // multiply the (possibly clamped) linear sum.
    bool freqMod = false, clampFm = false, phaseMod = false, warpMod = false;
    float self = 0.0f;
    for (int s = 0; s < slots; ++s) {
        const float a = std::clamp(f.blendAmount[s], 0.0f, 1.0f);
        const int mode = f.blendMode[s];
        if (mode == Off || !(a > 0.0f))
            continue;
        if (mode == Pd && f.blendSource[s] == kBlendSelf) {
            self += a;
            continue;
        }
        const float* x = blend.source[s];
        if (x == nullptr)
            continue;
        switch (mode) {
        case Fm:
        case FmClamp:
            // Amount 0.5 with a source sample of 0.25 adds 4 * 0.5 * 0.25 = 0.5, so the ratio
            // becomes 1.5.
            for (int i = 0; i < m; ++i)
                fmBuf[i] += 4.0f * a * x[i];
            freqMod = true;
            clampFm = clampFm || mode == FmClamp;
            break;
        case Pd:
            for (int i = 0; i < m; ++i)
                pmBuf[i] += 0.5f * a * x[i];
            phaseMod = true;
            break;
        case Warp:
            for (int i = 0; i < m; ++i)
                warpBuf[i] += a * x[i];
            warpMod = true;
            break;
        default: break;
        }
    }
    // A single FM Clamp slot floors the whole linear sum at 0, including what plain FM slots
    // added. Without one, the ratio may go negative.
    if (clampFm)
        for (int i = 0; i < m; ++i)
            fmBuf[i] = std::max(fmBuf[i], 0.0f);
    for (int s = 0; s < slots; ++s) {
        const float a = std::clamp(f.blendAmount[s], 0.0f, 1.0f);
        const float* x = blend.source[s];
        if (f.blendMode[s] != FmExp || !(a > 0.0f) || x == nullptr)
            continue;
        freqMod = true;
        for (int i = 0; i < m; ++i) {
            // The exponent counts octaves: amount 1 and a sample of 0.25 give 1, which doubles the
            // ratio. It is limited to 10 either way, and 1/1024 is 2^-10.
            const float e = 4.0f * a * x[i];
            fmBuf[i] *= e < -10.0f ? 1.0f / 1024.0f : std::exp2(std::min(e, 10.0f));
        }
    }
    if (freqMod)
        for (int i = 0; i < m; ++i)
            fmBuf[i] = std::clamp(fmBuf[i], -64.0f, 64.0f);

    args.fmRatio = freqMod ? fmBuf : nullptr;
    args.pmOffset = (phaseMod || self > 0.0f) ? pmBuf : nullptr;
    args.warpOffset = warpMod ? warpBuf : nullptr;

    if (self > 0.0f) {
        // Self phase distortion: one engine call per sample, fed by the
        // previous output. The fed-back sample is the sanitised one, so a
        // non-finite engine sample cannot latch into the feedback.
        for (int i = 0; i < m; ++i) {
            // Feedback is limited to 2 in magnitude, so this term never exceeds the summed self
            // amounts. The value survives between calls, so the first sample continues from the
            // last one of the previous chunk.
            pmBuf[i] += 0.5f * self * feedback;
            RenderArgs one = args;
            one.fmRatio = args.fmRatio ? args.fmRatio + i : nullptr;
            one.pmOffset = args.pmOffset + i;
            one.warpOffset = args.warpOffset ? args.warpOffset + i : nullptr;
            renderCopies(engine, one, left + i, right + i, 1);
            // The sample is taken before amplitude modulation, the oscillator's warp 2 stage and
            // the gain, so none of these enter the loop.
            const float out = 0.5f * finiteOr(left[i], 0.0f) + 0.5f * finiteOr(right[i], 0.0f);
            feedback = std::clamp(out, -2.0f, 2.0f);
        }
    } else {
        renderCopies(engine, args, left, right, m);
    }

    for (int s = 0; s < slots; ++s) {
        const float a = std::clamp(f.blendAmount[s], 0.0f, 1.0f);
        const int mode = f.blendMode[s];
        const float* x = blend.source[s];
        if ((mode != Am && mode != Rm) || !(a > 0.0f) || x == nullptr)
            continue;
        for (int i = 0; i < m; ++i) {
            // AM first maps the source from -1..1 to 0..1, whereas RM uses it with its sign. For a
            // source of -1, amount 1 gives gain 0 for AM and -1 for RM; amount 0.5 gives 0.5 and
            // 0.
            const float g = mode == Am ? a * (0.5f * x[i] + 0.5f) + 1.0f - a : a * x[i] + 1.0f - a;
            left[i] *= g;
            right[i] *= g;
        }
    }

    // Engines that apply warp 2 themselves are skipped, or the shaping would happen twice.
    if (!warp2Inside(f.engine))
        applyWarp2(f.warp2Mode, f.warp2, sampleRate, dcIn, dcOut, left, right, m);

    // The ramp must be updated before finishChunk reads it and advanced only afterwards. Short
    // calls each cover part of one ramp, which spans kChunk samples in total.
    updateGain(f);
    const float peak = finishChunk(left, right, mono, gainFrom, gainTo, gainStep, m);
    gainStep = std::min(gainStep + m, kChunk);

    renderSub(f, sub, m);

    // The meter covers half the distance to a higher peak and a fiftieth of the distance to a
    // lower one: from 0 with peaks of 1 it reads 0.5, then 0.75. The step is per call, so its
    // speed depends on the chunk length.
    meter += (std::min(peak, 1.0f) - meter) * (peak > meter ? 0.5f : 0.02f);
}

void Oscillator::renderSub(const FrameParams& f, float* out, int m)
{
    const float level = std::clamp(f.sub, 0.0f, 1.0f);
    if (!(level > 0.0f)) {
        std::fill_n(out, m, 0.0f);
        return;
    }
    const int oct = std::clamp(int(f.subOct), 1, 3);
    // Each octave halves the frequency: 440 Hz one octave down at 48000 Hz advances 220 / 48000,
    // about 0.0046 cycles per sample. The cap of 0.45 stays below half the sample rate and means
    // that one subtraction is enough to wrap the phase.
    double step = std::min(double(frequency) / double(1 << oct) / sampleRate, 0.45);
    if (!(step > 0.0)) // silent or non-finite frequency: hold the phase
        step = 0.0;
    const float d = float(step);
    const float drive = std::clamp(f.subDrive, 0.0f, 1.0f);
    const float g = 1.0f + 8.0f * drive;
    // Dividing by tanh(g) brings an input of 1 back to exactly full scale, so drive changes the
    // shape and not the peak of a full-scale wave.
    const float norm = drive > 0.0f ? 1.0f / std::tanh(g) : 1.0f;
    double phase = subPhase;
    for (int i = 0; i < m; ++i) {
        const float p = float(phase);
        float v;
        switch (f.subShape) {
        case 1: v = 4.0f * std::abs(p - 0.5f) - 1.0f; break;
        // The square jumps up at phase 0 and down at 0.5, and each edge gets its own correction.
        // Shifting the phase by half a cycle puts the falling edge at 0, where polyBlep expects
        // it. The triangle has no jump and needs none.
        case 2: v = (p < 0.5f ? 1.0f : -1.0f) + polyBlep(p, d) - polyBlep(std::fmod(p + 0.5f, 1.0f), d); break;
        case 3: v = 2.0f * p - 1.0f - polyBlep(p, d); break;
        default: v = std::sin(2.0f * std::numbers::pi_v<float> * p); break;
        }
        if (drive > 0.0f)
            v = std::tanh(g * v) * norm;
        out[i] = level * v;
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    subPhase = phase;
}

void Oscillator::updateGain(const FrameParams& f)
{
    const uint32_t key[2] = {std::bit_cast<uint32_t>(f.level), std::bit_cast<uint32_t>(f.pan)};
    if (!panSet_ || key[0] != panKey_[0] || key[1] != panKey_[1]) {
        const float l = std::max(f.level, 0.0f);
        // Pan maps to an angle from 0 to a quarter turn, and sqrt(2) makes the centre neutral:
        // both channels get the level itself. Hard left gives about 1.414 times the level on the
        // left and 0 on the right.
        const float angle = f.pan < -1.0f ? 0.0f : (std::min(f.pan, 1.0f) + 1.0f) * std::numbers::pi_v<float> / 4.0f;
        panTarget_[0] = l * std::numbers::sqrt2_v<float> * std::cos(angle);
        panTarget_[1] = l * std::numbers::sqrt2_v<float> * std::sin(angle);
        panKey_[0] = key[0];
        panKey_[1] = key[1];
        panSet_ = true;
    }
    const float* target = panTarget_;
    if (!gainSet) {
        for (int c = 0; c < 2; ++c)
            gainFrom[c] = gainTo[c] = target[c];
        gainStep = kChunk;
        gainSet = true;
    } else if (target[0] != gainTo[0] || target[1] != gainTo[1]) {
        // A target that changes during a ramp restarts from the gain reached so far: halfway from
        // 0 to 1 the new start is 0.5. gainFrom has to be moved before gainTo is replaced.
        const float done = float(std::min(gainStep, kChunk)) / float(kChunk);
        for (int c = 0; c < 2; ++c) {
            gainFrom[c] += (gainTo[c] - gainFrom[c]) * done;
            gainTo[c] = target[c];
        }
        gainStep = 0;
    }
}

void applyWarp2(int mode, float amount, double sampleRate, float dcIn[2], float dcOut[2], float* left, float* right,
                int n)
{
    // Mode 0 or no amount leaves both the samples and the filter state untouched.
    if (mode < 1 || !(amount > 0.0f))
        return;
    // Modes above 5 use shaper 5.
    const int w = std::min(mode, 5);
    // Feedback coefficient of a one-pole high-pass near 10 Hz that removes the offset added by the
    // shaper; at 48000 Hz it is about 0.9987. The caller keeps dcIn and dcOut between calls, one
    // pair per channel, so the filter runs on across chunk borders.
    const float c = float(1.0 - 20.0 * std::numbers::pi / sampleRate);
    float* channel[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        float* x = channel[ch];
        for (int i = 0; i < n; ++i) {
            // A non-finite sample must not latch into the blocker's state.
            const float y = finiteOr(shaperPill(w, x[i], amount), 0.0f);
            const float out = y - dcIn[ch] + c * dcOut[ch];
            dcIn[ch] = y;
            dcOut[ch] = out;
            x[i] = out;
        }
    }
}

} // namespace vtl::osc
