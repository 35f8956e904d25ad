#pragma once

// The system's fixed counts, written once. Every module, record and engine
// structure sized by one of them refers to it here (directly or through a
// module alias, such as fx::kNumSlots or mod::kNumLfos), so a count
// cannot drift between the registry, the patch record and the engine.
// Changing one changes the parameter registry and the saved-state layout.

namespace vtl {

// Voices the engine owns and renders.
constexpr int kNumVoices = 40;

// Sound sources and processors of one voice.
constexpr int kNumOscillators = 8;  // "oscA_" .. "oscH_"
constexpr int kNumNoiseLayers = 2;  // "noise1_", "noise2_"
constexpr int kNumFilters = 2;      // "f1_", "f2_"
constexpr int kNumEnvelopes = 32;   // "env1_" .. "env32_"; envelope 1 is the amplitude
constexpr int kNumLfos = 10;        // "lfo1_" .. "lfo10_"
constexpr int kNumMacros = 9;       // "macro1" .. "macro9"
constexpr int kNumModSources = 101; // modulation source codes 0..100 (core/ModSrc.h)

// Effect slots of the rack: "fx01_" .. "fx48_".
constexpr int kNumFxSlots = 48;

// Flow modules: cards in the order of flow::kCards (Arp, Shaper, Glitch,
// Robin), with their instances ("arp1_" .. "arp4_", "shaper1_" .. "shaper4_", "glitch1_" ..
// "glitch4_", "robin1_").
constexpr int kNumFlowCards = 4;
constexpr int kNumArps = 4;
constexpr int kNumShapers = 4;
constexpr int kNumGlitches = 4;
constexpr int kNumRobins = 1;
constexpr int kMaxFlowInstances = 4; // the most instances any card has

// Module sizes: the module, its patch record, the engine and the editor all
// size by these.
constexpr int kNumGlitchEffects = 8; // effects of one Glitch
constexpr int kNumShaperLanes = 8;   // lanes of one Shaper
constexpr int kNumRobinStations = 8; // stations of the Robin
constexpr int kNumRouteSlots = 256;  // modulation route slots: a route's index & 0xFF
constexpr int kMaxHeldNotes = 32;    // notes held at once, per arp lane and per engine lane

// Layers of the chop sampler.
constexpr int kNumChopLayers = 4;

// Time grid: voices, oscillators and modulation advance in control steps of
// kControlGrid samples, and the engine renders in chunks of at most
// kMaxChunk frames (longer host blocks are split).
constexpr int kControlGrid = 32;
constexpr int kMaxChunk = 4096;

} // namespace vtl
