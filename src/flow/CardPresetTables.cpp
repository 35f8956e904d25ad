// The factory card presets of the four flow cards. The preset designer picks
// entries by index, so rows are only ever appended, never moved.
#include "flow/CardPresets.h"
#include "flow/LaneDesc.h"
#include "flow/ShapeLibrary.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace vtl::flow {

namespace {

// ---- Arp ----

// "a" 0.1 .. "j" 1.0, for gate, velocity and chance.
float tenths(char c)
{
    // Counts from 'a' = 97, so 'a' gives 1 tenth and 'e' 5; the clamp turns a character below 'a'
    // into 0 and one past 'j' into 1.
    return std::clamp(float(int(c) - 96) * 0.1f, 0.0f, 1.0f);
}

// Character i of a field string, read cyclically.
char cyclic(const char* s, size_t i)
{
    // The length of s is the divisor, so s must hold at least one character. "jgg" at step 15
    // reads index 0, the 'j'.
    return s[i % std::strlen(s)];
}

// A pattern in the step notation: one character per step in `pitch` ("."
// a rest, "3" the root, "0" .. "6" three steps down to three up), the other
// strings cycled over the steps: gate, velocity and chance "a" .. "j",
// octave "+" / "-" / other, roll "1" .. "4", wave "a" 0 .. "j" 1.
ArpPattern arpPat(const char* pitch, const char* gate, const char* vel, const char* oct, const char* roll,
                  const char* chance, const char* wave)
{
    ArpPattern p;
    // The pitch string alone sets the number of steps; a longer field string is read only up to
    // there, a shorter one starts again.
    const size_t n = std::strlen(pitch);
    for (size_t i = 0; i < n; ++i) {
        ArpStep s;
        s.on = pitch[i] != '.';
        // '5' gives 2 and '1' gives -2; a rest is set to 0, since '.' minus '3' would come out as
        // -5.
        s.pitch = s.on ? float(int(pitch[i]) - int('3')) : 0.0f;
        // Field strings are indexed by i, not by the count of sounding steps, so a rest uses up
        // its position in each of them.
        s.gate = tenths(cyclic(gate, i));
        s.vel = tenths(cyclic(vel, i));
        const char o = cyclic(oct, i);
        s.oct = o == '+' ? 1.0f : o == '-' ? -1.0f : 0.0f;
        s.roll = float(int(cyclic(roll, i)) - int('0'));
        s.chance = tenths(cyclic(chance, i));
        // Another scale than tenths(): 'a' is 0 here instead of 0.1, 'd' is 3/9 = 0.33, and 'j'
        // reaches 1 in both.
        s.wave = std::clamp(float(int(cyclic(wave, i)) - int('a')) / 9.0f, 0.0f, 1.0f);
        p.steps.push_back(s);
    }
    return p;
}

// Puts the pattern into slot 0 and the extras into the slots after it, then serialises the whole
// record, so applyPreset restores slots and chain together. The pattern takes the preset's name;
// extras stay as arpPat() made them, and those past the last slot are dropped.
FlowPreset arp(const char* name, PresetParams params, ArpPattern pattern, std::vector<ArpPattern> extras = {},
               std::vector<int32_t> chain = {})
{
    ArpData d;
    pattern.name = name;
    d.slots[0] = std::move(pattern);
    for (size_t i = 0; i < extras.size() && i + 1 < d.slots.size(); ++i)
        d.slots[i + 1] = std::move(extras[i]);
    // An empty chain argument keeps the chain a new ArpData starts with.
    if (!chain.empty())
        d.chain = std::move(chain);
    return {name, std::move(params), d.toJson()};
}

// ---- Shaper ----

struct LaneSet {
    int lane;          // 0..7
    int kind;          // LaneKind
    const char* shape; // library shape drawn into the lane; null for none
    int rate;          // option of the lane's "rate"
    // Suffixes without the lane prefix, such as "k2"; shaper() puts "l1_" and so on in front.
    PresetParams overrides = {};
};

// Each LaneSet goes to two places: the parameter list, under the lane's prefix, and slot 0 of the
// record, which keeps the on flag and the drawing. Lanes without a LaneSet get no pairs and so
// take their defaults when the preset is applied.
FlowPreset shaper(const char* name, std::vector<LaneSet> lanes)
{
    ShaperData d;
    PresetParams params;
    for (const LaneSet& set : lanes) {
        std::string p = "l";
        p += std::to_string(set.lane + 1);
        p += '_';
        params.emplace_back(p + "on", 1.0f);
        params.emplace_back(p + "kind", float(set.kind));
        params.emplace_back(p + "rate", float(set.rate));
        // A lane keeps its starting kind's values; another kind brings its own.
        if (set.kind != set.lane) {
            // "Jet Stream Pulse" puts kind 17 into lane 7, so depth, type and knobs come from the
            // descriptor of kind 17; without these pairs applyPreset would leave lane 7's own
            // defaults under the new kind.
            const LaneDesc& desc = laneDesc(LaneKind(set.kind));
            params.emplace_back(p + "depth", desc.defaultDepth);
            params.emplace_back(p + "type", float(desc.defaultType));
            for (int k = 0; k < kLaneKnobs; ++k)
                params.emplace_back(p + "k" + std::to_string(k + 1), desc.knobs[size_t(k)].defaultValue);
        }
        // Overrides come after the descriptor values and replace them in place, so an id is not
        // listed twice. In "Dub Throws" "l8_k1" and "l8_k2" turn from the descriptor's values into
        // 55 while the other knobs keep theirs.
        for (const auto& [suffix, value] : set.overrides) {
            const std::string id = p + suffix;
            bool found = false;
            for (auto& pair : params)
                if (pair.first == id) {
                    pair.second = value;
                    found = true;
                }
            // An override with no pair yet is appended; in "Chopping Block" lane 0 keeps kind 0,
            // so "l1_k2" is new here.
            if (!found)
                params.emplace_back(id, value);
        }
        // Parameter names count lanes from 1, the record from 0. set.lane must lie in 0..7, since
        // it indexes the array directly.
        ShaperLane& lane = d.slots[0].lanes[size_t(set.lane)];
        lane.on = true;
        if (set.shape != nullptr)
            makeLibraryShape(set.shape, lane, 7);
    }
    return {name, std::move(params), d.toJson()};
}

// ---- Glitch ----

constexpr const char* kGlitchSwitches[GlitchSlot::kEffects] = {"repOn", "revOn",  "tapeOn", "gateOn",
                                                               "pitOn", "crshOn", "frzOn",  "sctOn"};

// Effects are numbers into kGlitchSwitches, and the result holds them twice: as switch parameters
// and as the fx flags of slot 0. Their order has no effect and a repeated number changes nothing,
// as the loop only asks for each effect whether it is listed.
FlowPreset glitch(const char* name, std::vector<int32_t> effects, const PresetParams& own)
{
    GlitchData d;
    PresetParams params;
    for (int e = 0; e < GlitchSlot::kEffects; ++e) {
        const bool on = std::find(effects.begin(), effects.end(), e) != effects.end();
        // Off switches are written as 0 too, so an effect that is on by default goes off in a
        // preset that does not list it: {0, 4} gives "repOn" and "pitOn" 1 and the other switches
        // 0.
        params.emplace_back(kGlitchSwitches[e], on ? 1.0f : 0.0f);
        d.slots[0].fx[size_t(e)] = on;
    }
    params.insert(params.end(), own.begin(), own.end());
    return {name, std::move(params), d.toJson()};
}

// ---- Robin ----

FlowPreset robin(const char* name, const char* stations, const PresetParams& own)
{
    PresetParams params;
    // A letter found in stations gives 1, a missing one 0, so "AB" switches the other stations off
    // rather than leaving them at their defaults. Upper and lower case differ.
    for (const char* letter : kStationLetters)
        params.emplace_back(std::string("station") + letter, std::strchr(stations, letter[0]) != nullptr ? 1.0f : 0.0f);
    params.insert(params.end(), own.begin(), own.end());
    // Robin presets differ in their parameters only; each carries a new record, so applying one
    // also puts the instance's record back to its starting state.
    return {name, std::move(params), RobinData().toJson()};
}

} // namespace

// The strings of arpPat() come in the order pitch, gate, velocity, octave, roll, chance, wave.
// Parameters a row leaves out take their defaults when the preset is applied.
std::vector<FlowPreset> arpPresets()
{
    const char* const flat = "3333333333333333";
    std::vector<FlowPreset> t;
    t.push_back(arp("Init", {}, arpPat(flat, "e", "h", "0", "1", "j", "a")));
    t.push_back(arp("Rising Steps", {{"octaves", 2}, {"gateLength", 40}}, arpPat(flat, "d", "h", "0", "1", "j", "a")));
    // "hfgf" runs four times over the 16 steps as 0.8, 0.6, 0.7, 0.6.
    t.push_back(arp("Falling Rain", {{"direction", 1}, {"octaves", 2}, {"gateLength", 30}},
                    arpPat(flat, "c", "hfgf", "0", "1", "j", "a")));
    t.push_back(arp("Bounce House", {{"direction", 2}, {"octaves", 3}}, arpPat(flat, "d", "jfhf", "0", "1", "j", "a")));
    t.push_back(arp("Split Chord", {{"pitchRange", 50}, {"pitchQuant", 100}},
                    arpPat("3546352435463524", "d", "jghg", "0", "1", "j", "a")));
    t.push_back(arp("Shattered Triad", {{"pitchRange", 60}, {"pitchQuant", 100}, {"octaves", 2}},
                    arpPat("3.53.46.3.52.6.4", "e", "jfhf", "0", "1", "j", "a")));
    t.push_back(arp("Octave Pump", {{"octRange", 1}, {"gateLength", 30}, {"rate", 11}},
                    arpPat(flat, "c", "jfif", "-+-+-+-+-+-+-+-+", "1", "j", "a")));
    t.push_back(arp("Pulse Pad", {{"rate", 8}, {"gateLength", 90}, {"velRange", 60}},
                    arpPat(flat, "i", "jfhfjfhfjfhfjfhf", "0", "1", "j", "a")));
    t.push_back(arp("Lazy Pluck", {{"swing", 35}, {"gateLength", 25}},
                    arpPat("3534363534363534", "c", "jegejegejegejege", "0", "1", "j", "a")));
    // Rolls of 2, 3 and 4 fall on steps 2, 5 and 7, counted from 0, and again on 10, 13 and 15.
    t.push_back(arp("Ratchet Run", {{"rollDecay", 25}, {"octaves", 2}},
                    arpPat(flat, "d", "h", "0", "1121131411211314", "j", "a")));
    t.push_back(arp("Sparkle Dust", {{"direction", 3}, {"octaves", 3}, {"octRandom", 30}, {"chanceAmount", 100}},
                    arpPat(flat, "b", "fhjf", "+", "1", "fjhjfjhjgjhjfjhj", "a")));
    t.push_back(arp("Acid Slide Line", {{"pitchSlide", 40}, {"glide", 45}, {"pitchRange", 60}, {"pitchQuant", 30}},
                    arpPat("3363036336503363", "f", "jhfh", "0-00+00-0+000-0+", "1", "j", "a")));
    t.push_back(arp("Glass Harp Run", {{"rate", 14}, {"octaves", 4}, {"gateLength", 60}},
                    arpPat(flat, "f", "hghf", "0", "1", "j", "a")));
    t.push_back(arp("Loose Hands", {{"sorted", 0}, {"gateRandom", 40}, {"velRandom", 35}, {"swing", 15}},
                    arpPat(flat, "e", "h", "0", "1", "j", "a")));
    t.push_back(arp("Cloud Wander",
                    {{"rate", 10}, {"chanceDrift", 40}, {"direction", 3}, {"octaves", 2}, {"gateLength", 100}},
                    arpPat(flat, "j", "f", "0", "1", "hjgjhjgjhjgjhjgj", "a")));
    // Twelve steps, not sixteen, so the three-step velocity "jgg" fits four times and the accent
    // stays on the same steps in each pass.
    t.push_back(
        arp("Triplet Ladder", {{"rate", 10}, {"octaves", 2}}, arpPat("333333333333", "e", "jgg", "0", "1", "j", "a")));
    t.push_back(arp("Dotted Echo", {{"rate", 9}, {"direction", 1}, {"octaves", 2}},
                    arpPat(flat, "f", "jg", "0", "1", "j", "a")));
    t.push_back(arp("Stutter Climb", {{"rollDecay", 10}, {"rollCurve", 60}, {"octaves", 2}},
                    arpPat(flat, "d", "h", "0", "1111222233334444", "j", "a")));
    t.push_back(arp("Offbeat Stabs", {{"gateLength", 30}}, arpPat(".3.3.3.3.3.3.3.3", "c", "j", "0", "1", "j", "a")));
    t.push_back(arp("Morse Code", {{"gateRandom", 60}, {"chanceAmount", 80}, {"chanceSeed", 3}},
                    arpPat(flat, "bfbbfbfbbbfbfbbf", "h", "0", "1", "j", "a")));
    // The wave climbs from 0 to 1 over steps 0 to 9 and is back down to 3/9 at step 15, so the
    // next pass starts with a drop from 0.33 to 0.
    t.push_back(arp("Wave Painter", {{"waveDepth", 80}, {"waveSlide", 30}, {"octaves", 2}},
                    arpPat(flat, "f", "h", "0", "1", "j", "abcdefghijihgfed")));
    // Sounding steps are 0, 3, 6, 8, 11 and 14. Velocity cycles over the rests as well: steps 0, 3
    // and 6 read 'j' (1.0), steps 8, 11 and 14 read 'g' (0.7).
    t.push_back(arp("Minimal Pulse", {{"gateLength", 20}}, arpPat("3..3..3.3..3..3.", "c", "jgg", "0", "1", "j", "a")));
    t.push_back(arp("Seed Garden", {{"chanceAmount", 100}, {"chanceBias", -10}, {"chanceSeed", 7}, {"octaves", 2}},
                    arpPat(flat, "d", "h", "0", "1", "f", "a")));
    t.push_back(arp("Hocket", {{"octSpread", 50}, {"gateLength", 35}}, arpPat(flat, "d", "jf", "0", "1", "j", "a")));
    // A row with a second pattern: slot 0 climbs 0, 1, 2, 3 four times, slot 1 ends on 0, -1, -2,
    // -3, and the chain has slot 0 twice, then slot 1, then slot 0.
    t.push_back(arp("Question and Answer", {{"octaves", 2}, {"pitchQuant", 100}},
                    arpPat("3456345634563456", "d", "h", "0", "1", "j", "a"),
                    {arpPat("3456345634563210", "d", "h", "0", "1", "j", "a")}, {0, 0, 1, 0}));
    return t;
}

// Rows read {lane, kind, shape, rate, overrides}, lane and kind counted from 0. Where the two are
// equal, only on, kind and rate are written beside the overrides.
std::vector<FlowPreset> shaperPresets()
{
    std::vector<FlowPreset> t;
    t.push_back(shaper("Init", {{0, 0, "Gate 1/8", 4}}));
    t.push_back(shaper("Chopping Block", {{0, 0, "Gate 1/16", 4, {{"k2", 3}}}}));
    t.push_back(shaper("Slow Motion", {{1, 1, "Half time", 5}}));
    t.push_back(shaper("Stammer", {{1, 1, "Stutter 1/16", 4, {{"k1", 30}}}}));
    t.push_back(shaper("Backspin", {{1, 1, "Reverse", 4}}));
    t.push_back(shaper("Pulled Plug", {{1, 1, "Tape stop", 4}}));
    t.push_back(shaper("Scrub Hands", {{1, 1, "Scratch", 4, {{"k2", 30}}}}));
    t.push_back(shaper("Squelch Sweep", {{2, 2, "Saw down", 2, {{"k1", 70}, {"k4", 40}}}}));
    t.push_back(shaper("Duck Pump", {{0, 0, "Sidechain", 2, {{"smooth", 30}}}}));
    t.push_back(shaper("Side to Side", {{3, 3, "Sine", 4, {{"k3", 40}}}}));
    t.push_back(shaper("Rising Echo Slices", {{4, 4, "Offbeat", 4, {{"k3", 75}, {"grid", 6}}}}));
    t.push_back(shaper("Hot Valve Ramp", {{5, 5, "Saw", 4, {{"depth", 70}}}}));
    t.push_back(shaper("Swirl Wash", {{6, 6, "Triangle", 5, {{"k1", 60}}}}));
    t.push_back(shaper("Jet Stream Pulse", {{7, 17, "Gate 1/16", 4, {{"k1", 80}}}}));
    // Lane 7 with its own kind 7, so "l8_k1" is appended here, while the row above replaces a
    // descriptor value.
    t.push_back(shaper("Bit Staircase", {{7, 7, "Stairs up", 4, {{"k1", 80}}}}));
    t.push_back(shaper("Transistor Steps", {{7, 7, "4 steps", 4, {{"type", 6}, {"k1", 50}}}}));
    t.push_back(shaper("Chop and Open", {{0, 0, "Trance 1", 4}, {2, 2, "Exp up", 6, {{"k1", 40}}}}));
    t.push_back(shaper("Breathing Pad", {{0, 0, "Breath", 5, {{"floor", 35}, {"smooth", 40}}}}));
    t.push_back(shaper("Trance Chop", {{0, 0, "Trance 2", 4, {{"k1", 4}}}}));
    t.push_back(shaper("Offbeat Pump", {{0, 0, "Pump 1/4", 4, {{"floor", 15}}}}));
    t.push_back(shaper("Dub Throws", {{7, 9, "Offbeat", 4, {{"k1", 55}, {"k2", 55}}}}));
    t.push_back(shaper("Room Swells", {{7, 8, "Swell", 5}}));
    t.push_back(shaper("Tape Warble", {{7, 13, "Random curve", 4, {{"smooth", 60}}}}));
    t.push_back(shaper("Grain Shower", {{7, 14, "Random gate", 4}}));
    t.push_back(shaper("Halftime Drop", {{0, 0, "Sidechain", 2}, {1, 1, "Half time", 5, {{"depth", 0}}}}));
    // Lane 3 is listed before lane 0; that changes only the order of the pairs, since the record
    // stores lanes by number.
    t.push_back(shaper("Eighth Shimmer", {{3, 3, "Square", 1, {{"smooth", 20}}}, {0, 0, "Gate 1/8", 4}}));
    return t;
}

std::vector<FlowPreset> glitchPresets()
{
    std::vector<FlowPreset> t;
    t.push_back(glitch("Init", {0}, {}));
    t.push_back(glitch("Half Speed Drop", {0}, {{"time", 25}, {"chance", 40}, {"hold", 3}}));
    t.push_back(glitch("Plug Pull", {2}, {{"chance", 25}, {"hold", 3}, {"tapeDepth", 100}}));
    t.push_back(glitch("Triplet Stammer", {0}, {{"time", 62}, {"chance", 45}, {"hold", 1}}));
    t.push_back(glitch("Gate Chopper", {3}, {{"chance", 55}, {"gateRate", 5}, {"hold", 3}}));
    t.push_back(glitch("Flip Side", {1}, {{"chance", 30}, {"hold", 3}}));
    t.push_back(
        glitch("Build Up", {0, 4}, {{"chance", 60}, {"repSpeed", 50}, {"pitWalk", 50}, {"pitShift", 0}, {"hold", 5}}));
    t.push_back(glitch("Brake Lights", {2}, {{"chance", 20}, {"tapeCurve", 85}, {"tapeSpin", 60}, {"hold", 3}}));
    t.push_back(glitch("Bit Decay", {5}, {{"chance", 40}, {"crshBits", 5}, {"crshRate", 60}, {"decay", 40}}));
    t.push_back(glitch("Frozen Moment", {6}, {{"chance", 25}, {"frzSize", 80}, {"hold", 4}}));
    t.push_back(glitch("Spray Paint", {7}, {{"chance", 45}, {"sctAmt", 70}, {"sctWidth", 80}}));
    t.push_back(glitch("Haunted Circuit", {0, 1, 2, 3, 4, 5, 6, 7}, {{"chance", 35}, {"chaos", 40}}));
    t.push_back(glitch("Ping Pong Glitch", {0, 1}, {{"chance", 40}, {"stereo", 100}}));
    t.push_back(glitch("Locked Groove", {0, 1}, {{"chance", 35}, {"hold", 1}, {"loop", 2}, {"seed", 42}}));
    t.push_back(glitch("Three Four", {0, 3}, {{"chance", 40}, {"loop", 3}, {"hold", 2}, {"seed", 3}}));
    t.push_back(glitch("Dropouts", {0}, {{"chance", 40}, {"drop", 50}}));
    t.push_back(glitch("Streaker", {0, 5}, {{"chance", 25}, {"streak", 60}}));
    t.push_back(glitch("Pitch Jumper", {4}, {{"chance", 35}, {"pitShift", 7}, {"pitJump", 40}}));
    t.push_back(glitch("Shine Freeze", {6}, {{"chance", 30}, {"frzShine", 70}, {"frzMelt", 40}, {"hold", 3}}));
    t.push_back(glitch("Scatter Cloud", {7}, {{"chance", 60}, {"sctSize", 25}, {"sctAmt", 90}, {"hold", 4}}));
    t.push_back(glitch("Reverse Swells", {1}, {{"chance", 30}, {"revFade", 50}, {"decay", 30}, {"hold", 3}}));
    t.push_back(glitch("Crunch Roll", {0, 5}, {{"chance", 50}, {"repSize", 25}, {"crshBits", 7}}));
    t.push_back(glitch("Swing Stutter", {0}, {{"chance", 45}, {"swing", 40}}));
    // {2, 1} switches on the same effects as {1, 2}; the order is not kept anywhere.
    t.push_back(glitch("Tape Spin Back", {2, 1}, {{"chance", 30}, {"tapeSpin", 100}, {"hold", 3}, {"bend", 30}}));
    return t;
}

std::vector<FlowPreset> robinPresets()
{
    std::vector<FlowPreset> t;
    t.push_back(robin("Init", "ABCD", {}));
    t.push_back(robin("Human Touch", "ABCD", {{"vary", 25}, {"wobble", 15}, {"drift", 20}}));
    t.push_back(robin("Grab Bag", "ABCDEF", {{"mode", 1}, {"vary", 20}, {"wobble", 15}, {"level", 20}}));
    t.push_back(robin("Bounce Between", "ABCD", {{"mode", 3}, {"pan", 70}}));
    t.push_back(robin("Loose Reel", "ABC", {{"drift", 70}, {"wobble", 30}}));
    t.push_back(robin("Two Voices", "AB", {{"pan", 60}, {"level", 30}}));
    t.push_back(robin("Four Corners", "ABCD", {{"pan", 100}}));
    t.push_back(robin("Random Draw", "ABCDEFGH", {{"mode", 2}}));
    t.push_back(robin("Drummer Feel", "AB", {{"mode", 3}, {"vary", 30}, {"wobble", 20}}));
    t.push_back(robin("Double Tap", "ABCD", {{"times", 2}}));
    t.push_back(robin("Triple Tap", "ABC", {{"times", 3}, {"vary", 10}}));
    t.push_back(robin("Backwards Wheel", "ABCD", {{"run", 1}}));
    t.push_back(robin("Bar Reset", "ABCD", {{"reset", 1}, {"aFirst", 1}}));
    t.push_back(robin("Tight Cycle", "ABCD", {{"after", 0.5f}}));
    // Zeros spelled out hold whatever the defaults are; a suffix left out would take its default
    // from applyPreset.
    t.push_back(robin("Long Memory", "ABCD", {{"after", 5}, {"aFirst", 0}, {"reset", 0}}));
    t.push_back(robin("Eight Way", "ABCDEFGH", {{"vary", 10}}));
    t.push_back(robin("Glide Hand-off", "ABC", {{"glide", 60}, {"legato", 1}}));
    t.push_back(robin("Long Tails", "ABCD", {{"overlap", 80}, {"fade", 20}}));
    t.push_back(robin("Stay Put", "ABCD", {{"legato", 0}, {"steal", 1}, {"sameKey", 0}}));
    t.push_back(robin("Shuffled Pairs", "ABCDEF", {{"mode", 1}, {"times", 2}}));
    t.push_back(robin("Wide Drift", "ABCDEF", {{"drift", 50}, {"pan", 50}, {"vary", 15}}));
    t.push_back(robin("Retrig Rain", "ABCD", {{"retrig", 1}, {"mode", 2}, {"wobble", 25}}));
    return t;
}

} // namespace vtl::flow
