// Each card kind's list of parameter records: what every parameter of one
// instance is, in block order. The processors index the blocks by position,
// so rows never move.
#include "core/Counts.h"
#include "flow/FlowParams.h"
#include "flow/LaneDesc.h"

#include <string>
#include <utility>
#include <vector>

namespace vtl::flow {

namespace {

using Names = std::vector<std::string>;

// Values are stored as 0 to 100, not 0 to 1, and the code that reads them scales by 0.01.
Spec percent(std::string suffix, std::string name, float def)
{
    return {std::move(suffix), std::move(name), SpecKind::Continuous, 0.0f, 100.0f, def, "%", {}};
}

Spec continuous(std::string suffix, std::string name, float min, float max, float def, std::string unit)
{
    return {std::move(suffix), std::move(name), SpecKind::Continuous, min, max, def, std::move(unit), {}};
}

// Give whole numbers here: the bounds and default are floats only because Spec stores them so, and
// paramSpecOf cuts off any fraction.
Spec integer(std::string suffix, std::string name, float min, float max, float def)
{
    return {std::move(suffix), std::move(name), SpecKind::Integer, min, max, def, "", {}};
}

Spec toggle(std::string suffix, std::string name, bool on)
{
    return {std::move(suffix), std::move(name), SpecKind::Switch, 0.0f, 1.0f, on ? 1.0f : 0.0f, "", {}};
}

Spec choice(std::string suffix, std::string name, Names options, int def)
{
    // Taken before `options` is moved from, since the moved list can no longer be counted. The 19
    // note rates give 18; an empty list or a single option gives 0.
    const float max = options.size() > 1 ? float(options.size() - 1) : 0.0f;
    return {std::move(suffix), std::move(name), SpecKind::Choice, 0.0f, max, float(def), "", std::move(options)};
}

// "on" and "mix" lead every card's list.
std::vector<Spec> cardHead()
{
    return {toggle("on", "On", false), percent("mix", "Mix", 100.0f)};
}

std::vector<Spec> arpSpecs()
{
    std::vector<Spec> s = cardHead();
    s.push_back(percent("pitchRange", "Pitch Range", 50));
    s.push_back(percent("pitchCurve", "Pitch Curve", 50));
    s.push_back(percent("pitchQuant", "Pitch Quant", 60));
    s.push_back(percent("pitchSlide", "Pitch Slide", 0));
    s.push_back(percent("gateLength", "Gate Length", 50));
    s.push_back(percent("gateCurve", "Gate Curve", 50));
    s.push_back(percent("gateRandom", "Gate Random", 0));
    s.push_back(percent("gateSlide", "Gate Slide", 0));
    s.push_back(percent("velRange", "Vel Range", 100));
    s.push_back(percent("velCurve", "Vel Curve", 50));
    s.push_back(percent("velRandom", "Vel Random", 0));
    s.push_back(percent("velFloor", "Vel Floor", 10));
    s.push_back(integer("octRange", "Oct Range", 0, 4, 1));
    s.push_back(integer("octBias", "Oct Bias", -4, 4, 0));
    s.push_back(percent("octRandom", "Oct Random", 0));
    s.push_back(percent("octSpread", "Oct Spread", 0));
    s.push_back(integer("rollCount", "Roll Count", 1, 4, 2));
    s.push_back(percent("rollDecay", "Roll Decay", 30));
    s.push_back(percent("rollCurve", "Roll Curve", 0));
    s.push_back(percent("rollAmount", "Roll Amount", 100));
    s.push_back(percent("chanceAmount", "Chance Amount", 100));
    // Signed, so it cannot go through percent, whose lower bound is fixed at 0.
    s.push_back(continuous("chanceBias", "Chance Bias", -50, 50, 0, ""));
    s.push_back(integer("chanceSeed", "Chance Seed", 0, 16, 0));
    s.push_back(percent("chanceDrift", "Chance Drift", 0));
    s.push_back(percent("waveDepth", "Wave Depth", 0));
    s.push_back(percent("waveCurve", "Wave Curve", 50));
    s.push_back(percent("waveSlide", "Wave Slide", 0));
    s.push_back(percent("waveRandom", "Wave Random", 0));
    // Option 11 is "1/16". The names come from the table that noteRateQuarters reads, so an option
    // index can be passed to it as it is.
    s.push_back(choice("rate", "Rate", noteRateNames(), 11));
    s.push_back(choice("direction", "Direction", {"Up", "Down", "Up-Dn", "Random"}, 0));
    s.push_back(integer("octaves", "Octaves", 1, 4, 1));
    s.push_back(toggle("latch", "Latch", false));
    s.push_back(toggle("sorted", "Sorted", true));
    s.push_back(percent("swing", "Swing", 0));
    s.push_back(percent("roll", "Roll", 0));
    s.push_back(percent("timbre", "Timbre", 100));
    s.push_back(percent("glide", "Glide", 0));
    return s;
}

// Two module rows, then 20 rows per lane; lane k starts on lane kind k - 1
// and takes that kind's knob names and defaults.
std::vector<Spec> shaperSpecs()
{
    // Filled once for all lanes; each choice call takes its own copy, so the list stays whole for
    // the next lane.
    Names kinds;
    for (int k = 0; k < kNumLaneKinds; ++k)
        kinds.emplace_back(laneDesc(LaneKind(k)).name);

    std::vector<Spec> s = cardHead();
    // Row j of lane i sits at 2 + 20 * i + j. The rate is row 16 of its lane, so lane 3 (i = 2)
    // has it at 2 + 40 + 16 = 58. A row added inside this loop moves all lanes after the first.
    for (int i = 0; i < kNumShaperLanes; ++i) {
        const LaneDesc& d = laneDesc(LaneKind(i));
        const std::string lane = std::to_string(i + 1);
        const std::string id = "l" + lane + "_";
        const std::string name = "Lane " + lane + " ";
        // The lane number is also the default option, so there must be at least as many lane kinds
        // as lanes.
        s.push_back(choice(id + "kind", name + "Effect", kinds, i));
        s.push_back(toggle(id + "on", name + "On", false));
        s.push_back(percent(id + "depth", name + "Depth", d.defaultDepth));
        s.push_back(percent(id + "smooth", name + "Smooth", 10));
        s.push_back(percent(id + "tension", name + "Tension", 50));
        s.push_back(percent(id + "floor", name + "Floor", 0));
        s.push_back(percent(id + "phase", name + "Phase", 0));
        s.push_back(percent(id + "swing", name + "Swing", 0));
        s.push_back(percent(id + "blend", name + "Blend", 100));
        for (int j = 0; j < kLaneKnobs; ++j) {
            const LaneKnob& knob = d.knobs[size_t(j)];
            // The id carries only the knob's number, "l3_k1", while the shown name comes from the
            // lane's starting kind. Renaming a knob in its LaneDesc therefore leaves the ids as
            // they are.
            s.push_back(percent(id + "k" + std::to_string(j + 1), name + knob.name, knob.defaultValue));
        }
        s.push_back(integer(id + "m1", name + "Setting 1", 0, 15, 0));
        s.push_back(integer(id + "m2", name + "Setting 2", 0, 15, 0));
        s.push_back(integer(id + "type", name + "Type", 0, 199, float(d.defaultType)));
        // Option 4 is "1 bar", the first rate whose length depends on the time signature; the
        // grid's option 6 below is "1/16".
        s.push_back(choice(id + "rate", name + "Rate", shaperRateNames(), 4));
        s.push_back(choice(id + "grid", name + "Grid", shaperGridNames(), 6));
        // globalClockState and setGlobalClock rely on this suffix and on Sync being option 0 and
        // Free option 1.
        s.push_back(choice(id + "trig", name + "Trigger", {"Sync", "Free", "Audio", "MIDI"}, 1));
        s.push_back(percent(id + "sense", name + "Sense", 50));
    }
    return s;
}

// Per effect: its id word, then for each of its four knobs the id part, the
// name part and the default.
struct GlitchEffect {
    const char* id;
    const char* knobIds[4];
    const char* knobNames[4];
    float defaults[4];
};

constexpr GlitchEffect kGlitchEffects[kNumGlitchEffects] = {
    {"rep", {"Size", "Speed", "Fade", "Vary"}, {"Size", "Speed", "Fade", "Vary"}, {50, 0, 0, 0}},
    {"rev", {"Len", "Fade", "Spread", "Snap"}, {"Len", "Fade", "Sprd", "Snap"}, {100, 0, 0, 100}},
    {"tape", {"Curve", "Time", "Depth", "Spin"}, {"Curve", "Time", "Depth", "Spin"}, {50, 0, 100, 0}},
    {"gate", {"Rate", "Shape", "Nudge", "Amt"}, {"Rate", "Shape", "Nudge", "Amt"}, {0, 0, 0, 100}},
    {"pit", {"Shift", "Jump", "Glide", "Walk"}, {"Shift", "Jump", "Glide", "Walk"}, {0, 0, 0, 0}},
    {"crsh", {"Bits", "Rate", "Tone", "Amt"}, {"Bits", "Rate", "Tone", "Amt"}, {0, 30, 50, 100}},
    {"frz", {"Size", "Spray", "Shine", "Melt"}, {"Size", "Spray", "Shine", "Melt"}, {0, 0, 0, 0}},
    {"sct", {"Size", "Amt", "Vary", "Width"}, {"Size", "Amt", "Vary", "Width"}, {0, 50, 30, 50}},
};

// Knob 0 of five effects is no plain percentage.
Spec glitchKnob(int effect, int knob, const std::string& id, const std::string& name)
{
    if (knob == 0)
        switch (effect) {
        // These options must match kGateRates in the processor, which is indexed by the choice:
        // option 3 means 4 chops.
        case 3: return choice(id, name, {"1", "2", "3", "4", "6", "8", "12", "16"}, 3);
        case 4: return continuous(id, name, -12, 12, 12, "st");
        case 5: return continuous(id, name, 4, 16, 8, "bit");
        case 6: return continuous(id, name, 15, 200, 60, "ms");
        case 7: return continuous(id, name, 12, 120, 40, "ms");
        default: break;
        }
    return percent(id, name, kGlitchEffects[effect].defaults[knob]);
}

// The block holds 2 head rows, 8 switches, 17 settings and then 7 rows per effect, so the effect
// rows begin at 27. Row k of effect e is 27 + 7 * e + k; the Freeze size (e = 6, k = 0) is at 69,
// and the last row is 82.
std::vector<Spec> glitchSpecs()
{
    std::vector<Spec> s = cardHead();
    for (int e = 0; e < kNumGlitchEffects; ++e)
        s.push_back(toggle(std::string(kGlitchEffects[e].id) + "On", std::string(glitchFxName(e)) + " On", e == 0));

    // Tops out at 99 rather than 100, which is why percent does not serve here.
    s.push_back(continuous("chance", "Chance", 0, 99, 30, "%"));
    s.push_back(percent("time", "Time", 50));
    s.push_back(choice("timeMode", "Time Mode", {"Steps", "Smooth"}, 0));
    // The hold, loop and quant options are only labels; the processor turns their indices into
    // numbers with kHoldSteps, kLoopSteps and kQuantQ, so both sides must change together.
    s.push_back(choice("hold", "Hold", {"1", "2", "3", "4", "6", "8"}, 0));
    s.push_back(choice("loop", "Loop", {"2", "4", "8", "12", "16"}, 2));
    s.push_back(percent("decay", "Decay", 0));
    s.push_back(percent("drop", "Drop", 0));
    s.push_back(percent("streak", "Streak", 0));
    s.push_back(percent("stereo", "Stereo", 0));
    s.push_back(choice("grid", "Grid", noteRateNames(), 11));
    s.push_back(choice("quant", "Quant", {"1/4", "1/8", "1/16", "1/32"}, 2));
    s.push_back(choice("rel", "Rel", {"End", "Now"}, 0));
    // Free comes first here, the reverse of the lane triggers, and the clock switch in
    // FlowParams.cpp depends on it.
    s.push_back(choice("clock", "Clock", {"Free", "Sync"}, 0));
    s.push_back(percent("swing", "Swing", 0));
    s.push_back(percent("chaos", "Chaos", 0));
    s.push_back(percent("bend", "Bend", 0));
    // With 0 the draws come from a running generator; from 1 up they are fixed by loop position
    // and slot.
    s.push_back(integer("seed", "Seed", 0, 9999, 0));

    // "Main" in front shifts the note rates up by one: a stored 12 means rate 11, "1/16". The
    // processor takes the 1 off again and reads 0 as the module's own grid.
    Names grid{"Main"};
    grid.insert(grid.end(), noteRateNames().begin(), noteRateNames().end());
    for (int e = 0; e < kNumGlitchEffects; ++e) {
        const GlitchEffect& fx = kGlitchEffects[e];
        const std::string id = fx.id;
        const std::string name = glitchFxName(e);
        for (int k = 0; k < 4; ++k)
            s.push_back(glitchKnob(e, k, id + fx.knobIds[k], name + " " + fx.knobNames[k]));
        // These three follow the four knobs, so the processor finds them as k[4], k[5] and k[6]
        // from the effect's first row.
        s.push_back(choice(id + "Grid", name + " Grid", grid, 0));
        s.push_back(choice(id + "Trig", name + " Trig", {"Sync", "Free"}, 0));
        s.push_back(choice(id + "Pan", name + " Pan", {"L", "C", "R"}, 1));
    }
    return s;
}

// The switches of stations A to H fill rows 2 to 9, fifteen settings follow, the play order takes
// rows 25 to 32, and times, reset and run close the block at 35.
std::vector<Spec> robinSpecs()
{
    const Names stations(kStationLetters.begin(), kStationLetters.end());
    std::vector<Spec> s = cardHead();
    for (const std::string& letter : stations)
        s.push_back(toggle("station" + letter, "Station " + letter, true));
    s.push_back(toggle("aFirst", "A First", true));
    s.push_back(toggle("retrig", "Retrig", false));
    s.push_back(percent("vary", "Vary", 0));
    s.push_back(percent("drift", "Drift", 0));
    s.push_back(percent("wobble", "Wobble", 0));
    s.push_back(percent("level", "Level", 0));
    s.push_back(percent("pan", "Pan", 0));
    s.push_back(continuous("after", "After", 0, 5, 2, "s"));
    s.push_back(choice("mode", "Mode", {"Cycle", "Shuffle", "Random", "Pong"}, 0));
    s.push_back(choice("legato", "Legato", {"Keep", "New"}, 0));
    s.push_back(choice("steal", "Steal", {"Follow", "Stay"}, 0));
    s.push_back(choice("sameKey", "Same Key", {"Hold", "Free"}, 1));
    s.push_back(percent("glide", "Glide", 0));
    s.push_back(percent("overlap", "Overlap", 0));
    s.push_back(percent("fade", "Fade", 50));
    for (int n = 1; n <= kNumRobinStations; ++n)
        s.push_back(choice("order" + std::to_string(n), "Order " + std::to_string(n), stations, n - 1));
    // The order rows before this one number their ids from 1 but store a station index from 0, so
    // "order1" starts on 0, station A, and the default order is A to H.
    s.push_back(integer("times", "Times", 1, 4, 1));
    s.push_back(choice("reset", "Reset", {"Free", "Bar", "Phrase"}, 2));
    s.push_back(choice("run", "Run", {"Forward", "Backward"}, 0));
    return s;
}

} // namespace

const std::vector<Spec>& specs(Card card)
{
    // All four are built on the first call, whichever card it asks for.
    static const std::vector<Spec> arp = arpSpecs();
    // The builders call noteRateNames and its relatives, which also hold their lists in function
    // statics, so nothing here depends on the order in which source files are initialised.
    static const std::vector<Spec> shaper = shaperSpecs();
    static const std::vector<Spec> glitch = glitchSpecs();
    static const std::vector<Spec> robin = robinSpecs();
    switch (card) {
    case Card::Arp: return arp;
    case Card::Shaper: return shaper;
    case Card::Glitch: return glitch;
    default: return robin;
    }
}

} // namespace vtl::flow
