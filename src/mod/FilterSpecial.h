#pragma once

#include "mod/FilterDelay.h"
#include "mod/FilterSvf.h"

// Phase, shift and lo-fi filters (algorithms 9, 10, 11, 14 to 18 and 20):
// phasers, the diffusor, frequency shifters, ring modulators, bit-crush,
// waveshaper, grain mask, sample-and-hold and radio.
namespace vtl::filter {

struct Slot;
struct Ctx;

// 90-degree phase-difference network: two chains of four second-order
// all-pass sections y[n] = c (x[n] + y[n-2]) - x[n-2].
struct Hilbert {
    struct Section {
        float x1, x2, y1, y2;
    };
    static constexpr float kCoefA[4] = {0.4794009f, 0.8762185f, 0.97659755f, 0.9974992f};
    static constexpr float kCoefB[4] = {0.1617585f, 0.7330289f, 0.94534963f, 0.99059916f};
    Section a[4], b[4];
    float aPrev; // chain A's output, one sample later

    void tick(float x, float& re, float& im);
};

constexpr int kMaxPhaserStages = 48;
constexpr int kDiffusorLines = 6;

struct SpecialChannel {
    float rateParam;   // per algorithm: coefficient, increment or period
    float amountParam; // per algorithm: feedback, amount or level
    float counter, held, feedback;
    double phase, phase2;
    SvfSection sec[2];
    float stage[kMaxPhaserStages];
    Delay line[kDiffusorLines];
    int lineDelay[kDiffusorLines];
    Hilbert hilbert;
};

struct SpecialState {
    SpecialChannel ch[2];
};

void specialInit(Slot& slot);
void specialUpdate(Slot& slot, const Ctx& ctx);
void specialRun(Slot& slot, float* left, float* right, int count);

} // namespace vtl::filter
