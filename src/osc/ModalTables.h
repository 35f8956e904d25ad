#pragma once

#include <array>
#include <cstdint>

namespace vtl::osc {

namespace modal {

constexpr int kNumFamilies = 9;
constexpr int kNumForms = 5;
constexpr int kNumModels = 16;
constexpr int kMaxModes = 48;

// One form of a family: its resonator model (0..15) and six shaping values.
struct Form {
    const char* name;
    int32_t model;
    float stiffness;   // inharmonicity B of the stiff-string model
    float hardOffset;  // added at half weight to the Hard knob
    float breathNoise; // extra noise in the sustained exciter
    float buzz;        // rattle amount
    float glide;       // semitones the pitch falls from at the attack
    float bodyScale;   // the body resonances are divided by it
};

struct Family {
    const char* name;
    const char* tip;
    int32_t exciter; // with the Exciter selector on "Auto": 0 Strike, 1 Pluck, 2 Bow, 3 Blow
    int32_t damped;  // 1: releasing the key damps the resonators
    float bodyHz[3];
    Form forms[kNumForms];
};

extern const Family kFamilies[kNumFamilies];

// 48 fixed values in [-1, 1) that scatter the stretched partials; built once,
// thread-safe, on first call.
const std::array<float, kMaxModes>& jitter();

// The model's share of mode i's loudness; r is the mode's final ratio.
float baseAmp(int model, int i, float r);

// The family and form indices clamped to their ranges.
const Family& familyAt(int family);
const Form& formAt(int family, int form);

} // namespace modal

// Writes the mode ratios of a form (family clamped to 0..8, form to 0..4),
// at most maxModes of them, bent sharp by stretch 0..1 and above 0.5 also
// scattered; returns how many were written.
int modalModeRatios(int family, int form, float stretch, float* out, int maxModes);

// Names for an editor; "" outside the ranges.
const char* modalFamilyName(int family);
const char* modalFamilyTip(int family);
const char* modalFormName(int family, int form);
const char* modalResonatorName(int kind);  // 0..6: string, pipe, closed pipe, bar, bell, drum, bowl
const char* modalStrikeModeName(int mode); // 0..4

// The family's automatic exciter (family clamped).
int modalFamilyExciter(int family);
// The resonator kind 0..6 of a form's model (indices clamped).
int modalResonatorModel(int family, int form);

// Ring time in seconds of a Decay knob value: 0.03 * 2000^decay, decay limited to 0..1.
float modalDecaySeconds(float decay);

} // namespace vtl::osc
