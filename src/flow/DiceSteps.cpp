/*
 * Re-rolls the filters, envelopes, effects and LFOs of a patch, one function per part. Each step
 * draws from the generator shared in the Roll, writes through its Writer and marks its part in the
 * result. The order of draws is part of the outcome, so adding, removing or moving one changes
 * what an equal generator state produces from there on. lfoStep takes targets from roll.oscs and
 * from the effect slots that effectStep recorded, so both must be filled before it runs.
 */
#include "core/Params.h"
#include "flow/DiceWriter.h"
#include "fx/FxParams.h"
#include "fx/FxRegistry.h"
#include "osc/OscParams.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vtl::flow::dice {

namespace {

std::string lower(std::string s)
{
    // tolower is undefined for most negative values, which a plain char can hold, so the
    // characters pass through unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// lo + (hi - lo) * r
float within(const std::array<float, 2>& range, float r)
{
    return range[0] + (range[1] - range[0]) * r;
}

} // namespace

void filterStep(Roll& roll)
{
    Writer& w = roll.w;
    roll.result.rolledFilters = true;
    // The second filter plays at level 4 without a draw, with an even chance at levels 2 and 3,
    // and not at all below.
    const bool secondPlays = roll.level >= 4 || (roll.level >= 2 && roll.r() < 0.5f);
    for (int f = 1; f <= 2; ++f) {
        const std::string p = f == 1 ? "f1_" : "f2_";
        const bool active = f == 1 || secondPlays;
        if (const int type = w.first({"type"}, p); type >= 0) {
            const ParamSpec& s = w.spec(type);
            // Type 0 is what an inactive filter gets, so an active one starts from its default or
            // 1, and a random type is drawn from 1..top.
            int t = integerPart(s.def) >= 1 ? integerPart(s.def) : integerPart(std::min(s.max, 1.0f));
            if (roll.reach.typeChance > roll.r()) {
                const int top = integerPart(s.max);
                t = 1 + roll.below(top >= 2 ? top : 1);
            }
            w.setPlain(type, active ? float(t) : 0.0f);
        }
        if (const int on = w.first({"on"}, p); on >= 0)
            w.setPlain(on, active ? 1.0f : 0.0f);
        if (!active)
            continue;

        const int cut = w.first({"cut", "cutoff"}, p);
        // The draw comes before the test for the parameter, here and for resonance and drive, so a
        // missing one does not shift the later draws.
        const float rc = roll.r();
        if (cut >= 0) {
            const float n = std::max(within(roll.aim.cutoffRange, rc), 0.35f);
            // In Hz the position maps exponentially from 20 Hz at 0 to 20 kHz at 1; 0.5 gives
            // about 632 Hz.
            if (w.spec(cut).unit == "Hz")
                w.setPlain(cut, std::max(20.0f * std::pow(1000.0f, n), 200.0f));
            else
                w.setNorm(cut, std::min(n, 1.0f));
        }
        const int res = w.first({"res", "reso", "resonance"}, p);
        const float rr = roll.r();
        if (res >= 0)
            w.setNorm(res, (roll.level == 4 ? 0.9f : 0.6f) * rr);
        const int drive = w.first({"drive"}, p);
        const float rd = roll.r();
        if (drive >= 0)
            w.setNorm(drive, roll.reach.knobReach * rd);
        for (int i : roll.oscs)
            w.setNorm(oscPrefix(i) + "f" + std::to_string(f), f == 1 ? 1.0f : 0.5f);
    }
}

void envelopeStep(Roll& roll)
{
    Writer& w = roll.w;
    const AimProfile& a = roll.aim;
    roll.result.rolledEnvelopes = true;
    // Seconds, or milliseconds for a parameter in "ms".
    const auto time = [&w](int i, float seconds) { return w.spec(i).unit == "ms" ? seconds * 1000.0f : seconds; };
    for (int e = 1; e <= 5; ++e) {
        const std::string p = "env" + std::to_string(e) + "_";
        const int attack = w.find(p + "attack");
        if (attack < 0)
            continue;
        // Envelope 1 takes the aim's times as they are; the others stretch all their times by one
        // common factor between 0.5 and 2.
        const float scale = e == 1 ? 1.0f : 0.5f + 1.5f * roll.r();
        w.setPlain(attack, time(attack, scale * within(a.attackRange, roll.r())));
        const float rd = roll.r();
        if (const int decay = w.find(p + "decay"); decay >= 0)
            w.setPlain(decay, time(decay, scale * within(a.decayRange, rd)));
        const float rs = roll.r();
        const float level = e == 1 ? within(a.sustainRange, rs) : rs;
        if (const int sustain = w.find(p + "sustain"); sustain >= 0) {
            const float top = w.spec(sustain).max;
            // A maximum above 1.5 means the parameter does not run 0..1: with a maximum of 100, a
            // level of 0.7 is written as 70.
            w.setPlain(sustain, top > 1.5f ? level * top : level);
        }
        const float rr = roll.r();
        if (const int release = w.find(p + "release"); release >= 0)
            w.setPlain(release, time(release, scale * within(a.releaseRange, rr)));
        w.setPlain(p + "delay", 0.0f);
        w.setPlain(p + "hold", 0.0f);
    }
}

void effectStep(Roll& roll)
{
    Writer& w = roll.w;
    const ReachProfile& rp = roll.reach;
    const std::vector<int32_t>& kinds = roll.aim.effectKinds;
    roll.result.rolledEffects = true;
    // Both ends are included: a range of 2..4 adds 0, 1 or 2 to the minimum.
    const int count = rp.effectsMin + roll.below(std::max(rp.effectsMax - rp.effectsMin, 0) + 1);
    int placed = 0;
    for (int s = 1; s <= 48; ++s) {
        const std::string x = fxSlotPrefix(s);
        const int kindIndex = w.find(x + "kind");
        if (kindIndex < 0)
            continue;
        if (placed >= count) {
            w.setPlain(x + "on", 0.0f);
            continue;
        }
        // The drawn kind can stand for another one to be placed, so the hints are read again for
        // the kind that goes into the slot. Draws may repeat a kind, and the list must not be
        // empty once count is above 0.
        const int kind = int(fx::diceHints(kinds[size_t(roll.below(int(kinds.size())))]).placedAs);
        const fx::DiceHints hints = fx::diceHints(kind);
        w.setPlain(kindIndex, float(kind));
        int t = 0;
        if (const int type = w.find(x + "type"); type >= 0) {
            const int top = integerPart(w.spec(type).max);
            if (rp.typeChance > roll.r() && top >= 0)
                t = roll.below(top + 1);
            w.setPlain(type, float(t));
        }
        w.setPlain(x + "on", 1.0f);
        for (int j = 1; j <= 12; ++j) {
            const int knob = w.find(x + "p" + std::to_string(j));
            if (knob < 0)
                continue;
            // Knobs 5 and up are rolled only by chance; one that is passed over keeps its stored
            // value.
            if (j >= 5 && !(roll.r() < rp.extraKnobChance))
                continue;
            const float r = roll.r();
            const std::string name = lower(fx::knobDesc(kind, t, j - 1).name);
            float n = r;
            if (j == 4 || name == "mix" || name == "dry/wet") {
                // A mix knob ignores r and takes a second draw: 0.4..1, or 0.15..0.45 for effects
                // hinted longMix.
                const float r2 = roll.r();
                n = hints.longMix ? 0.15f + 0.3f * r2 : 0.4f + 0.6f * r2;
            } else if (hints.tameRepeats && (name.empty() || contains(name, "feed") || contains(name, "fdbk"))) {
                n = std::min(n, 0.4f);
            }
            // Applies after either branch: a feedback draw of 0.9 ends at 0.6, or at 0.4 under
            // tameRepeats.
            if (contains(name, "feed"))
                n = std::min(n, 0.6f);
            w.setNorm(knob, n);
        }
        // Parameter ids count slots from 1, the result from 0; lfoStep adds the 1 back.
        roll.result.effectSlots.push_back(s - 1);
        ++placed;
    }
}

void lfoStep(Roll& roll)
{
    Writer& w = roll.w;
    const ReachProfile& rp = roll.reach;
    roll.result.rolledLfos = true;
    const int count = std::min(rp.lfosMin + roll.below(std::max(rp.lfosMax - rp.lfosMin, 0) + 1), 10);

    std::vector<int> targets;
    const auto add = [&](const std::string& id) {
        if (const int i = w.find(id); i >= 0)
            targets.push_back(i);
    };
    for (int i : roll.oscs)
        for (const char* suffix : {"k1", "k2", "pan", "uniDetune", "warp2"})
            add(oscPrefix(i) + suffix);
    for (const char* id : {"f1_cut", "f1_cutoff", "f2_cut", "f1_res"})
        add(id);
    for (int32_t s : roll.result.effectSlots)
        add(fxSlotPrefix(s + 1) + "p1");

    for (int n = 1; n <= count; ++n) {
        const std::string l = "lfo" + std::to_string(n) + "_";
        // A number without a rate parameter is passed over, not replaced, so fewer LFOs than count
        // may be set up.
        if (!w.has(l + "rate"))
            continue;
        w.setNorm(l + "depth", 0.6f + 0.4f * roll.r());
        w.setNorm(l + "rate", 0.15f + 0.6f * roll.r());
        if (const int shape = w.find(l + "shape"); shape >= 0) {
            const int top = integerPart(w.spec(shape).max);
            w.setPlain(shape, top < 0 ? 0.0f : float(roll.below(std::min(top, 6) + 1)));
        }
        if (targets.empty())
            continue;
        const int routesPerLfo = roll.level >= 2 ? 2 : 1;
        for (int k = 0; k < routesPerLfo; ++k) {
            ModRoute route;
            // Relies on the LFO sources being numbered consecutively from Lfo1; the cap on count
            // keeps the offset at 9 or below.
            route.src = ModSrc(int16_t(int(ModSrc::Lfo1) + n - 1));
            // Targets are drawn independently, so both routes of an LFO may land on the same one.
            route.dstIndex = targets[size_t(roll.below(int(targets.size())))];
            route.dst = w.spec(route.dstIndex).id;
            // With a routeDepth of 0.5 the size lies between 0.2 and 0.5; about one route in four
            // is then turned negative.
            route.amount = rp.routeDepth * (0.4f + 0.6f * roll.r());
            if (roll.r() < 0.25f)
                route.amount = -route.amount;
            route.bipolar = true;
            roll.result.routes.push_back(std::move(route));
        }
    }
}

} // namespace vtl::flow::dice
