#include "mod/FilterUnit.h"

#include "core/Decibels.h"
#include "core/Numeric.h"
#include "mod/FilterSlot.h"
#include "platform/ZeroedBlock.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vtl::filter {

namespace {

std::atomic<int32_t> gDelayOverruns{0};

constexpr int kGrid = kGridSamples;    // control-grid spacing in samples
constexpr int kRunMax = 8 * kGrid;     // samples of a run of grid steps that change nothing
constexpr int kCountMask = 0x3FFFFFFF; // sample counter wraps on a multiple of 32

// Family routines by algorithm; "None" passes the signal unchanged.
enum class Family { None, Ladder, Svf, Comb, Formant, Special, Eq, Reverb };

Family familyOfAlgo(int algo)
{
    switch (algo) {
    case 1:
    case 2: return Family::Ladder;
    case 3:
    case 4:
    case 5:
    case 19: return Family::Svf;
    case 6:
    case 7: return Family::Comb;
    case 8: return Family::Formant;
    case 12: return Family::Eq;
    case 13: return Family::Reverb;
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 20: return Family::Special;
    default: return Family::None;
    }
}

// Comb, Karplus, formant and reverb coefficients are refreshed every 32 samples only.
bool updatesEvery32(int algo)
{
    return algo == 6 || algo == 7 || algo == 8 || algo == 13;
}

double sanitizeRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0.0)
        return 48000.0;
    return std::clamp(rate, 1000.0, 1536000.0);
}

bool sameCtx(const Ctx& a, const Ctx& b)
{
    return a.rate == b.rate && a.freqHz[0] == b.freqHz[0] && a.freqHz[1] == b.freqHz[1] && a.res == b.res
        && a.drive == b.drive && a.poles == b.poles && a.noteHz == b.noteHz;
}

void familyInit(Slot& slot)
{
    switch (familyOfAlgo(slot.def->algo)) {
    case Family::Ladder: ladderInit(slot); break;
    case Family::Svf: svfInit(slot); break;
    case Family::Comb: combInit(slot); break;
    case Family::Special: specialInit(slot); break;
    case Family::Reverb: reverbInit(slot); break;
    case Family::Formant:
    case Family::Eq:
    case Family::None: break;
    }
}

void familyUpdate(Slot& slot, const Ctx& ctx)
{
    const TypeDef& def = *slot.def;
    const bool french = def.algo == 1 && def.variant == 6; // its follower moves the cutoff
    if (slot.ctxValid && !french && sameCtx(ctx, slot.ctxCache))
        return;
    slot.ctxCache = ctx;
    slot.ctxValid = true;
    switch (familyOfAlgo(def.algo)) {
    case Family::Ladder: ladderUpdate(slot, ctx); break;
    case Family::Svf: svfUpdate(slot, ctx); break;
    case Family::Comb: combUpdate(slot, ctx); break;
    case Family::Formant: formantUpdate(slot, ctx); break;
    case Family::Special: specialUpdate(slot, ctx); break;
    case Family::Eq: eqUpdate(slot, ctx); break;
    case Family::Reverb: reverbUpdate(slot, ctx); break;
    case Family::None: break;
    }
}

void familyRun(Slot& slot, float* left, float* right, int count)
{
    switch (familyOfAlgo(slot.def->algo)) {
    case Family::Ladder: ladderRun(slot, left, right, count); break;
    case Family::Svf: svfRun(slot, left, right, count); break;
    case Family::Comb: combRun(slot, left, right, count); break;
    case Family::Formant: formantRun(slot, left, right, count); break;
    case Family::Special: specialRun(slot, left, right, count); break;
    case Family::Eq: eqRun(slot, left, right, count); break;
    case Family::Reverb: reverbRun(slot, left, right, count); break;
    case Family::None: break;
    }
}

// Saturation x + (tanh(g x) - x) wet over both channels.
void saturate(float (*buf)[kRunMax], int m, float amount, float maxDb)
{
    const float g = dbToGainPow(maxDb * amount);
    const float wet = std::min(10.0f * amount, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < m; ++i) {
            const float x = buf[c][i];
            buf[c][i] = x + (tanhApprox(g * x) - x) * wet;
        }
}

void postDrive(Slot& slot, float (*buf)[kRunMax], int m, float a, int shape)
{
    const float wet = std::min(10.0f * a, 1.0f);
    if (shape == int(PostDrive::Crush)) {
        const float steps = std::exp2(15.0f - 13.0f * a);
        const float hold = 1.0f + 31.0f * a * a;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i) {
                const float x = buf[c][i];
                slot.st.crushCount[c] += 1.0f;
                if (slot.st.crushCount[c] >= hold) {
                    slot.st.crushCount[c] -= hold;
                    slot.st.crushHeld[c] = std::round(steps * x) / steps;
                }
                buf[c][i] = x + (slot.st.crushHeld[c] - x) * wet;
            }
        return;
    }
    if (shape < 0 || shape > 5)
        return;
    const float g = dbToGainPow(24.0f * a);
    const float tubeBias = a / 4.0f;
    const float tubeRef = tanhApprox(tubeBias);
    const float fuzzRef = 1.0f - std::exp(-0.2f * a);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < m; ++i) {
            const float x = buf[c][i];
            const float v = g * x;
            float s;
            switch (PostDrive(shape)) {
            case PostDrive::Tube: s = (tanhApprox(0.7f * v + tubeBias) - tubeRef) / 0.7f; break;
            case PostDrive::Diode: s = v > 0.0f ? 1.2f * tanhApprox(1.6f * v) : -0.6f * tanhApprox(-2.5f * v); break;
            case PostDrive::Fold: s = std::sin(v * std::numbers::pi_v<float> / 2.0f); break;
            case PostDrive::Hard: s = std::clamp(v, -1.0f, 1.0f); break;
            default: {
                const float u = 2.0f * v + 0.2f * a;
                s = (u > 0.0f ? 1.0f - std::exp(-u) : -0.8f * (1.0f - std::exp(u))) - fuzzRef;
                break;
            }
            }
            buf[c][i] = x + (s - x) * wet;
        }
}

// The unit's output of four blended samples: above 2 in magnitude the soft
// limit toward 4, a non-finite value as +0 with its lane set in bad. Each
// lane gives what the scalar steps give (tanhApprox of lanes is the scalar's
// bit for bit).
Lanes limitLanes(Lanes y, LaneBits& bad)
{
    LaneBits bits = reinterpret_cast<LaneBits>(y);
    const Lanes mag = reinterpret_cast<Lanes>(bits & 0x7fffffff);
    const LaneBits big = mag > 2.0f;
    if (anyLane(big)) {
        // copysign of a limit in 2..4 onto y: its bits with y's sign bit.
        const LaneBits limit = reinterpret_cast<LaneBits>(2.0f + 2.0f * tanhApprox((mag - 2.0f) * 0.5f));
        bits = (big & (limit | (bits & int32_t(0x80000000)))) | (~big & bits);
    }
    const LaneBits nonFinite = (bits & 0x7f800000) == 0x7f800000;
    bad |= nonFinite;
    return reinterpret_cast<Lanes>(bits & ~nonFinite);
}

// The dry/wet blend of four samples, limited.
Lanes finishLanes(Lanes wet, Lanes dry, Lanes mix, LaneBits& bad)
{
    return limitLanes(pick(mix >= 1.0f, wet, dry + (wet - dry) * mix), bad);
}

} // namespace

struct FilterUnit::Impl {
    struct Smoothed {
        float value = 0.0f;
        float target = 0.0f;
        float coef = 0.0f;
        void step() { value = target + (value - target) * coef; }
        // Whether step leaves value as it is, bit for bit: value is target, a
        // finite number that is not negative, so value - target is +0 and the
        // sum target + 0 coef is target again.
        bool steady() const
        {
            return std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(target) && std::isfinite(value)
                && !std::signbit(value) && std::isfinite(coef) && coef >= 0.0f;
        }
    };

    double rate = 48000.0;
    platform::ZeroedBlock pools; // the slots' delay pools, one after another
    Slot slots[2];
    int current = 0;
    bool crossfading = false;
    int xfadePos = 0;
    int xfadeLen = 480;
    bool needsInit = true;
    int sampleCount = 0;
    int type = 0;
    int oversample = 1;
    Smoothed cutoff, res, drive, spread, post; // stepped per grid point; cutoff as log2 Hz
    Smoothed mix;                              // stepped per sample
    int poles = 4;
    float noteHz = 261.63f;
    int driveType = 0;
    float level = 0.0f;
    float levelDecay = 0.99f;
    Ctx ctx[2];                  // the unit's rate, twice the rate
    uint32_t cornersKey[2] = {}; // cutoff and spread bits of ctx's corners
    bool cornersValid = false;
    float dry[2][kRunMax] = {};
    float sound[2][kRunMax] = {};
    float fade[2][kRunMax] = {};
    const HbCoefs* hb = nullptr;

    bool decideOversample(const TypeDef& def) const
    {
        if (rate >= 80000.0 || oversample < 1 || def.algo == 0)
            return false;
        return def.alwaysOversample != 0 || (oversample == 2 && def.algo >= 3 && def.algo <= 5);
    }

    void buildContexts()
    {
        Ctx& c = ctx[0];
        c.rate = rate;
        // The corners are a function of cutoff and spread alone: kept while
        // both hold still, bit for bit.
        const uint32_t key[2] = {std::bit_cast<uint32_t>(cutoff.value), std::bit_cast<uint32_t>(spread.value)};
        if (!cornersValid || key[0] != cornersKey[0] || key[1] != cornersKey[1]) {
            const float f = std::exp2(cutoff.value);
            const float sp = spread.value;
            c.freqHz[0] = std::clamp(f * std::exp2(-sp), 20.0f, 20000.0f);
            c.freqHz[1] = std::clamp(f * std::exp2(sp), 20.0f, 20000.0f);
            c.norm[0] = cutNorm(c.freqHz[0]);
            c.norm[1] = cutNorm(c.freqHz[1]);
            cornersKey[0] = key[0];
            cornersKey[1] = key[1];
            cornersValid = true;
        }
        c.res = std::clamp(res.value, 0.0f, 1.0f);
        c.drive = std::clamp(drive.value, 0.0f, 1.0f);
        c.poles = poles;
        c.noteHz = noteHz;
        ctx[1] = c;
        ctx[1].rate = 2.0 * rate;
    }

    void initSlot(Slot& slot, int t)
    {
        slot.type = t;
        slot.def = &typeDef(t);
        slot.rate = rate;
        slot.oversampled = decideOversample(*slot.def);
        slot.st = SlotState{};
        slot.ctxValid = false;
        familyInit(slot);
        familyUpdate(slot, ctx[slot.oversampled ? 1 : 0]);
    }

    void updateAtGridPoint(Slot& slot)
    {
        const bool due = !updatesEvery32(slot.def->algo) || (sampleCount & 31) < kGrid || !slot.ctxValid;
        if (due)
            familyUpdate(slot, ctx[slot.oversampled ? 1 : 0]);
    }

    void controlPoint()
    {
        Slot& sounding = slots[current];
        if (!crossfading && (type != sounding.type || decideOversample(typeDef(type)) != sounding.oversampled)) {
            current ^= 1;
            buildContexts();
            initSlot(slots[current], type);
            crossfading = true;
            xfadePos = 0;
        }
        cutoff.step();
        res.step();
        drive.step();
        spread.step();
        post.step();
        buildContexts();
        updateAtGridPoint(slots[current]);
        if (crossfading)
            updateAtGridPoint(slots[current ^ 1]);
    }

    // Whether the control points of the next grid steps change nothing: no
    // crossfade starts or runs, every smoothed value holds still and the
    // sounding slot's update would keep its coefficients. Only the ladder
    // families, whose runs flush on the grid, take such a run in one call.
    bool steadyGrid() const
    {
        const Slot& slot = slots[current];
        const TypeDef& def = *slot.def;
        if (crossfading || familyOfAlgo(def.algo) != Family::Ladder || (def.algo == 1 && def.variant == 6))
            return false;
        if (type != slot.type || decideOversample(typeDef(type)) != slot.oversampled)
            return false;
        for (const Smoothed* v : {&cutoff, &res, &drive, &spread, &post})
            if (!v->steady())
                return false;
        return slot.ctxValid && sameCtx(ctx[slot.oversampled ? 1 : 0], slot.ctxCache);
    }

    // m samples, at most kGrid unless the slot is a ladder in a steady run.
    void runSlot(Slot& slot, float (*buf)[kRunMax], int m)
    {
        const TypeDef& def = *slot.def;
        if (familyOfAlgo(def.algo) == Family::None)
            return;
        const float d = drive.value;
        if (def.driveMode == 0 || def.driveMode == 4) {
            const float s = def.driveMode == 4 ? std::min(2.0f * d, 1.0f) : d;
            if (s > 1e-4f)
                saturate(buf, m, s, def.driveMode == 4 ? 30.0f : 24.0f);
        }
        if (slot.oversampled && familyOfAlgo(def.algo) == Family::Ladder) {
            ladderRunOversampled(slot, *hb, buf[0], buf[1], m);
        } else if (slot.oversampled) {
            float hi[2][2 * kRunMax];
            halfbandUpPair(slot.st.up, *hb, {buf[0], buf[1]}, {hi[0], hi[1]}, m);
            familyRun(slot, hi[0], hi[1], 2 * m);
            halfbandDownPair(slot.st.down, *hb, {hi[0], hi[1]}, {buf[0], buf[1]}, m);
        } else {
            familyRun(slot, buf[0], buf[1], m);
        }
        if (def.driveMode == 2 && d > 1e-4f)
            saturate(buf, m, d, 24.0f);
        const float a = post.value;
        if (a > 1e-4f)
            postDrive(slot, buf, m, a, driveType);
    }

    void resetState()
    {
        needsInit = true;
        crossfading = false;
        sampleCount = 0;
        level = 0.0f;
    }
};

FilterUnit::FilterUnit() = default;
FilterUnit::~FilterUnit() = default;
FilterUnit::FilterUnit(FilterUnit&&) noexcept = default;
FilterUnit& FilterUnit::operator=(FilterUnit&&) noexcept = default;

void FilterUnit::prepare(double rate, int /*blockSize*/)
{
    rate = sanitizeRate(rate);
    rate_ = rate;
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    Impl& s = *impl_;
    s.rate = rate;
    const size_t delayLen = size_t(std::ceil(0.16 * rate)) + 256;
    const size_t pools = delayLen * 4;
    if (s.pools.size() != pools)
        (void)s.pools.allocate(pools); // empty when out of memory: the delays carve nothing
    else
        std::fill(s.pools.begin(), s.pools.end(), 0.0f);
    const size_t each = s.pools.size() / 4;
    for (int i = 0; i < 4; ++i)
        s.slots[i / 2].delay[i % 2] = std::span<float>(s.pools.data() + size_t(i) * each, each);

    const double control = rate / kGrid;
    s.cutoff.coef = float(std::exp(-1.0 / (control * 0.012)));
    s.res.coef = float(std::exp(-1.0 / (control * 0.015)));
    s.drive.coef = s.spread.coef = s.post.coef = float(std::exp(-1.0 / (control * 0.020)));
    s.mix.coef = float(std::exp(-1.0 / (rate * 0.020)));
    s.xfadeLen = std::max(32, int(rate * 0.012));
    s.levelDecay = float(std::exp(-8.0 / (rate * 0.01)));
    s.hb = &halfbandCoefs();
    s.resetState();
}

void FilterUnit::reset()
{
    if (impl_)
        impl_->resetState();
}

float FilterUnit::level() const
{
    return impl_ ? impl_->level : 0.0f;
}

void FilterUnit::process(const Params& p, float* left, float* right, int n)
{
    if (n < 1 || !impl_)
        return;
    Impl& s = *impl_;

    s.type = std::clamp(p.type, 0, numTypes() - 1);
    const float cut = std::isnan(p.cutoffHz) ? 20000.0f : p.cutoffHz;
    s.cutoff.target = cut < 20.0f ? std::log2(20.0f) : std::log2(std::min(cut, 20000.0f));
    s.res.target = clampOr(p.res, 0.0f, 1.0f, 0.0f);
    s.drive.target = clampOr(p.drive, 0.0f, 1.0f, 0.0f);
    s.spread.target = clampOr(p.spread, 0.0f, 1.0f, 0.0f);
    s.post.target = clampOr(p.postDrive, 0.0f, 1.0f, 0.0f);
    s.mix.target = clampOr(p.mix, 0.0f, 1.0f, 1.0f);
    s.poles = std::clamp(p.poles, 1, 4);
    s.oversample = std::clamp(p.oversample, 0, 2);
    s.noteHz = std::isfinite(p.noteHz) ? p.noteHz : 261.63f;
    s.driveType = p.driveType;

    if (s.needsInit) {
        s.needsInit = false;
        for (Impl::Smoothed* v : {&s.cutoff, &s.res, &s.drive, &s.spread, &s.post, &s.mix})
            v->value = v->target;
        s.buildContexts();
        s.current = 0;
        s.initSlot(s.slots[0], s.type);
        s.slots[1].type = -1;
        s.slots[1].def = &typeDef(0);
    }

    int done = 0;
    while (done < n) {
        const int phase = s.sampleCount & (kGrid - 1);
        if (phase == 0)
            s.controlPoint();
        int m = std::min(kGrid - phase, n - done);
        // Grid steps whose control points change nothing run as one: the
        // output still goes out per grid step below.
        if (m == kGrid && n - done >= 2 * kGrid && s.steadyGrid())
            m = std::min(n - done, kRunMax) & ~(kGrid - 1);
        float* io[2] = {left + done, right + done};
        // A mix held at 1 or above blends to the wet sound alone: the dry
        // copy is then read only by a crossfade.
        const bool wetOnly = s.mix.steady() && s.mix.value >= 1.0f;
        const bool keepDry = !wetOnly || s.crossfading;

        // Non-finite input would stay in the slot states; it enters as silence.
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < m; ++i)
                s.sound[c][i] = std::isfinite(io[c][i]) ? io[c][i] : 0.0f;
            if (keepDry)
                std::copy_n(s.sound[c], m, s.dry[c]);
        }
        s.runSlot(s.slots[s.current], s.sound, m);

        if (s.crossfading) {
            for (int c = 0; c < 2; ++c)
                std::copy(s.dry[c], s.dry[c] + m, s.fade[c]);
            s.runSlot(s.slots[s.current ^ 1], s.fade, m);
            for (int i = 0; i < m; ++i) {
                const float pos = std::min(float(s.xfadePos + i) / float(s.xfadeLen), 1.0f);
                const float w = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * pos);
                for (int c = 0; c < 2; ++c)
                    s.sound[c][i] = s.fade[c][i] + (s.sound[c][i] - s.fade[c][i]) * w;
            }
            s.xfadePos += m;
            if (s.xfadePos >= s.xfadeLen)
                s.crossfading = false;
        }

        for (int at = 0; at < m; at += kGrid) {
            const int end = std::min(m, at + kGrid);
            float mixes[kGrid];
            const bool mixSteady = s.mix.steady();
            for (int i = at; i < end && !wetOnly; ++i) {
                if (!mixSteady)
                    s.mix.step();
                mixes[i - at] = s.mix.value;
            }
            // Four samples of a channel at a time; the maximum of the finite
            // magnitudes is the same in any order.
            Lanes peaks = {};
            LaneBits bad = {};
            // A whole grid step of the wet sound alone: what the general loop
            // does, without its choices.
            if (wetOnly && end - at == kGrid) {
                for (int c = 0; c < 2; ++c)
                    for (int i = at; i < end; i += 4) {
                        const Lanes y = limitLanes(loadLanes(s.sound[c] + i), bad);
                        __builtin_memcpy(io[c] + i, &y, sizeof y);
                        peaks = maxLanes(peaks, absLanes(y));
                    }
            } else {
                for (int c = 0; c < 2; ++c)
                    for (int i = at; i < end; i += 4) {
                        const int k = std::min(4, end - i);
                        Lanes wet = {}, dry = {}, mix = {};
                        if (k == 4) {
                            wet = loadLanes(s.sound[c] + i);
                            if (!wetOnly) {
                                dry = loadLanes(s.dry[c] + i);
                                mix = loadLanes(mixes + (i - at));
                            }
                        } else {
                            for (int j = 0; j < k; ++j) {
                                wet[j] = s.sound[c][i + j];
                                dry[j] = wetOnly ? 0.0f : s.dry[c][i + j];
                                mix[j] = wetOnly ? 0.0f : mixes[i - at + j];
                            }
                        }
                        const Lanes y = wetOnly ? limitLanes(wet, bad) : finishLanes(wet, dry, mix, bad);
                        if (k == 4)
                            __builtin_memcpy(io[c] + i, &y, sizeof y);
                        else
                            for (int j = 0; j < k; ++j)
                                io[c][i + j] = y[j];
                        peaks = maxLanes(peaks, absLanes(y));
                    }
            }
            const bool nonFinite = anyLane(bad);
            const float peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
            s.level = std::max(peak, s.level * s.levelDecay);
            s.sampleCount = (s.sampleCount + end - at) & kCountMask;
            done += end - at;

            // A blown-up slot would otherwise stay silent until the next reset:
            // restart the sounding type from zero state and drop the fade. The
            // rest of a run starts again from its input on the fresh slot.
            if (nonFinite) {
                s.initSlot(s.slots[s.current], s.slots[s.current].type);
                s.crossfading = false;
                break;
            }
        }
    }
}

// ---- display response ----

namespace {

struct IrCache {
    bool valid = false;
    double rate = 0.0;
    int type = 0;
    float cutoffHz = 0.0f, res = 0.0f, drive = 0.0f, spread = 0.0f;
    int poles = 0;
    float mix = 0.0f, noteHz = 0.0f;
    std::vector<float> ir;

    bool matches(const Params& p, double r) const
    {
        return valid && rate == r && type == p.type && cutoffHz == p.cutoffHz && res == p.res && drive == p.drive
            && spread == p.spread && poles == p.poles && mix == p.mix && noteHz == p.noteHz;
    }
};

thread_local IrCache tIrCache;

const std::vector<float>& impulseResponse(const Params& p, double rate)
{
    IrCache& cache = tIrCache;
    if (cache.matches(p, rate))
        return cache.ir;

    constexpr int block = 512;
    constexpr int blocks = 32;
    constexpr float impulse = 0.001f;
    FilterUnit unit;
    unit.prepare(rate, block);
    Params q = p;
    q.postDrive = 0.0f;
    cache.ir.assign(size_t(block * blocks), 0.0f);
    std::vector<float> left(block), right(block);
    for (int b = 0; b < blocks; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (b == 0)
            left[0] = right[0] = impulse;
        unit.process(q, left.data(), right.data(), block);
        for (int i = 0; i < block; ++i)
            cache.ir[size_t(b * block + i)] = left[size_t(i)] / impulse;
    }
    // Trailing zeros add nothing to a response sum: dropping them leaves every
    // response bit for bit the same and spares the display most of its work.
    while (!cache.ir.empty() && cache.ir.back() == 0.0f)
        cache.ir.pop_back();
    cache.valid = true;
    cache.rate = rate;
    cache.type = p.type;
    cache.cutoffHz = p.cutoffHz;
    cache.res = p.res;
    cache.drive = p.drive;
    cache.spread = p.spread;
    cache.poles = p.poles;
    cache.mix = p.mix;
    cache.noteHz = p.noteHz;
    return cache.ir;
}

// |sum h[i] e^(-j omega i)| with a phasor renormalised every 1024 steps.
float responseAt(const std::vector<float>& h, float hz, double rate)
{
    if (h.empty())
        return 0.0f;
    const double omega = 2.0 * std::numbers::pi * double(hz) / rate;
    const std::complex<double> rot(std::cos(omega), -std::sin(omega));
    std::complex<double> phasor(1.0, 0.0);
    std::complex<double> sum(0.0, 0.0);
    for (size_t i = 0; i < h.size(); ++i) {
        sum += double(h[i]) * phasor;
        phasor *= rot;
        if (i % 1024 == 1023)
            phasor /= std::abs(phasor);
    }
    return float(std::abs(sum));
}

} // namespace

float FilterUnit::magnitudeAt(const Params& p, float hz, double rate)
{
    if (!std::isfinite(hz) || !std::isfinite(rate) || rate <= 0.0)
        return 0.0f;
    const TypeDef& def = typeDef(p.type);
    const float m = clampOr(p.mix, 0.0f, 1.0f, 1.0f);
    const float cutoff = std::isnan(p.cutoffHz) ? 20000.0f : p.cutoffHz; // as process reads it
    const auto blend = [m](float u) { return std::abs(m * u + (1.0f - m)); };

    switch (def.algo) {
    case 0:
    case 11:
    case 14: return 1.0f;
    case 15: {
        const double r = double(cutoff) * 2.205;
        const double edge = r < 40.0 ? 20.0 : std::min(r, rate) / 2.0;
        return blend(hz < edge ? 1.0f : 0.3f);
    }
    case 17:
    case 20: {
        Params q = p;
        q.type = findType("SVF BP");
        q.mix = 1.0f;
        if (def.algo == 20)
            q.cutoffHz = std::clamp(cutoff, 150.0f, 8000.0f);
        return blend(responseAt(impulseResponse(q, rate), hz, rate));
    }
    case 18: {
        const double fc = std::clamp(double(cutoff), 20.0, rate);
        const double x = std::numbers::pi * hz / fc;
        const double w = x < 1e-4 ? 1.0 : std::abs(std::sin(x) / x);
        return blend(float(def.variant == 0 ? w : std::abs(1.0 - w)));
    }
    default: return responseAt(impulseResponse(p, rate), hz, rate);
    }
}

void noteDelayOverrun()
{
    gDelayOverruns.fetch_add(1, std::memory_order_seq_cst);
}

int delayOverruns()
{
    return gDelayOverruns.load(std::memory_order_seq_cst);
}

} // namespace vtl::filter
