#pragma once

#include "core/Counts.h"
#include "core/ModSrc.h"
#include "flow/FlowParams.h"
#include "fx/FxKind.h"
#include "fx/FxKindDesc.h"
#include "osc/Engine.h"
#include "patch/PatchFile.h"
#include "patch/PresetBuilder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The vocabulary factory recipes build their patches in. A full designer
// writes through a PresetBuilder; a dry one only keeps the records recipes
// branch on (oscillators in use, macro count, effect slots, notes), so a
// recipe run dry and run full makes the same decisions. One thread at a time.
namespace vtl::presets {

// The metadata of one factory preset.
struct Meta {
    std::string name;
    std::string type;
    std::string description;
    std::vector<std::string> styles;
    std::vector<std::string> nouns;
};

// Process-wide diagnostics of full designers (unknown filter names). Never
// cleared. Appends are guarded; read it only while no designer is building.
const std::vector<std::string>& designWarnings();

// A knob value in its own units as a 0..1 position: clamped to the knob's
// range, through its skew; 0 when the range is empty or the value is NaN.
float knobPosition(const osc::KnobDesc& d, float value);
float knobPosition(const fx::KnobDesc& d, float value);
// An engine mode's default as the oscillator stores it: limited to 0..63.
int modeDefault(int def);

class Designer {
public:
    static constexpr int kSlots = kNumFxSlots;

    std::vector<std::string> notes; // macro sentences, in call order
    bool dry = false;
    std::unique_ptr<PresetBuilder> builder; // null on a dry designer
    int macroCount = 0;
    int fxCount = 0; // effects handed out by a dry designer
    uint32_t oscMask = 0;
    std::array<int, kNumOscillators> oscEngine{};
    std::array<int, kSlots> fxKind{};
    std::array<int, kSlots> fxType{};
    int unknownIds = 0; // writes naming an id the registry does not know

    explicit Designer(bool isDry);

    Designer& set(const std::string& id, float value);
    Designer& setNorm(const std::string& id, float position);
    float get(const std::string& id) const;
    PatchFile finish(const Meta& meta);

    // Oscillators (0 = Osc A .. 7 = Osc H); knob values in the knob's units.
    Designer& osc(int o, osc::EngineType engine, int source, float level);
    Designer& knob(int o, int k, float value);
    Designer& mode(int o, int m, int value);
    Designer& tune(int o, int oct, int semi, float cent);
    Designer& unison(int o, int voices, float detune, float width, int stack, float blend);
    Designer& sub(int o, float level, int oct, int shape);
    Designer& send(int o, float toFilter1, float toFilter2);
    Designer& pan(int o, float p);
    Designer& phase(int o, float ph, float random);
    Designer& blend(int o, int slot, int mode, int sourceOsc, float amount);
    Designer& warp2(int o, int mode, float amount);
    Designer& cuts(int o, float low, float high);
    Designer& porta(int o, float amount);

    Designer& noise(int type, float level, float toFilter1, float toFilter2);
    Designer& filter(int n, const char* typeName, float cut, float res, float drive);
    Designer& filterMore(int n, float env, float track, float vel, float mix);
    Designer& filterSends(int n, bool sub, bool noise);
    Designer& parallel(bool isParallel);

    Designer& env(int n, float attack, float decay, float sustain, float release, float attackCurve, float decayCurve,
                  float releaseCurve);
    Designer& envDelay(int n, float delay);
    Designer& envLoop(int n, bool loop);
    Designer& lfo(int n, int shape, float rate, float depth, int mode);
    Designer& lfoSync(int n, int shape, int division, float depth, int mode);
    Designer& lfoPattern(int n, int libraryIndex);
    Designer& lfoMore(int n, float rise, float delay, float smooth, bool mono);

    Designer& mono(bool legato, float porta);
    Designer& voices(int count);
    Designer& gain(float decibels);

    Designer& route(ModSrc src, const std::string& id, float amount, bool bipolar);
    Designer& routeAux(ModSrc src, const std::string& id, float amount, ModSrc aux, bool bipolar);
    Designer& macro(int n, const std::string& name, float value);
    Designer& macroRoute(int n, const std::string& id, float amount);

    // Places an effect at the end of the rack; its slot, or -1 once all 48
    // slots are taken (the knob, pill and menu calls ignore -1).
    int fx(fx::Kind kind, int type, uint8_t lit, bool send);
    std::string fxId(int s, int k) const;
    Designer& fxKnob(int s, int k, float value);
    Designer& fxPill(int s, int p, bool on);
    Designer& fxMenu(int s, int m, int value);

    Designer& arp(int preset, uint8_t mask, int rate);
    Designer& robin(int preset, uint8_t mask);
    Designer& arpRobin(int arpPreset, int robinPreset, uint8_t mask, int rate);
    Designer& connectNotes(uint32_t node, uint8_t mask);
    Designer& flowSet(flow::Card card, const std::string& suffix, float value);
    Designer& shaper(int preset);
    Designer& shaperGate(const std::string& shape, int rate, float depth);
    Designer& glitch(int preset, float chance, float mix);

private:
    // The card's first value in the builder's vector, or null.
    float* cardValues(flow::Card card);
    void loadCardPreset(flow::Card card, int preset);
    // Loads the card's factory preset and switches the card on.
    void switchOn(flow::Card card, int preset);
    // A new node of instance 0 at (160, y), fed by a note cable from `from`.
    uint32_t addNoteNode(graph::NodeKind kind, uint32_t from, float y);
    // Writes straight into the card's value, unclamped; nothing when absent.
    void cardWrite(flow::Card card, const std::string& suffix, float value);
    void setStations(uint8_t mask);
    uint32_t ensureNode(graph::NodeKind kind, float x, float y);
};

} // namespace vtl::presets
