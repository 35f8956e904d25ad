#pragma once

#include <cstdint>
#include <vector>

namespace vtl {
struct OrganicsData;
}

namespace vtl::osc {

namespace organics {

// The 27 values of a modelled instrument, in the order of its float vector.
// Values are not validated here; the engine clamps where it uses them.
struct Recipe {
    float articulations = 1.0f; // bit i: articulation i is offered
    float levelDb = 0.0f;       // at or below -120: silent
    float brightness = 0.6f;
    float stiffness = 0.0f; // string inharmonicity, or the upper pair's ratio of tine and reed keys
    float decay = 3.0f;     // 60 dB ring time in seconds at 261.63 Hz
    float decayTilt = 0.6f; // ring time * (f / 261.63)^-decayTilt
    float damping = 1.0f;   // extra damping of upper modes
    float strikePosition = 0.13f;
    float strings = 1.0f;
    float detuneCents = 0.0f;
    float body1Hz = 200.0f;
    float body2Hz = 600.0f;
    float body3Hz = 2500.0f;
    float bodyQ = 2.0f;
    float bodyMix = 0.3f;
    float breath = 0.0f;
    float attack = 0.01f;
    float release = 0.3f;
    float variant = 0.0f;
    float tremoloHz = 0.0f;
    float drive = 0.0f;
    float spread = 0.4f;
    float mechanics = 0.0f;     // above 0: the instrument has mechanical noises
    float mechanicsHz = 800.0f; // negative: a multiple of the note frequency
    float aux = 0.0f;           // carried along, read by nobody
    float velocityCurve = 1.6f;
    float octave = 0.0f;

    static constexpr int kNumFields = 27;

    // Field i in vector order (0..26; no range check).
    float& field(int i);
    float field(int i) const;

    // The defaults with v[i] copied into field i for i below min(v.size(), 27).
    static Recipe fromParams(const std::vector<float>& v);
};

// The name of articulation i (0..13); "" for any other index.
const char* articulationName(int i);

} // namespace organics

const char* organicsArticulationName(int i);
int numOrganicsArticulations();

// The articulations an instrument offers, bit i for articulation i: 1 (only
// "Sustain") for model 14 or an empty vector, else the first value truncated
// to an unsigned integer (negative as 0), 1 when below 2.
uint32_t organicsArticulationMask(const OrganicsData& d);

// Whether the instrument plays mechanical noises (a recipe's field 22 above 0);
// false for model 14 and for vectors shorter than 23 values.
bool organicsHasMechanics(const OrganicsData& d);

} // namespace vtl::osc
