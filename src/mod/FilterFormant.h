#pragma once

#include "mod/FilterSvf.h"

// Formant filters (algorithm 8): five parallel band passes per channel tuned
// to the formants of a sung vowel. Fixed-vowel types shift all formants with
// the cutoff; sweep types move through a, e, i, o, u.
namespace vtl::filter {

struct Slot;
struct Ctx;

constexpr int kFormants = 5;

// Five formants of one voice singing one vowel.
struct FormantSet {
    float freq[kFormants]; // Hz
    float gainDb[kFormants];
    float width[kFormants]; // bandwidth, Hz
};

struct FormantChannel {
    SvfSection sec[kFormants];
    float weight[kFormants]; // k 10^(gain / 20)
};

struct FormantState {
    FormantChannel ch[2];
    float gain; // output gain
};

// Voice 0 bass, 1 tenor, 2 alto, 3 soprano; vowel 0..4 a, e, i, o, u; both clamped.
const FormantSet& formantTable(int voice, int vowel);

void formantUpdate(Slot& slot, const Ctx& ctx);
void formantRun(Slot& slot, float* left, float* right, int count);

} // namespace vtl::filter
