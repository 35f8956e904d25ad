#pragma once

#include "core/Counts.h"
#include "mod/Lfo.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtl {
class ParamTable;
struct HostTime;
template <class Index>
struct ParamGroup;

// Registers the LFO parameters (10 LFOs and the global clock); returns the last index.
int addLfoParams(ParamTable& table);
} // namespace vtl

namespace vtl::mod {

using ::vtl::kNumLfos;
constexpr int kNumLfoDivisions = 19;

// Registry indices of one LFO's parameters followed by the three global
// clock parameters; -1 for an id not registered.
struct LfoParamIndex {
    enum : int {
        Rate,
        Sync,
        Div,
        Shape,
        Phase,
        Depth,
        Mode,
        Loop,
        Mono,
        Host,
        Reseed,
        Dir,
        Trip,
        Dot,
        Uni,
        Rise,
        Delay,
        Smooth,
        Swing,
        GlobalClock,
        GlobalRate,
        GlobalDiv,
        Count
    };
    std::array<int32_t, Count> idx;

    LfoParamIndex() { idx.fill(-1); }
    int operator[](int k) const { return idx[size_t(k)]; }
};

// The table of LFO i's (0-based, clamped to 0..9) 19 parameters, and the
// table of the three shared clock parameters: they register the LFO group
// and resolve LfoParamIndex.
const ParamGroup<LfoParamIndex>& lfoParamGroup(int i);
const ParamGroup<LfoParamIndex>& lfoGlobalParamGroup();
// Indices of LFO i (0-based) and of the clock parameters in the table; the
// LFO's own are -1 for i outside 0..9. An unregistered id aborts.
LfoParamIndex lfoParamIndex(const ParamTable& table, int i);

// Name of a note division (index clamped to 0..18).
std::string lfoDivName(int index);
// Cycles per quarter note of a division. Triplets shorten the cycle to 2/3,
// dotted notes lengthen it by 1.5; "bar" divisions follow the time signature.
double lfoDivCyclesPerQuarter(int division, bool triplet, bool dotted, int numerator, int denominator) noexcept;

// The LFO's settings from a value vector and the host time (audio thread).
LfoParams lfoParamsFromValues(const float* values, const LfoParamIndex& index, const HostTime& host) noexcept;

// Behaviour switches packed into one int (bit 15 always set) and back.
int lfoBehaviourBits(const float* values, const LfoParamIndex& index);
void lfoApplyBehaviourBits(int bits, float* values, const LfoParamIndex& index);

} // namespace vtl::mod
