/*
 * Randomises a patch's parameter values within the bounds of an aim and a reach. rollDice fills up
 * the value list, picks both profiles and packs them with the Writer and the random source into a
 * Roll, which goes through the steps: oscillators first, then filters, envelopes, effects and
 * LFOs, with repairs and the CPU limit last. Values are written through Writer, which holds each
 * to its spec, ignores parameters the table lacks and counts changes for the result.
 */
#include "flow/Dice.h"

#include "core/Counts.h"
#include "core/Numeric.h"
#include "core/Params.h"
#include "factory/ContentIndex.h"
#include "flow/DiceWriter.h"
#include "fx/FxKind.h"
#include "osc/Engine.h"
#include "osc/OscParams.h"

#include <algorithm>
#include <cmath>

namespace vtl::flow {

namespace dice {

int Writer::find(const std::string& id) const
{
    const auto it = table.index.find(id);
    // Missing and negative entries both become -1, which the setters ignore.
    return it == table.index.end() || it->second < 0 ? -1 : it->second;
}

const ParamSpec& Writer::spec(int index) const
{
    return table.specs[size_t(index)];
}

namespace {

float snapClamp(const ParamSpec& p, float v)
{
    v = clampUnordered(v, p.min, p.max);
    // Snapping can land past an end when the range is not a whole number of steps, hence the
    // second clamp.
    if (p.step > 0.0f)
        v = clampUnordered(snapToStep(v, p.min, p.step), p.min, p.max);
    return v;
}

} // namespace

void Writer::setPlain(int index, float v)
{
    if (index < 0 || size_t(index) >= values.size())
        return;
    const ParamSpec& p = spec(index);
    // A result that is not finite becomes the default. changed counts writes that altered
    // something, so a parameter written twice can count twice.
    v = finiteOr(snapClamp(p, v), p.def);
    if (v != values[size_t(index)])
        ++changed;
    values[size_t(index)] = v;
}

void Writer::setNorm(int index, float n)
{
    if (index < 0 || size_t(index) >= values.size())
        return;
    const ParamSpec& p = spec(index);
    n = std::clamp(n, 0.0f, 1.0f);
    // From position to value: undo the skew, then scale into the range. With 0.25 after the skew
    // and a range of 0 to 8, v is 2.
    n = unskewPositionExpLog(n, p.skew);
    float v = p.min + (p.max - p.min) * n;
    if (p.step > 0.0f)
        v = snapToStep(snapClamp(p, v), p.min, p.step);
    v = finiteOr(clampUnordered(v, p.min, p.max), p.def);
    if (v != values[size_t(index)])
        ++changed;
    values[size_t(index)] = v;
}

void Writer::setNorm(const std::string& id, float n)
{
    setNorm(find(id), n);
}

int Writer::first(std::initializer_list<const char*> suffixes, const std::string& prefix) const
{
    // The order of the suffixes is their priority: the first one the table has wins.
    for (const char* s : suffixes)
        if (const int i = find(prefix + s); i >= 0)
            return i;
    return -1;
}

int integerPart(float v)
{
    return truncClamp(v, -1000000000, 1000000000);
}

} // namespace dice

using dice::Roll;
using dice::Writer;

const AimProfile& aimProfile(Aim aim)
{
    using K = fx::Kind;
    const auto kinds = [](std::initializer_list<K> ks) {
        std::vector<int32_t> out;
        for (K k : ks)
            out.push_back(int32_t(k));
        return out;
    };
    // Built on the first call and kept, so the returned reference stays valid. Rows are picked by
    // the number of the Aim, so they must follow the order of the enum.
    static const std::array<AimProfile, kNumAims> kProfiles = {{
        {1,
         2,
         1,
         3,
         {0.001f, 0.02f},
         {0.3f, 1.5f},
         {0.2f, 0.6f},
         {0.2f, 0.8f},
         {0.55f, 0.85f},
         kinds({K::Reverb, K::Chorus, K::Delay, K::Equalizer, K::Compress, K::Tape}),
         false,
         0,
         -1},
        {2,
         4,
         3,
         8,
         {0.4f, 2.5f},
         {0.5f, 2.0f},
         {0.6f, 1.0f},
         {1.0f, 4.0f},
         {0.45f, 0.8f},
         kinds({K::Reverb, K::Chorus, K::Delay, K::Phaser, K::Widen, K::Flanger}),
         false,
         0,
         -1},
        {1,
         2,
         1,
         2,
         {0.001f, 0.01f},
         {0.1f, 0.6f},
         {0.3f, 0.9f},
         {0.05f, 0.3f},
         {0.35f, 0.65f},
         kinds({K::Distortion, K::Compress, K::Filter, K::Equalizer, K::Utility}),
         true,
         -1,
         -1},
        {1,
         3,
         1,
         5,
         {0.001f, 0.05f},
         {0.2f, 1.0f},
         {0.5f, 1.0f},
         {0.1f, 0.6f},
         {0.5f, 0.85f},
         kinds({K::Delay, K::Reverb, K::Distortion, K::Chorus, K::Phaser}),
         true,
         0,
         -1},
        {1,
         2,
         1,
         4,
         {0.001f, 0.005f},
         {0.1f, 0.5f},
         {0.0f, 0.1f},
         {0.1f, 0.5f},
         {0.5f, 0.85f},
         kinds({K::Delay, K::Reverb, K::Chorus, K::Equalizer}),
         false,
         0,
         -1},
        {2,
         4,
         2,
         8,
         {0.2f, 2.0f},
         {1.0f, 3.0f},
         {0.5f, 1.0f},
         {1.0f, 5.0f},
         {0.4f, 0.8f},
         kinds({K::Reverb, K::Delay, K::Phaser, K::Flanger, K::Tape, K::Bode, K::Widen}),
         false,
         0,
         -1},
        {2,
         3,
         1,
         1,
         {0.001f, 0.002f},
         {0.1f, 0.5f},
         {0.0f, 0.0f},
         {0.05f, 0.3f},
         {0.6f, 0.95f},
         kinds({K::Compress, K::Distortion, K::Equalizer, K::Reverb}),
         false,
         0,
         int32_t(osc::EngineType::Sample)},
    }};
    return kProfiles[size_t(std::clamp(int32_t(aim), 0, kNumAims - 1))];
}

const ReachProfile& reachy(Reach reach)
{
    static constexpr ReachProfile kProfiles[] = {
        {0.2f, 0.1f, 0.12f, 0.1f, 0.05f, 1, 2, 1, 2, 0.25f}, {0.45f, 0.25f, 0.22f, 0.3f, 0.2f, 2, 3, 2, 3, 0.3f},
        {0.7f, 0.45f, 0.35f, 0.6f, 0.5f, 3, 4, 3, 5, 0.4f},  {0.9f, 0.65f, 0.5f, 1.0f, 1.0f, 4, 5, 5, 8, 0.5f},
        {1.0f, 0.85f, 0.7f, 1.0f, 1.0f, 5, 6, 9, 10, 0.6f},
    };
    return kProfiles[std::clamp(int32_t(reach), 0, 4)];
}

namespace {

bool rolls(const DiceSettings& s, DicePart part)
{
    // 0 means all parts; otherwise the bit with the part's number decides, so a mask of 5 rolls
    // parts 0 and 2.
    return s.only == 0 || (s.only & (1u << uint32_t(part))) != 0;
}

// Length of the content list an engine value picks its source from.
int sourceListLength(float engine)
{
    const ContentIndex& c = contentIndex();
    // A value that is not finite counts as engine 0; an unknown engine number and an engine
    // without content use the wavetables.
    const int kind = dice::integerPart(std::isfinite(engine) ? engine : 0.0f);
    if (kind < 0 || kind >= osc::kNumEngineTypes)
        return int(c.wavetables.size());
    switch (osc::engineDesc(osc::EngineType(kind)).content.value_or(osc::SourceContent::Wavetable)) {
    case osc::SourceContent::Sample:
    case osc::SourceContent::Resynth: return int(c.samples.size());
    case osc::SourceContent::Organics: return int(c.organics.size());
    case osc::SourceContent::Wavetable:
    case osc::SourceContent::Strike: break; // a strike is named apart from the source number
    }
    return int(c.wavetables.size());
}

void oscillatorStep(Roll& roll)
{
    Writer& w = roll.w;
    const AimProfile& a = roll.aim;
    const ReachProfile& rp = roll.reach;
    roll.result.rolledOscillators = true;
    // below gets the span plus one so that both ends can come up: for 2 to 4 oscillators it draws
    // 0..2 on top of 2. A maximum under the minimum counts as equal to it.
    const int n = std::clamp(a.oscMin + roll.below(std::max(a.oscMax - a.oscMin, 0) + 1), 1, kNumOscillators);
    int k = 0;
    for (int i = 0; i < kNumOscillators; ++i) {
        const std::string p = oscPrefix(i);
        const int on = w.find(p + "on");
        if (on < 0)
            continue;
        // k counts the oscillators switched on so far: the first n found play, the rest are
        // switched off and otherwise left as they are.
        w.setPlain(on, k < n ? 1.0f : 0.0f);
        if (k >= n)
            continue;
        roll.oscs.push_back(i);

        const int eng = w.find(p + "engine");
        if (eng >= 0) {
            const float stored = w.value(eng);
            float e = float(a.forcedEngine);
            if (a.forcedEngine < 0) {
                const float top = w.spec(eng).max;
                // Without a forced engine, level 0 keeps the stored one; from level 1 on, about
                // six in ten rolls give engine 0 and the rest draw from 0 up to the spec's
                // maximum.
                if (roll.r() < 0.6f || top < 0.0f) {
                    e = roll.level >= 1 ? 0.0f : std::trunc(stored);
                } else {
                    const int d = roll.below(dice::integerPart(top) + 1);
                    e = roll.level >= 1 ? float(d) : stored;
                }
            }
            w.setPlain(eng, e);
        }

        const int src = w.find(p + "source");
        if (src >= 0 && (roll.level >= 1 || roll.r() < 0.3f)) {
            // Must follow the engine write, since the engine decides which list counts. The
            // smaller of list and range limits the draw: 40 entries under a maximum of 127 draw
            // 0..39; fewer than two choices leave the source alone.
            const int len = sourceListLength(eng >= 0 ? w.value(eng) : 0.0f);
            const int m = std::min(dice::integerPart(w.spec(src).max) + 1, len);
            if (m >= 2)
                w.setPlain(src, float(roll.below(m)));
        }

        w.setNorm(p + "level", 0.55f + 0.3f * roll.r());
        // The first oscillator stays centred; with a spread of 0.5 the others land between 0.35
        // and 0.65.
        const float side = k == 0 ? 0.0f : 1.0f;
        w.setNorm(p + "pan", 0.5f + side * rp.spread * (2.0f * roll.r() - 1.0f) * 0.3f);
        if (const int uni = w.find(p + "uniVoices"); uni >= 0) {
            // With unison 1 to 5 and a spread of 0.5, top is 3 and the draw gives 1, 2 or 3.
            const int top = int(std::round(float(a.unisonMin) + float(a.unisonMax - a.unisonMin) * rp.spread));
            const int m = std::max(top, a.unisonMin) - a.unisonMin + 1;
            w.setPlain(uni, float(a.unisonMin + roll.below(m)));
        }
        w.setNorm(p + "uniDetune", 0.05f + 0.4f * rp.spread * roll.r());
        w.setNorm(p + "uniBlend", 0.3f + 0.5f * roll.r());
        w.setNorm(p + "uniWidth", 0.3f + 0.6f * roll.r());
        w.setNorm(p + "warp2", rp.knobReach * roll.r());
        ++k;
        for (int j = 1; j <= 6; ++j) {
            const float r = roll.r();
            // k1 uses its whole range at any reach; with a knobReach of 0.5 the other knobs stop
            // at 0.65.
            const float c = j == 1 ? 1.0f : 0.3f + 0.7f * rp.knobReach;
            w.setNorm(p + "k" + std::to_string(j), c * r);
        }
        if (a.octave != 0)
            w.setPlain(p + "oct", float(a.octave));
    }
    if (k == 0 && w.has("oscA_on")) {
        w.setPlain("oscA_on", 1.0f);
        w.setNorm("oscA_level", 0.7f);
    }
    w.setPlain("voice_mode", a.mono ? 1.0f : 0.0f);
}

// Every oscillator with an "on" value above 0.5.
std::vector<int> oscillatorsOn(const Writer& w)
{
    std::vector<int> out;
    for (int i = 0; i < kNumOscillators; ++i)
        if (const int on = w.find(oscPrefix(i) + "on"); on >= 0 && w.value(on) > 0.5f)
            out.push_back(i);
    return out;
}

void audibleRepair(Writer& w)
{
    for (int i = 0; i < kNumOscillators; ++i) {
        const std::string p = oscPrefix(i);
        const int on = w.find(p + "on");
        if (on < 0 || !(w.value(on) > 0.5f))
            continue;
        const int level = w.find(p + "level");
        // An oscillator that is on but has no level parameter counts as audible.
        if (level < 0)
            return;
        const ParamSpec& s = w.spec(level);
        if (s.min < s.max && s.toNorm(w.value(level)) > 0.05f)
            return;
    }
    if (w.has("oscA_on")) {
        w.setPlain("oscA_on", 1.0f);
        w.setNorm("oscA_level", 0.7f);
    }
}

void masterRepair(Writer& w)
{
    for (const char* id : {"master_gain", "master_volume", "master_level", "out_gain"}) {
        const int i = w.find(id);
        // -24 dB becomes -6 dB, while -18 dB stays; a parameter in another unit is left alone.
        if (i >= 0 && w.spec(i).unit == "dB" && w.value(i) < -20.0f)
            w.setPlain(i, -6.0f);
    }
}

} // namespace

DiceResult rollDice(const DiceSettings& settings, const ParamTable& table, std::vector<float>& values, Rng& rng)
{
    // The setters ignore an index past the end of the list, so it is filled up first: 60 values
    // for 100 parameters get defaults 60 to 99, and the first 60 stay.
    if (values.size() < size_t(table.size())) {
        const std::vector<float> defs = table.defaults();
        values.insert(values.end(), defs.begin() + std::ptrdiff_t(values.size()), defs.end());
    }
    DiceResult result;
    Writer w{table, values};

    std::vector<int32_t> aims;
    for (int i = 0; i < kNumAims; ++i)
        if ((settings.aims & (1u << uint32_t(i))) != 0)
            aims.push_back(i);
    // Bits 0 and 2 set draw from aims 0 and 2; with no known bit set, the draw is over all aims.
    result.aim = Aim(aims.empty() ? int32_t(rng.below(kNumAims)) : aims[size_t(rng.below(aims.size()))]);

    const int32_t level = std::clamp(settings.reach, 0, 4);
    Roll roll{w, rng, aimProfile(result.aim), reachy(Reach(level)), level, {}, result};

    // Either way roll.oscs holds the playing oscillators before the later steps get the roll.
    if (rolls(settings, DicePart::Oscillators))
        oscillatorStep(roll);
    else
        roll.oscs = oscillatorsOn(w);
    if (rolls(settings, DicePart::Filters))
        dice::filterStep(roll);
    if (rolls(settings, DicePart::Envelopes))
        dice::envelopeStep(roll);
    if (rolls(settings, DicePart::Effects))
        dice::effectStep(roll);
    if (rolls(settings, DicePart::Lfos))
        dice::lfoStep(roll);
    // Runs after a partial roll too, whereas the master level is only touched when all parts were
    // rolled.
    audibleRepair(w);
    if (settings.only == 0)
        masterRepair(w);
    dice::cpuLimitStep(w, cpuLimit(settings), result);
    // Read at the end so that changes made by the repairs are counted as well.
    result.changed = w.changed;
    return result;
}

} // namespace vtl::flow
