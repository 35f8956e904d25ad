/*
 * Describes the Resynth engine to the rest of the program and supplies the spectrum it falls back
 * on. resynthDesc builds one table of knobs and mode menus on its first call and returns that same
 * object afterwards; the engine reads ranges, defaults and menu sizes from it. sawAnalysis does
 * the same for a one-frame saw, played when a note has no usable analysis. The engine looks knobs
 * and modes up by the indices set here, so both sides must change together.
 */
#include "osc/ResynthEngine.h"

#include "content/ResynthData.h"

namespace vtl::osc {

namespace {

KnobDesc resynthKnob(const char* name, const char* tip, float min, float max, float def, float skew, const char* unit,
                     bool bipolar = false)
{
    return KnobDesc{
        .name = name, .tip = tip, .min = min, .max = max, .def = def, .skew = skew, .unit = unit, .bipolar = bipolar};
}

} // namespace

const EngineDesc& resynthDesc()
{
    // A function-local static is initialised once, even if several threads arrive together.
    // ResynthEngine::prepare calls in early so that the table exists before the first note.
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Resynth;
        d.name = engineName(EngineType::Resynth);
        d.sections = {"Play", "Sculpt"};
        d.knobs[0] =
            resynthKnob("Scan", "How fast playback moves through the sample: 0 holds still, centre is natural speed",
                        0.0f, 400.0f, 100.0f, 0.5f, "%");
        d.knobs[1] = resynthKnob("Stretch", "Slows playback without changing pitch; all the way up freezes it", 0, 100,
                                 0, 1, "%");
        d.knobs[2] =
            resynthKnob("Sieve", "Throws away parts of the sound; right-click for the Sieve mode", 0, 100, 0, 1, "%");
        d.knobs[3] =
            resynthKnob("Shape", "Morphs the sample toward a plain waveform, keeping its pitch", 0, 100, 0, 1, "%");
        d.knobs[4] = resynthKnob("Drive", "Pushes the rebuilt sound into distortion; right-click for the Drive mode", 0,
                                 100, 0, 1, "%");
        // Index 5 is skipped and keeps whatever EngineDesc sets by default.
        d.knobs[6] = resynthKnob("Quality", "How much detail the rebuilt sound keeps: low is skeletal and lo-fi", 0,
                                 100, 100, 1, "%");
        d.knobs[7] = resynthKnob("Formant", "Voice size and vowel colour, from giant to chipmunk, pitch unchanged", -24,
                                 24, 0, 1, "st", true);
        d.knobs[8] = resynthKnob("Tilt", "Tilts the tone: left darker, right brighter", -100, 100, 0, 1, "%", true);
        d.knobs[9] = resynthKnob("Crush", "Bit and sample-rate reduction for lo-fi grit", 0, 100, 0, 1, "%");
        d.knobs[10] = resynthKnob("Start", "Where in the recording each note begins", 0, 100, 0, 1, "%");
        d.knobs[11] =
            resynthKnob("Melt", "Smears the sound across time so sharp starts dissolve into a pad", 0, 100, 0, 1, "%");
        // The item order must match the SieveMode enum, because the engine switches on the item's
        // index. The same holds for ShapeMode and DriveCrush::Mode in the two menus below.
        d.modes[0] = ModeDesc{.name = "Sieve mode",
                              .items = {"Floor", "Sparse", "Cloak", "Flicker", "Rake", "Parity"},
                              .def = 0,
                              .knob = 2};
        d.modes[1] =
            ModeDesc{.name = "Shape",
                     .items = {"Sine", "Square", "Saw", "Triangle", "Pulse", "Organ", "Half", "Vowel", "Metal"},
                     .def = 0,
                     .knob = 3};
        d.modes[2] = ModeDesc{.name = "Drive mode",
                              .items = {"Saturate", "Bloom", "Glint", "Moire", "Foldback", "Ember"},
                              .def = 0,
                              .knob = 4};
        // Leaves warp 2 to the host, which has applyWarp2 for engines that do not apply it.
        d.warp2Inside = false;
        d.content = SourceContent::Resynth;
        d.cpuWeight = 3.0f;
        d.voice = VoiceHooks{};
        return d;
    }();
    return desc;
}

namespace rs {

const ResynthData& sawAnalysis()
{
    static const ResynthData saw = [] {
        ResynthData d;
        d.name = "Saw";
        d.sampleRate = 48000.0;
        d.hop = 256;
        d.frames = 1;
        d.partials = 64;
        // Partial k sits at k times the note with level 0.5 / k, so 0.5, 0.25, 0.167 and so on.
        // With a single frame the play position has nowhere to go, and the spectrum holds for the
        // whole note.
        for (int k = 1; k <= 64; ++k) {
            d.freqs.push_back(float(k));
            d.amps.push_back(0.5f / float(k));
        }
        d.noise.assign(ResynthData::kNoiseBands, 0.0f);
        d.root = 261.63f;
        return d;
    }();
    return saw;
}

} // namespace rs
} // namespace vtl::osc
