#pragma once

#include "mod/FilterDsp.h"

namespace vtl {

class ParamTable;

// Registers the 14 parameters of each voice filter ("f1_", "f2_") and
// "filt_routing": 29 in all. Called once while the registry is built.
void addFilterParams(ParamTable& table);

} // namespace vtl

namespace vtl::filter {

// "f1_" for filter 0, "f2_" for any other.
const char* paramPrefix(int filter);

// Registry indices of one voice filter's parameters; -1 until resolved.
struct ParamIndex {
    int type = -1;
    int cut = -1;
    int res = -1;
    int drive = -1;
    int env = -1;
    int spread = -1;
    int poles = -1;
    int mix = -1;
    int postDrive = -1;
    int driveType = -1;
    int vel = -1;
    int track = -1;
    int sendSub = -1;
    int sendNoise = -1;

    // Filter 1 for filter 0, filter 2 for any other. Message thread.
    static ParamIndex resolve(const ParamTable& table, int filter);
};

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
