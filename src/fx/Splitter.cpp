/*
 * Splits stereo sound into two to four bands, by frequency, mid and side, or left and right, runs
 * each band through its own list of effect slots and sums the bands again. Work goes in
 * sub-blocks: the knobs become targets, the crossovers follow the glided knobs, split fills the
 * band and dry buffers, runBands lets the host process the bands in place, and a last loop applies
 * width, pan, gain and mix. The band buffers carry the sound between these steps, so their order
 * matters. Static tables describe the knobs, whose back row changes its jobs with the type.
 */
#include "fx/Splitter.h"

#include "core/Counts.h"
#include "core/Decibels.h"
#include "core/Numeric.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/FxInstanceData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace vtl::fx {

using b::knob;

namespace splitter {

constexpr int kTypes = 5;
constexpr int kMaxBands = 4;
constexpr int kBackKnobs = 8;
// Also the length of every band and dry buffer, so no sub-block may be longer.
constexpr int kBuffer = 64;
constexpr int kMaxSlots = kNumFxSlots; // slots 0..47
constexpr int kMaxListRead = 48;       // entries read of one band list

// At least 2 for every type, which targets relies on when it divides by the count less one.
constexpr int kBandCount[kTypes] = {2, 3, 4, 2, 2};
constexpr const char* kBandNames[kTypes][kMaxBands] = {
    {"Low", "High", "", ""}, {"Low", "Mid", "High", ""}, {"Sub", "Low", "Mid", "High"},
    {"Mid", "Side", "", ""}, {"Left", "Right", "", ""},
};

enum Role { kNoRole = 0, kGain, kWidth, kPan, kSpacing };

// The job of one back knob in one type. For kSpacing and kNoRole no band is meant, yet backKnob
// still looks up a name with it, so it must be a valid index.
struct Back {
    int role;
    int band;
};

// Read as [type][knob index], where index i is knob 4 + i of the whole set. For type 2, index 4 is
// the spacing, which arrives as knobs[8]. A band without an entry for some role keeps the neutral
// value from targets. The Mid band has no width knob because its two channels are equal, which
// leaves width nothing to scale.
constexpr Back kBack[kTypes][kBackKnobs] = {
    {{kGain, 0}, {kGain, 1}, {kPan, 0}, {kNoRole, 0}, {kNoRole, 0}, {kWidth, 0}, {kWidth, 1}, {kPan, 1}},
    {{kGain, 0}, {kGain, 1}, {kGain, 2}, {kWidth, 1}, {kSpacing, 0}, {kWidth, 0}, {kWidth, 2}, {kPan, 2}},
    {{kGain, 0}, {kGain, 1}, {kGain, 2}, {kGain, 3}, {kSpacing, 0}, {kWidth, 0}, {kWidth, 3}, {kPan, 3}},
    {{kGain, 0}, {kGain, 1}, {kPan, 0}, {kNoRole, 0}, {kNoRole, 0}, {kNoRole, 0}, {kWidth, 1}, {kPan, 1}},
    {{kGain, 0}, {kGain, 1}, {kPan, 0}, {kNoRole, 0}, {kNoRole, 0}, {kWidth, 0}, {kWidth, 1}, {kPan, 1}},
};

enum Front { kSplit = 0, kBalance, kSpread, kMix };
// Only kExclusive changes anything in targets; the other two modes leave the solo flags as they
// come.
enum SoloMode { kLatching = 0, kExclusive, kMomentary };

// Builds the description of one back knob from its role and the band's name, so the same knob
// reads differently in each type. The ranges here also define the plain values that targets and
// tick work with.
KnobDesc backKnob(int type, int index)
{
    const Back& e = kBack[type][index];
    const std::string band = kBandNames[type][e.band];
    switch (e.role) {
    case kGain:
        return knob(band + " Gain", "The " + band + " band's level, -60 to +12 dB. All the way down = off.", "dB", -60,
                    12, 0, 1.7095115f);
    case kWidth:
        return knob(band + " Width", "The " + band + " band's stereo width, 0 to 200 percent.", "%", 0, 200, 100);
    case kPan: return knob(band + " Pan", "Moves the " + band + " band left or right.", "", -100, 100, 0, 1.0f, true);
    case kSpacing: return knob("Spacing", "How far apart the other crossovers sit, in octaves.", "oct", 0.5f, 5, 2.5f);
    default: return knob("\u2014", "No job in this type.", "", 0, 1, 0);
    }
}

// The 40 back knobs, types 0..4 by index 0..7.
const KnobDesc& backRef(int type, int index)
{
    // Built once, on the first call, and kept for the life of the program, so references into it
    // stay valid. The strings are allocated then, which is why prepareFx calls backRef ahead of
    // processing. The initialiser must not call SplitterDesc, whose own initialiser comes through
    // here.
    static const std::array<KnobDesc, kTypes* kBackKnobs> table = [] {
        std::array<KnobDesc, kTypes * kBackKnobs> t;
        for (int ty = 0; ty < kTypes; ++ty)
            for (int i = 0; i < kBackKnobs; ++i)
                t[size_t(ty * kBackKnobs + i)] = backKnob(ty, i);
        return t;
    }();
    return table[size_t(type * kBackKnobs + index)];
}

// A type's override record: knobs 5..12 point at its row of back knobs.
void buildVariant(KindVariant& record, int type)
{
    // The record holds only pointers, so the descriptions they point at need static storage that
    // outlives every copy of the record.
    static std::array<std::array<KnobDesc, kBackKnobs>, kTypes> knobs;
    record = KindVariant{};
    for (int i = 0; i < kBackKnobs; ++i) {
        knobs[size_t(type)][size_t(i)] = backRef(type, i);
        record.knobs[size_t(4 + i)] = &knobs[size_t(type)][size_t(i)];
    }
}

// The index 0..7 of a type's spacing knob, or -1.
int spacingKnob(int type)
{
    // Types 1 and 2 have one, at index 4. The other types give -1 and tick falls back to 2.5
    // octaves.
    for (int i = 0; i < kBackKnobs; ++i)
        if (kBack[type][i].role == kSpacing)
            return i;
    return -1;
}

// A value gliding toward its target per sample.
struct Glide {
    float current = 0.0f;
    float target = 0.0f;
    // Keeps the fraction coef of the remaining distance. From 0 towards 1 with a coef of 0.9, the
    // values run 0.1, 0.19, 0.271.
    void step(float coef) noexcept { current = target + (current - target) * coef; }
};

// One splitter instance. The shared descriptions are static; the filters, glides and buffers
// belong to the instance.
class Splitter final : public FxBase {
public:
    // Builds the static descriptions at construction, so that processing does not have to allocate
    // them.
    Splitter() { (void)SplitterDesc(); }

    Kind kind() const override { return Kind::Splitter; }
    // Stores plain pointers without taking ownership, so both objects must outlive their use here.
    // With either one null the bands are still split and mixed, but no slots run.
    void setInstanceData(const FxInstanceData* d, EffectHost* h) override
    {
        data = d;
        host = h;
    }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;
    bool holdsTail(const Params& /*params*/) const override;

private:
    void subBlock(const Params& params, float* left, float* right, int n);
    void targets(const Params& params, const float* knobs, int type);
    void tick(const Params& params, int type);
    void split(int type, const float* left, const float* right, int n) noexcept;
    void runBands(int nb, int n);

    const FxInstanceData* data = nullptr;
    EffectHost* host = nullptr;
    b::KnobBank bank;
    // cross1 splits the input, cross2 its high part and cross3 the high part of that. The align
    // filters repeat the later splits on the lower bands, and each needs its own object because
    // each remembers a different signal.
    b::Crossover cross1, cross2, cross3, align2, align3a, align3b;
    std::vector<float> bandL[kMaxBands], bandR[kMaxBands];
    std::vector<float> dryL, dryR;
    Glide gain[kMaxBands], width[kMaxBands], pan[kMaxBands], mix;
    float coef = 0.0f;
    bool started = false;
    int cachedType = -1, cachedSlope = -1;
    // The points the filters were last set up for. Real crossover points are positive, so -1
    // forces a new setup.
    float cachedF[3] = {-1.0f, -1.0f, -1.0f};
    int samplesLeft = 0;
};

void Splitter::prepareFx()
{
    // The slot's data comes again from the engine, as to a new instance.
    data = nullptr;
    host = nullptr;
    (void)backRef(0, 0);
    bank.coef = std::exp(-32.0f / (0.02f * sampleRate));
    bank.primed = false;
    for (int b = 0; b < kMaxBands; ++b) {
        bandL[b].assign(kBuffer, 0.0f);
        bandR[b].assign(kBuffer, 0.0f);
    }
    dryL.assign(kBuffer, 0.0f);
    dryR.assign(kBuffer, 0.0f);
    // A time constant of 20 ms per sample step: at 48 kHz that is 960 samples, so coef is exp(-1 /
    // 960), about 0.999.
    coef = std::exp(-1.0f / (0.02f * sampleRate));
}

// Drops the filter memory and makes the next sub-block start afresh: targets jumps to its values
// instead of gliding, tick runs at once and every crossover is set up again.
void Splitter::resetFx()
{
    for (b::Crossover* c : {&cross1, &cross2, &cross3, &align2, &align3a, &align3b})
        c->clear();
    started = false;
    bank.primed = false;
    samplesLeft = 0;
    std::fill(std::begin(cachedF), std::end(cachedF), -1.0f);
}

bool Splitter::holdsTail(const Params& /*params*/) const
{
    if (data == nullptr || host == nullptr)
        return false;
    // Any filled list counts, even one for a band the present type does not use, since effects in
    // those slots may still be sounding.
    for (const auto& list : data->bands)
        if (!list.empty())
            return true;
    return false;
}

void Splitter::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    for (int done = 0; done < n; done += kBuffer)
        subBlock(params, left + done, right + done, std::min(n - done, kBuffer));
}

// Processes up to kBuffer samples in place. Input is overwritten only in the last loop, after
// split has copied what is needed into the buffers.
void Splitter::subBlock(const Params& params, float* left, float* right, int n)
{
    const int type = std::clamp(int(params.type), 0, kTypes - 1);
    // Without knob values the type's own defaults stand in.
    std::array<float, kNumKnobs> defaults{};
    const float* knobs = params.knobs;
    if (knobs == nullptr) {
        for (int i = 0; i < kNumKnobs; ++i) {
            // Back knobs take the defaults of the present type, not those of type 0. They are
            // turned into 0 to 1 positions because targets expects knob positions.
            const KnobDesc& k = i < 4 ? SplitterDesc().knobs[size_t(i)] : backRef(type, i - 4);
            defaults[size_t(i)] = k.toNorm(k.def);
        }
        knobs = defaults.data();
    }
    bank.setTarget(knobs, SplitterDesc());
    // The same filters carry other bands in another type, so their old memory would leak into the
    // new routing.
    if (type != cachedType) {
        cachedType = type;
        for (b::Crossover* c : {&cross1, &cross2, &cross3, &align2, &align3a, &align3b})
            c->clear();
    }
    targets(params, knobs, type);

    if (samplesLeft <= 0) {
        tick(params, type);
        samplesLeft = 32;
    }
    samplesLeft -= n;

    const int nb = kBandCount[type];
    split(type, left, right, n);
    runBands(nb, n);

    for (int i = 0; i < n; ++i) {
        // All four bands glide, not just those in use. Bands beyond nb head for gain 1, width 1
        // and pan 0.
        for (int b = 0; b < kMaxBands; ++b) {
            gain[b].step(coef);
            width[b].step(coef);
            pan[b].step(coef);
        }
        mix.step(coef);
        float wetL = 0.0f, wetR = 0.0f;
        for (int b = 0; b < nb; ++b) {
            float l = bandL[b][size_t(i)];
            float r = bandR[b][size_t(i)];
            const float w = width[b].current;
            // Scales the difference of the channels and keeps their sum. With w = 2, l = 1 and r =
            // 0 become 1.5 and -0.5; with w = 0 both become 0.5.
            if (w != 1.0f) {
                const float m = (l + r) * 0.5f;
                const float s = w * (l - r) * 0.5f;
                l = m + s;
                r = m - s;
            }
            const float p = pan[b].current;
            // Panning moves signal across rather than just turning one side down, so l + r stays
            // the same. With p = 0.5, l = 1 and r = 0 become 0.5 and 0.5. The receiving side is
            // computed first because it needs the other's old value.
            if (p > 0.0f) {
                r = r + p * l;
                l = (1.0f - p) * l;
            } else if (p < 0.0f) {
                l = l - p * r;
                r = (1.0f + p) * r;
            }
            wetL += l * gain[b].current;
            wetR += r * gain[b].current;
        }
        const float m = mix.current;
        if (m < 1.0f) {
            left[i] = dryL[size_t(i)] + (wetL - dryL[size_t(i)]) * m;
            right[i] = dryR[size_t(i)] + (wetR - dryR[size_t(i)]) * m;
        } else {
            left[i] = wetL;
            right[i] = wetR;
        }
    }
}

// Per-band gain, width and pan, Balance, Spread, the band flags and the mix,
// from the unsmoothed knobs.
void Splitter::targets(const Params& params, const float* knobs, int type)
{
    const int nb = kBandCount[type];
    float g[kMaxBands], w[kMaxBands], p[kMaxBands];
    // Neutral values for bands that have no knob for a role in this type.
    std::fill_n(g, kMaxBands, 1.0f);
    std::fill_n(w, kMaxBands, 1.0f);
    std::fill_n(p, kMaxBands, 0.0f);
    for (int k = 0; k < kBackKnobs; ++k) {
        const Back& e = kBack[type][k];
        const float x = clampSafe(knobs[4 + k], 0.0f, 1.0f);
        const float v = backRef(type, k).toPlain(x);
        switch (e.role) {
        // A knob fully down is true silence, where its plain value of -60 dB would still let 0.001
        // through.
        case kGain: g[e.band] = x == 0.0f ? 0.0f : dbToGainPow(v); break;
        case kWidth: w[e.band] = v / 100.0f; break;
        case kPan: p[e.band] = v / 100.0f; break;
        default: break;
        }
    }
    const KindDesc& d = SplitterDesc();
    const float bal = d.knobs[kBalance].toPlain(clampSafe(knobs[kBalance], 0.0f, 1.0f)) / 100.0f;
    const float spr = d.knobs[kSpread].toPlain(clampSafe(knobs[kSpread], 0.0f, 1.0f)) / 100.0f;
    for (int b = 0; b < nb; ++b) {
        // Runs from -1 at the lowest band to +1 at the highest: three bands get -1, 0 and 1. Full
        // Balance thus gives -6, 0 and +6 dB. Full Spread makes the lowest band mono and doubles
        // the width of the highest, where 200 percent times 2 is held to 3.
        const float x = 2.0f * float(b) / float(nb - 1) - 1.0f;
        g[b] *= dbToGainPow(6.0f * bal * x);
        w[b] = std::clamp((1.0f + spr * x) * w[b], 0.0f, 3.0f);
    }

    bool mute[kMaxBands] = {}, solo[kMaxBands] = {}, flip[kMaxBands] = {};
    int focus = 0;
    if (data != nullptr) {
        const std::vector<float>& e = data->extra;
        // The extra values hold the focused band at 0, then four mutes from 1, four solos from 5
        // and four flips from 9. Entries that are absent or not finite count as off.
        auto set = [&](size_t i) { return i < e.size() && std::isfinite(e[i]) && e[i] > 0.5f; };
        if (!e.empty() && std::isfinite(e[0]))
            focus = int(std::clamp(std::round(e[0]), 0.0f, float(nb - 1)));
        for (int b = 0; b < kMaxBands; ++b) {
            mute[b] = set(size_t(1 + b));
            solo[b] = set(size_t(5 + b));
            flip[b] = set(size_t(9 + b));
        }
    }
    // For the focused band the pills overrule the stored flags, so this must follow the reading of
    // the stored values.
    mute[focus] = params.pill1;
    solo[focus] = params.pill2;
    flip[focus] = params.pill3;
    if (std::clamp(int(params.menu2), 0, 2) == kExclusive && solo[focus])
        for (int b = 0; b < kMaxBands; ++b)
            solo[b] = b == focus;
    // Looks only at bands the type has; a solo stored for an absent fourth band must not silence
    // the others.
    const bool anySolo = std::any_of(solo, solo + nb, [](bool s) { return s; });
    for (int b = 0; b < nb; ++b) {
        // Mute wins over solo. Flip makes the gain negative, so a change of polarity glides
        // through zero instead of jumping.
        if (mute[b] || (anySolo && !solo[b]))
            g[b] = 0.0f;
        if (flip[b])
            g[b] = -g[b];
    }
    const float mixTarget = d.knobs[kMix].toPlain(clampSafe(knobs[kMix], 0.0f, 1.0f)) / 100.0f;

    for (int b = 0; b < kMaxBands; ++b) {
        gain[b].target = g[b];
        width[b].target = w[b];
        pan[b].target = p[b];
    }
    mix.target = mixTarget;
    // On the first pass after a reset the values jump to their targets, or the sound would fade up
    // from zero.
    if (!started) {
        started = true;
        for (int b = 0; b < kMaxBands; ++b) {
            gain[b].current = g[b];
            width[b].current = w[b];
            pan[b].current = p[b];
        }
        mix.current = mixTarget;
    }
}

// Every 32 samples: the knob glide and the crossover points.
void Splitter::tick(const Params& params, int type)
{
    bank.glide();
    const int slope = std::clamp(int(params.menu1), 0, 3);
    // Handled before the early return below, so a slope chosen in Mid / Side or Left / Right takes
    // effect once a frequency type comes back.
    if (slope != cachedSlope) {
        cachedSlope = slope;
        std::fill(std::begin(cachedF), std::end(cachedF), -1.0f);
    }
    if (type > 2)
        return;
    const float f1 = SplitterDesc().knobs[kSplit].toPlain(bank.current[kSplit]);
    const int sk = spacingKnob(type);
    const float octaves = sk >= 0 ? backRef(type, sk).toPlain(bank.current[size_t(4 + sk)]) : 2.5f;
    const splitter::Points f = splitter::crossoverPoints(f1, octaves, sampleRate);
    const double sr = double(sampleRate);
    if (f.f1 != cachedF[0]) {
        cross1.setup(f.f1, slope, sr);
        cachedF[0] = f.f1;
    }
    // align2 must have the same point and slope as cross2, or the low band would no longer match
    // the bands that went through cross2. The same holds for the three filters at f3.
    if (f.f2 != cachedF[1]) {
        cross2.setup(f.f2, slope, sr);
        align2.setup(f.f2, slope, sr);
        cachedF[1] = f.f2;
    }
    if (f.f3 != cachedF[2]) {
        for (b::Crossover* c : {&cross3, &align3a, &align3b})
            c->setup(f.f3, slope, sr);
        cachedF[2] = f.f3;
    }
}

void Splitter::split(int type, const float* left, const float* right, int n) noexcept
{
    const float* in[2] = {left, right};
    std::vector<float>* bands[2] = {bandL, bandR};
    float* dry[2] = {dryL.data(), dryR.data()};
    // Splits a band and adds both parts again. Nothing is meant to be removed; the band just goes
    // through the same filtering that the higher bands met at that point.
    auto align = [](b::Crossover& c, float x, int ch) {
        float lo = 0.0f, hi = 0.0f;
        c.process(x, ch, lo, hi);
        return lo + hi;
    };
    for (int i = 0; i < n; ++i) {
        const auto at = size_t(i);
        if (type == 3) {
            const float m = (left[i] + right[i]) * 0.5f;
            const float s = (left[i] - right[i]) * 0.5f;
            dryL[at] = left[i];
            // Mid goes to both channels and side with opposite signs, so adding the bands restores
            // the input: left 1 and right 0.5 give mid 0.75 and side 0.25, then 1 and 0.5 again.
            dryR[at] = right[i];
            bandL[0][at] = m;
            bandR[0][at] = m;
            bandL[1][at] = s;
            bandR[1][at] = -s;
            continue;
        }
        if (type == 4) {
            dryL[at] = left[i];
            dryR[at] = right[i];
            bandL[0][at] = left[i];
            bandR[0][at] = 0.0f;
            bandL[1][at] = 0.0f;
            bandR[1][at] = right[i];
            continue;
        }
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float>* band = bands[ch];
            float l1 = 0.0f, h1 = 0.0f;
            cross1.process(in[ch][i], ch, l1, h1);
            if (type == 0) {
                band[0][at] = l1;
                band[1][at] = h1;
                // The dry signal is the sum of the untouched bands rather than the raw input. It
                // has been through the same filters as the wet sound, so blending the two with Mix
                // does not add phase differences from the crossovers.
                dry[ch][i] = l1 + h1;
                continue;
            }
            float l2 = 0.0f, h2 = 0.0f;
            cross2.process(h1, ch, l2, h2);
            const float a = align(align2, l1, ch);
            if (type == 1) {
                band[0][at] = a;
                band[1][at] = l2;
                band[2][at] = h2;
                dry[ch][i] = a + l2 + h2;
                continue;
            }
            float l3 = 0.0f, h3 = 0.0f;
            cross3.process(h2, ch, l3, h3);
            // Here a has already passed align2, so the lowest band now meets both later points,
            // while l2 only lacks the one at f3.
            band[0][at] = align(align3a, a, ch);
            band[1][at] = align(align3b, l2, ch);
            band[2][at] = l3;
            band[3][at] = h3;
            dry[ch][i] = band[0][at] + band[1][at] + l3 + h3;
        }
    }
}

// Each band's slots in list order, in place on the band's buffers.
void Splitter::runBands(int nb, int n)
{
    if (data == nullptr || host == nullptr)
        return;
    // Lists for bands the type lacks are left out, and bands without a list pass through
    // unchanged.
    const int lists = std::min(nb, int(data->bands.size()));
    for (int b = 0; b < lists; ++b) {
        const std::vector<int32_t>& list = data->bands[size_t(b)];
        const size_t count = std::min(list.size(), size_t(kMaxListRead));
        for (size_t j = 0; j < count; ++j)
            if (list[j] >= 0 && list[j] < kMaxSlots)
                host->processInstance(list[j], bandL[b].data(), bandR[b].data(), n);
    }
}

} // namespace splitter

namespace splitter {

// Places the points octaves apart, each capped below half the sample rate. At 48 kHz, 250 Hz and
// 2.5 octaves give 250, about 1414 and 8000 Hz; 10000 Hz is cut to 5400, then 10800 and 21600. The
// factors of 1.05 keep the points rising even for a spacing near zero.
Points crossoverPoints(float f1, float octaves, float sr) noexcept
{
    const float r = std::exp2(octaves);
    const float a = std::min(f1, 0.1125f * sr);
    const float top = std::min(a * r, 0.225f * sr);
    const float f2 = std::max(top, 1.05f * a);
    const float f3 = std::max(std::min(r * top, 0.45f * sr), 1.05f * f2);
    return {a, f2, f3};
}

} // namespace splitter

// Built once and shared by every instance. The order of the types must match kBandCount and kBack,
// and the front knobs sit at the Front indices.
const KindDesc& SplitterDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Splitter;
        const std::vector<std::string> slopes = {"6 dB", "12 dB", "24 dB", "48 dB"};
        for (const char* name :
             {"Low / High", "Low / Mid / High", "Sub / Low / Mid / High", "Mid / Side", "Left / Right"})
            d.types.push_back(TypeDesc{name, "", slopes});
        KnobDesc* k = d.knobs.data();
        k[splitter::kSplit] = knob("Split", "The lowest crossover point. Up = the low band reaches higher.", "Hz", 30,
                                   10000, 250, 0.2104379f);
        k[splitter::kBalance] =
            knob("Balance", "Tilts level across the bands. Up = top band louder, down = bottom band louder.", "", -100,
                 100, 0, 1.0f, true);
        k[splitter::kSpread] =
            knob("Spread", "Stereo width across the bands. Up = lows mono, highs wide.", "%", 0, 100, 0);
        k[splitter::kMix] = knob("Mix", "Dry against the split and processed sound.", "%", 0, 100, 100);
        // The back row shows type 0 by default; SplitterVariant supplies the row for each type.
        for (int i = 0; i < splitter::kBackKnobs; ++i)
            k[4 + i] = splitter::backRef(0, i);
        d.pillNames = {"Mute", "Solo", "Flip"};
        d.menuNames = {"Slope", "Solo Mode"};
        d.menu2Options = {"Latching", "Exclusive", "Momentary"};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = nullptr;
        // Menu 1 is the slope index, so a new card starts at 24 dB.
        d.card = CardStart{.menu1 = 2.0f};
        d.dice = DiceHints{.placedAs = Kind::Splitter};
        d.graph = GraphRules{.runsBandSlots = true};
        return d;
    }();
    return desc;
}

// Returns null for a type outside 0 to 4. Other results point into static records and stay valid,
// so callers need not copy or free them.
const KindVariant* SplitterVariant(int type)
{
    static const std::array<KindVariant, splitter::kTypes> records = [] {
        std::array<KindVariant, splitter::kTypes> r;
        for (int t = 0; t < splitter::kTypes; ++t)
            splitter::buildVariant(r[size_t(t)], t);
        return r;
    }();
    if (type < 0 || type >= splitter::kTypes)
        return nullptr;
    return &records[size_t(type)];
}

std::unique_ptr<Effect> makeSplitter()
{
    return std::make_unique<splitter::Splitter>();
}

} // namespace vtl::fx
