/*
 * Adds a supporting oscillator to a preset and returns the phrase that describes it. Both
 * functions read Designer::oscMask to find a free slot, but from opposite ends: addLayer climbs
 * from Osc B and addBlend descends from Osc D, and neither takes Osc A. Their early returns come
 * before any draw, so whether a slot is free also decides how far the random sequence advances.
 */
#include "osc/OscParams.h"
#include "presets/Toolkit.h"

#include <array>

namespace vtl::presets {

namespace {

// Bit o of the mask stands for oscillator o, so a mask of 3 means A and B are taken.
bool inUse(const Designer& d, int o)
{
    return (d.oscMask >> o) & 1u;
}

} // namespace

std::string addLayer(Designer& d, Rng& rng, Layer layer, float level)
{
    // With A and B in use the search stops at 2, which is Osc C; reaching 4 means B to D are all
    // taken.
    int x = 1;
    while (x <= 3 && inUse(d, x))
        ++x;
    if (x > 3)
        return {};

    using osc::EngineType;
    switch (layer) {
    case Layer::FieldGrains: {
        // The inner draw picks where the sample range starts and completes before smp::in runs,
        // giving a sample in 1730..1839 or 1590..1699.
        const int content = smp::in(rng, oneOf(rng, std::array<int, 2>{1730, 1590}), 110);
        d.osc(x, EngineType::Granular, content, level);
        d.knob(x, 2, pick(rng, 10.0f, 18.0f));
        d.knob(x, 3, pick(rng, 150.0f, 300.0f));
        d.knob(x, 4, 60.0f).knob(x, 10, 90.0f).cuts(x, 0.35f, 1.0f);
        return "a breath of grains from a field recording";
    }
    case Layer::AdditiveShine: {
        d.osc(x, EngineType::Harmonic, wt::inCategory(rng, 308, 348), level);
        d.tune(x, 1, 0, 0.0f);
        // The remainder is 0..32, so the knob gets a whole number from 16 to 48.
        d.knob(x, 2, float(16 + int(rng.next() % 33)));
        d.knob(x, 10, pick(rng, 20.0f, 50.0f));
        return "additive shine an octave up";
    }
    case Layer::FmBody: {
        d.osc(x, EngineType::Fm, 0, level).tune(x, -1, 0, 0.0f);
        d.knob(x, 2, float(oneOf(rng, std::array<int, 2>{1, 2})));
        d.knob(x, 3, pick(rng, 8.0f, 22.0f));
        return "a soft FM body an octave down";
    }
    case Layer::ModalStrike: {
        d.osc(x, EngineType::Modal, 0, level);
        d.mode(x, 1, oneOf(rng, std::array<int, 3>{6, 7, 0}));
        d.knob(x, 3, pick(rng, 8.0f, 20.0f));
        d.knob(x, 1, pick(rng, 70.0f, 95.0f));
        d.knob(x, 4, pick(rng, 40.0f, 90.0f));
        return "a modelled strike on the attack";
    }
    case Layer::SubOctave: {
        d.osc(x, EngineType::Wavetable, oneOf(rng, std::array<int, 2>{0, 1}), level).tune(x, -1, 0, 0.0f);
        return "a sub an octave down";
    }
    case Layer::TunedGrains:
    // Shares the TunedGrains body, so an unknown Layer value still adds a layer and a phrase.
    default: {
        const int content = smp::in(rng, oneOf(rng, std::array<int, 3>{1180, 1470, 1000}), 110);
        d.osc(x, EngineType::Granular, content, level);
        d.knob(x, 2, pick(rng, 12.0f, 22.0f));
        d.knob(x, 3, pick(rng, 80.0f, 160.0f));
        d.knob(x, 4, 40.0f).knob(x, 6, 1.0f).knob(x, 9, 25.0f).knob(x, 10, 80.0f);
        return "a halo of tuned grains";
    }
    }
}

std::string addBlend(Designer& d, Rng& rng, int target, bool phaseBend, float amount)
{
    // The range test must come first, since target is used as a shift count here and as an index
    // into oscEngine below.
    if (target < 0 || target > 7 || !inUse(d, target))
        return {};
    const auto engine = osc::EngineType(d.oscEngine[size_t(target)]);
    if (engine != osc::EngineType::Wavetable && engine != osc::EngineType::Fm && engine != osc::EngineType::Harmonic)
        return {};
    // The modulator can never be the target itself, because the target was just found in use.
    int m = 3;
    while (m >= 1 && inUse(d, m))
        --m;
    if (m < 1)
        return {};

    // Level 0 keeps the sine out of the mix; it is there only as the source for the blend.
    d.osc(m, osc::EngineType::Wavetable, 0, 0.0f);
    // Repeated entries weight the draw: octave 0 fills two of four places, and 0 semitones two of
    // three.
    const int octave = oneOf(rng, std::array<int, 4>{0, 1, 0, 2});
    const int semis = oneOf(rng, std::array<int, 3>{0, 0, 7});
    d.tune(m, octave, semis, 0.0f);
    d.blend(target, 2, phaseBend ? 4 : 1, m, amount);
    // Velocity also drives the blend amount in proportion, so an amount of 0.5 gives a route of
    // 0.3.
    d.route(ModSrc::Velocity, oscPrefix(target) + "b2", 0.6f * amount, false);
    return phaseBend ? "phase-bent by a silent sine" : "frequency-modulated by a silent sine";
}

} // namespace vtl::presets
