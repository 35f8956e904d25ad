/*
 * Filters a stereo block in place through one FilterUnit, with smoothed knobs, a cutoff boost
 * driven by transients and a dry/wet blend. The run method cuts the block into pieces of at most
 * kGrid samples; at each grid point update turns type, knobs and pills into filterParams, which
 * the unit then reads. A piece first saves its dry input and steps two level followers over it,
 * then filters, then blends. The followers' levels reach the cutoff only at the next update, so
 * the boost trails the input by up to one grid step. FilterDesc supplies the type list and knob
 * ranges that the processing depends on.
 */
#include "fx/FilterFx.h"

#include "core/Lanes.h"
#include "core/Numeric.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/Ramp.h"
#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vtl::fx {

using b::knob;

namespace filterfx {

// Indexes params.knobs, the knob bank and the description's knobs alike, so the order has to agree
// with the entries FilterDesc fills in.
enum Knob { kCutoff, kRes, kDrive, kMix };

// Samples between updates, and the size of the dry buffers. The per-update coefficients in
// prepareFx are derived from it, so their time constants survive a change here.
constexpr int kGrid = 32;
constexpr float kPunchOctaves = 3.0f;
constexpr float kWideSpread = 0.35f;

class FilterFx final : public FxBase {
public:
    FilterFx() : desc(&FilterDesc()) {}

    Kind kind() const override { return Kind::Filter; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    void update(const Params& params) noexcept;

    const KindDesc* desc;
    filter::FilterUnit unit;
    filter::Params filterParams{};
    b::KnobBank knobs;
    // The ratio of these two levels is what Punch measures: an onset lifts the fast one within
    // about half a millisecond while the slow one needs about 25 ms.
    float fastEnv = 0.0f, fastAttack = 0.0f, fastRelease = 0.0f;
    float slowEnv = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    float mixNow = 1.0f, mixTarget = 1.0f, mixCoef = 0.0f;
    float punchDecay = 0.0f; // per update
    // Carries the grid across run calls: a 20-sample block leaves 12 here, and the next block
    // spends those before update runs again.
    int samplesToUpdate = 0;
    bool mixReady = false;
    bool valuesValid = false;            // valuesKey holds the bits the filter's values came from
    std::array<uint32_t, 4> valuesKey{}; // cutoff, res and drive knobs, punch
    float punchOctaves = 0.0f;
    std::array<float, kGrid> dryLeft{};
    std::array<float, kGrid> dryRight{};
};

void FilterFx::prepareFx()
{
    unit.prepare(double(sampleRate), 64);
    // Coefficients with kGrid in the exponent are applied once per update, the others once per
    // sample. At 48 kHz the knob glide is exp(-32 / 960), about 0.967 per update, which is a 20 ms
    // time constant.
    knobs.coef = std::exp(-float(kGrid) / (0.02f * sampleRate));
    knobs.primed = false;
    mixCoef = std::exp(-1.0f / (0.02f * sampleRate));
    fastAttack = std::exp(-1.0f / (0.0005f * sampleRate));
    fastRelease = std::exp(-1.0f / (0.015f * sampleRate));
    slowAttack = std::exp(-1.0f / (0.025f * sampleRate));
    slowRelease = std::exp(-1.0f / (0.2f * sampleRate));
    punchDecay = std::exp(-float(kGrid) / (0.025f * sampleRate));
}

void FilterFx::resetFx()
{
    unit.reset();
    fastEnv = slowEnv = 0.0f;
    // Zero makes the next run call update before it filters anything.
    samplesToUpdate = 0;
    punchOctaves = 0.0f;
    knobs.primed = false;
    // The next run jumps straight to the mix target instead of gliding there from a stale value.
    mixReady = false;
    valuesValid = false;
}

void FilterFx::update(const Params& params) noexcept
{
    for (int i = 0; i < kNumKnobs; ++i) {
        float& c = knobs.current[size_t(i)];
        c = knobs.target[size_t(i)] + (c - knobs.target[size_t(i)]) * knobs.coef;
    }

    const int lastType = int(desc->types.size()) - 1;
    // The description leaves out unit type 0, so list index 3 is unit type 4. A negative index
    // gives the first listed type, one past the end the last.
    filterParams.type = params.type < 0 ? 1 : std::min(int(params.type), lastType) + 1;

    if (params.pill2) {
        // The fast-to-slow ratio in decibels, scaled so that 9 dB earns the full boost. A fast
        // level twice the slow one is 6.02 dB, so r is 0.67 and the boost about 2 octaves: a 1 kHz
        // cutoff moves to about 4 kHz. The 1e-6 terms keep the division and logarithm finite in
        // silence.
        const float r = 20.0f * std::log10((fastEnv + 1e-6f) / (slowEnv + 1e-6f)) / 9.0f;
        const float boost = r < 0.0f ? 0.0f : kPunchOctaves * std::min(r, 1.0f);
        // A larger boost takes over at once; otherwise the held one decays with a 25 ms time
        // constant, so the cutoff glides back between hits.
        punchOctaves = std::max(boost, punchOctaves * punchDecay);
    } else {
        punchOctaves = 0.0f;
    }

    // The values below are a function of these: kept while they hold still, bit for bit.
    const std::array<uint32_t, 4> key = {
        std::bit_cast<uint32_t>(knobs.current[kCutoff]), std::bit_cast<uint32_t>(knobs.current[kRes]),
        std::bit_cast<uint32_t>(knobs.current[kDrive]), std::bit_cast<uint32_t>(punchOctaves)};
    if (!valuesValid || key != valuesKey) {
        const auto plain = [&](int k) { return desc->knobs[size_t(k)].toPlain(knobs.current[size_t(k)]); };
        float cutoff = std::clamp(plain(kCutoff) * std::exp2(punchOctaves), 20.0f, 20000.0f);
        // At low sample rates this limit is the tighter one: at 32 kHz it is 15680 Hz.
        cutoff = std::min(cutoff, 0.49f * sampleRate);
        filterParams.cutoffHz = cutoff;
        filterParams.noteHz = cutoff;
        filterParams.res = plain(kRes) / 100.0f;
        filterParams.drive = plain(kDrive) / 100.0f;
        valuesKey = key;
        valuesValid = true;
    }
    filterParams.spread = params.pill1 ? kWideSpread : 0.0f;
    // The unit's own mix stays at full because run does the blend, gliding it sample by sample.
    filterParams.mix = 1.0f;
    filterParams.poles = 4;
    filterParams.driveType = 0;
    samplesToUpdate = kGrid;
}

void FilterFx::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    knobs.setTarget(params.knobs, *desc);
    const KnobDesc& mixKnob = desc->knobs[kMix];
    // Without knob values the mix is fully filtered.
    const float mixNorm = params.knobs != nullptr ? clampSafe(params.knobs[kMix], 0.0f, 1.0f) : 1.0f;
    mixTarget = params.knobs != nullptr ? mixKnob.toPlain(mixNorm) / 100.0f : 1.0f;
    if (!mixReady) {
        mixNow = mixTarget;
        mixReady = true;
    }

    int done = 0;
    while (done < n) {
        if (samplesToUpdate <= 0)
            update(params);
        // The piece ends at the block's end or the next update, whichever comes first, and never
        // outgrows the dry buffers.
        const int d = std::min({n - done, samplesToUpdate, kGrid});
        float* l = left + done;
        float* r = right + done;
        // At its target (finite, not negative) the glide step gives mixNow
        // back bit for bit: mixNow - mixTarget is +0. Held at 1 or above, the
        // output is the filter's alone and the dry copy goes unread.
        const bool mixSteady = std::bit_cast<uint32_t>(mixNow) == std::bit_cast<uint32_t>(mixTarget)
            && std::isfinite(mixNow) && !std::signbit(mixNow) && std::isfinite(mixCoef) && mixCoef >= 0.0f;
        const bool wetOnly = mixSteady && mixNow >= 1.0f;
        if (!wetOnly) {
            // The unit overwrites l and r, so the dry copy and the followers both have to come
            // before it.
            std::copy_n(l, d, dryLeft.begin());
            std::copy_n(r, d, dryRight.begin());
        }
        // The fast and slow followers in lanes 0 and 1: each steps to
        // x + (env - x) (env < x ? attack : release), below 1e-20 as 0.
        // The flush is left off the chain from sample to sample: it changes
        // nothing unless a value falls below 1e-20, and then the smallest
        // magnitude shows it and the chunk runs again with the flush.
        const Lanes start = {fastEnv, slowEnv, 0.0f, 0.0f};
        const Lanes attack = {fastAttack, slowAttack, 0.0f, 0.0f};
        const Lanes release = {fastRelease, slowRelease, 0.0f, 0.0f};
        // Steps both followers over the chunk; without the flush, whether a
        // value fell below 1e-20.
        const auto follow = [&](bool flushed, bool& fellLow) {
            // Both passes start from the same saved levels, so the second is a replay, not a
            // continuation.
            Lanes env = start;
            Lanes low = Lanes{} + 1.0f;
            for (int i = 0; i < d; ++i) {
                const Lanes x = Lanes{} + (std::abs(l[i]) + std::abs(r[i])) / 2.0f;
                env = x + (env - x) * pick(env < x, attack, release);
                if (flushed)
                    env = flushBelow(env, 1e-20f);
                else
                    low = minLanes(low, absLanes(env));
            }
            // Lanes 2 and 3 have zero coefficients and simply equal x. Unmasked, one silent sample
            // would force the second pass.
            fellLow = anyLane((low < 1e-20f) & LaneBits{-1, -1, 0, 0});
            return env;
        };
        bool fellLow = false;
        Lanes env = follow(false, fellLow);
        if (fellLow)
            env = follow(true, fellLow);
        fastEnv = env[0];
        slowEnv = env[1];
        unit.process(filterParams, l, r, d);
        for (int i = 0; i < d && !wetOnly; ++i) {
            if (!mixSteady)
                mixNow = mixTarget + (mixNow - mixTarget) * mixCoef;
            if (mixNow < 1.0f) {
                l[i] = dryLeft[size_t(i)] + (l[i] - dryLeft[size_t(i)]) * mixNow;
                r[i] = dryRight[size_t(i)] + (r[i] - dryRight[size_t(i)]) * mixNow;
            }
        }
        samplesToUpdate -= d;
        done += d;
    }
}

// The first ladder low-pass 24 among the types; 0 without one.
int ladderLowPass(const std::vector<TypeDesc>& types)
{
    // The result indexes the description's list, so it is one below the unit's own type number.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].name.starts_with("Ladder LP") && types[i].name.ends_with("24"))
            return int(i);
    return 0;
}

} // namespace filterfx

const KindDesc& FilterDesc()
{
    // The lambda runs on the first call only; names are copied into strings, a null name becoming
    // an empty one.
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Filter;
        const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        // Starts at 1 to skip the unit's type 0; update adds the one back.
        for (int t = 1; t < filter::numTypes(); ++t) {
            const filter::TypeDef& info = filter::typeInfo(t);
            d.types.push_back(TypeDesc{text(info.name), text(info.family), {}});
        }
        KnobDesc* k = d.knobs.data();
        k[filterfx::kCutoff] = knob(
            "Cutoff", "Where the filter starts to cut, 20 Hz to 20 kHz. On combs and ring types it sets the pitch.",
            "Hz", 20, 20000, 1000, 0.19885139f);
        k[filterfx::kRes] =
            knob("Res", "Resonance: a narrow peak at the cutoff. Near the top it sings.", "%", 0, 100, 0);
        k[filterfx::kDrive] =
            knob("Drive", "Pushes the filter into saturation. 0 = clean, up = growl.", "%", 0, 100, 0);
        k[filterfx::kMix] = knob("Mix", "Dry against filtered.", "%", 0, 100, 100);
        // The first two are what update reads as pill1 and pill2.
        d.pillNames = {"Wide", "Punch", ""};
        d.menuNames = {"", ""};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = nullptr;
        d.card = CardStart{.type = filterfx::ladderLowPass(d.types)};
        d.dice = DiceHints{.placedAs = Kind::Filter};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* FilterVariant(int /*type*/)
{
    return nullptr;
}

std::unique_ptr<Effect> makeFilter()
{
    return std::make_unique<filterfx::FilterFx>();
}

} // namespace vtl::fx
