#pragma once

#include "mod/FilterDelay.h"
#include "mod/FilterSvf.h"

// Filter reverb (algorithm 13): four or six parallel feedback combs per
// channel into two series all-passes. Two types put a resonant low pass in
// front of fixed-size combs; the other two let the cutoff set the room size.
namespace vtl::filter {

struct Slot;
struct Ctx;

constexpr int kReverbMaxCombs = 6;

struct ReverbChannel {
    Delay comb[kReverbMaxCombs];
    Delay allpass[2];
    float combDelay[kReverbMaxCombs]; // six-comb types, samples
    OnePole damp[kReverbMaxCombs];
    SvfSection input; // four-comb types
};

struct ReverbState {
    ReverbChannel ch[2];
    float combFb;
    float wetLevel;
    float apGain;
};

void reverbInit(Slot& slot);
void reverbUpdate(Slot& slot, const Ctx& ctx);
void reverbRun(Slot& slot, float* left, float* right, int count);

} // namespace vtl::filter
