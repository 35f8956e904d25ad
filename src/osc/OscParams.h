#pragma once

#include "core/Counts.h"
#include "osc/Engine.h"

#include <cstdint>
#include <string>

namespace vtl {

class ParamTable;
template <class Index>
struct ParamGroup;

// Parameter-id prefix of oscillator i: "osc" + ('A' + i) + "_". Unchecked.
std::string oscPrefix(int i);

// Registers the 8 x 67 oscillator parameters (registration group 1, so
// oscillator i owns indices 67 i .. 67 i + 66).
void addOscParams(ParamTable& table);

namespace osc {

using ::vtl::kNumOscillators;
constexpr int kOscParamCount = 67;
constexpr int kNumBlendSlots = 4;
// Blend source codes: 0..7 the oscillators, 8 noise, 9 the oscillator itself, 10..19 the LFOs.
constexpr int kBlendNoise = kNumOscillators;
constexpr int kBlendSelf = kNumOscillators + 1;
constexpr int kBlendFirstLfo = kNumOscillators + 2;
constexpr int kNumBlendSources = kBlendFirstLfo + kNumLfos;

// Registry indices of one oscillator's parameters; -1 where an id is absent.
struct OscParamIds {
    int32_t on = -1, engine = -1, source = -1, level = -1, pan = -1, oct = -1, semi = -1, cent = -1, coarse = -1,
            porta = -1, glide = -1, phase = -1, rand = -1, f1 = -1, f2 = -1, sub = -1, subOct = -1, subShape = -1,
            subDrive = -1, warp2 = -1, warp2Mode = -1, low = -1, high = -1;
    int32_t blend[kNumBlendSlots] = {-1, -1, -1, -1};
    int32_t blendMode[kNumBlendSlots] = {-1, -1, -1, -1};
    int32_t blendSource[kNumBlendSlots] = {-1, -1, -1, -1};
    int32_t uniVoices = -1, uniStack = -1, uniRange = -1, uniDetune = -1, uniBlend = -1, uniWidth = -1, mute = -1,
            solo = -1;
    int32_t knobs[kNumEngineKnobs];
    int32_t modes[kNumEngineModes];

    OscParamIds();

    // Looks up oscillator i's ids in the table. Message thread (allocates);
    // i outside 0..7 gives -1 everywhere; an unregistered id of a valid
    // oscillator aborts.
    static OscParamIds resolve(const ParamTable& table, int i);
};

// The table of oscillator i's (clamped to 0..7) 67 parameters: registers
// them and resolves OscParamIds.
const ParamGroup<OscParamIds>& oscParamGroup(int i);

// Name tables of the choice parameters; out-of-range values give the
// fallback ("Off", "?", "Off", "Sine").
const char* blendModeName(int m);
const char* blendSourceName(int s);
const char* stackName(int s);
const char* subShapeName(int s);

} // namespace osc
} // namespace vtl
