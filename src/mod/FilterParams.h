#pragma once

#include "core/Counts.h"
#include "mod/FilterDsp.h"

#include <cstdint>

namespace vtl {

class ParamTable;
template <class Index>
struct ParamGroup;

// Registers the 14 parameters of each voice filter ("f1_", "f2_") and
// "filt_routing": 29 in all. Called once while the registry is built.
void addFilterParams(ParamTable& table);

} // namespace vtl

namespace vtl::filter {

// "f1_" for filter 0, "f2_" for any other.
const char* paramPrefix(int filter);

// Registry indices of one voice filter's parameters; -1 until resolved.
struct ParamIndex {
    int32_t type = -1;
    int32_t cut = -1;
    int32_t res = -1;
    int32_t drive = -1;
    int32_t env = -1;
    int32_t spread = -1;
    int32_t poles = -1;
    int32_t mix = -1;
    int32_t postDrive = -1;
    int32_t driveType = -1;
    int32_t vel = -1;
    int32_t track = -1;
    int32_t sendSub = -1;
    int32_t sendNoise = -1;

    // Filter 1 for filter 0, filter 2 for any other. Message thread; an
    // unregistered id aborts (see ParamGroup::resolveInto).
    static ParamIndex resolve(const ParamTable& table, int filter);
};

// The table of one filter's 14 parameters ("f1_" for filter 0, "f2_" for
// any other): registers them and resolves ParamIndex.
const ParamGroup<ParamIndex>& paramGroup(int filter);

// Index of "filt_routing"; aborts when it is not registered.
int routingParam(const ParamTable& table);

// Params of one filter from a value vector indexed by registry index, a MIDI
// note (may be fractional), an envelope value and a velocity 0..1. Every value
// is clamped, so any vector gives valid Params. Audio thread; never allocates.
Params makeParams(const ParamIndex& index, const float* values, float note, float env, float vel);

// The cutoff of makeParams from plain values: velocity opens by up to 4
// octaves, the envelope moves by up to 10 octaves either way, and tracking is
// one octave per octave at track 0.2, around note 60. Clamped to 20..20000 Hz.
float trackedCutoff(float cut, float track, float note, float env, float envAmount, float vel, float velAmount);

} // namespace vtl::filter
