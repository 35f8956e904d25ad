/*
 * Turns a recipe's macro choices into Designer routes. A typical macro function names the macro
 * and sets its starting value, routes it to parameter ids built from filter, effect or LFO
 * numbers, and may push a sentence to d.notes. The effect slots it receives are those returned by
 * the add functions, so the effects must be added first. The last three functions route velocity,
 * an envelope or an LFO instead of a macro.
 */
#include "osc/OscParams.h"
#include "presets/Toolkit.h"

namespace vtl::presets {

namespace {

// Maps m = 1 to Macro1 by offset, so the macro entries of ModSrc must stay consecutive.
ModSrc macroSrc(int m)
{
    return ModSrc(int(ModSrc::Macro1) + m - 1);
}

// "Macro m name" after a lead-in; built by appending (GCC 12 misreads chained
// temporaries here as overlapping copies).
std::string macroWords(const char* lead, int m, const std::string& name)
{
    // The lead brings its own trailing space, and an empty name adds none: "Turn up " with m = 3
    // gives "Turn up Macro 3".
    std::string s = lead;
    s.append("Macro ").append(std::to_string(m));
    if (!name.empty())
        s.append(" ").append(name);
    return s;
}

// Filter 1 with "cut" gives "f1_cut".
std::string filterId(int n, const char* suffix)
{
    std::string id = "f";
    return id.append(std::to_string(n)).append("_").append(suffix);
}

} // namespace

// Starts at 0.5 so that the two-way routes have equal travel on both sides. Resonance follows at a
// quarter of the cutoff amount: 0.4 on the cutoff gives 0.1.
void macroTone(Designer& d, int m, int n, float amount, const std::string& name)
{
    d.macro(m, name, 0.5f);
    d.route(macroSrc(m), filterId(n, "cut"), amount, true);
    d.route(macroSrc(m), filterId(n, "res"), 0.25f * amount, true);
    d.notes.push_back(macroWords("", m, name) + " darkens it to the left and opens it up to the right");
}

void macroSpace(Designer& d, int m, int reverbSlot, int delaySlot, const std::string& name)
{
    d.macro(m, name, 0.5f);
    // A negative slot means there is no such effect, as when the rack was full, and its routes are
    // left out.
    if (reverbSlot >= 0) {
        d.route(macroSrc(m), d.fxId(reverbSlot, 4), 0.5f, true);
        d.route(macroSrc(m), d.fxId(reverbSlot, 2), 0.35f, true);
    }
    if (delaySlot >= 0)
        d.route(macroSrc(m), d.fxId(delaySlot, 4), 0.4f, true);
    d.notes.push_back(macroWords("", m, name)
                      + (delaySlot >= 0 ? " sets the room and the echoes" : " sets how big the room is"));
}

// Starts at 0 with one-way routes, so dirt comes in only as the macro is raised. The drive slot
// and extraId are independent: a negative slot or an empty id skips just its own routes.
void macroGrit(Designer& d, int m, int driveSlot, const std::string& extraId, float amount, const std::string& name)
{
    d.macro(m, name, 0.0f);
    if (driveSlot >= 0) {
        d.route(macroSrc(m), d.fxId(driveSlot, 1), 0.5f, false);
        d.route(macroSrc(m), d.fxId(driveSlot, 4), 0.6f, false);
    }
    if (!extraId.empty())
        d.route(macroSrc(m), extraId, amount, false);
    d.notes.push_back(macroWords("", m, name) + " adds dirt");
}

void macroAttack(Designer& d, int m, float amount)
{
    d.macro(m, "Attack", 0.0f);
    d.route(macroSrc(m), "env1_attack", amount, false);
    // The second envelope moves a little less than the first: an amount of 0.5 becomes 0.4 here.
    d.route(macroSrc(m), "env2_attack", 0.8f * amount, false);
}

void macroRelease(Designer& d, int m, float amount)
{
    d.macro(m, "Release", 0.0f);
    d.route(macroSrc(m), "env1_release", amount, false);
}

void macroLfoDepth(Designer& d, int m, int k, const std::string& name, float value)
{
    d.macro(m, name, value);
    const std::string depth = "lfo" + std::to_string(k) + "_depth";
    // Clears the LFO's own depth so that the movement comes from the macro. This overwrites an
    // earlier depth, so call it after the LFO is set up.
    d.set(depth, 0.0f);
    d.route(macroSrc(m), depth, 0.5f, false);
    d.notes.push_back(macroWords("Turn up ", m, "").append(" to set it moving"));
}

// All targets share the bipolar flag but keep their own amounts. A bipolar macro should be given a
// value of 0.5 to match the "from the middle" wording of its note.
void macroMulti(Designer& d, int m, const std::string& name, float value,
                const std::vector<std::pair<std::string, float>>& targets, bool bipolar)
{
    d.macro(m, name, value);
    for (const auto& [id, amount] : targets)
        d.route(macroSrc(m), id, amount, bipolar);
    d.notes.push_back(macroWords("Try ", m, name).append(bipolar ? " either way from the middle" : ""));
}

void velocityTo(Designer& d, const std::string& id, float amount)
{
    d.route(ModSrc::Velocity, id, amount, false);
}

void filterEnv(Designer& d, int n, int k, float amount)
{
    d.route(envSrc(k), filterId(n, "cut"), amount, false);
}

// Reprograms LFO k even when the mask selects nothing, so k should not be an LFO the recipe
// already uses for something else.
void vibrato(Designer& d, int k, uint32_t oscMask, float cents, float rate, bool wheel, float delay)
{
    d.lfo(k, 0, rate, 1.0f, 1);
    d.lfoMore(k, 0.4f, delay, 0.0f, false);
    const ModSrc src = lfoSrc(k);
    // Only bits 0 to 3 are looked at; a mask of 5 reaches Osc A and C.
    for (int i = 0; i < 4; ++i) {
        if (((oscMask >> i) & 1u) == 0)
            continue;
        const std::string id = oscPrefix(i) + "cent";
        // The amount is the same in both branches, so 10 cents gives 0.05; with wheel set, the mod
        // wheel scales that route.
        if (wheel)
            d.routeAux(src, id, cents / 200.0f, ModSrc::ModWheel, true);
        else
            d.route(src, id, cents / 200.0f, true);
    }
}

} // namespace vtl::presets
