#pragma once

#include <cstdint>

namespace vtl::osc {

// The blend stage of two sounds: both are split into ten bands, mixed band by
// band with weights from the blend knobs (the first 40 ms follow "Attack",
// gliding to the band weights by 80 ms), and the mix is optionally pushed
// towards one of the sounds' band levels by a ten-band equaliser ("Sculpt").
// One owner; prepare on the message thread, the rest on the audio thread
// without allocating.
class BlendMixer {
public:
    static constexpr int kBands = 10;

    // The blend knobs in plain units: Morph and Shuffle 0..100, the others
    // -100..100 (centre 0). Values that are not numbers read as 0.
    struct Knobs {
        float morph = 0.0f;
        float attack = 0.0f;
        float body = 0.0f;
        float breath = 0.0f;
        float sculpt = 0.0f;
        float shuffle = 0.0f;
    };

    BlendMixer() { prepare(48000.0); }

    // Coefficients and band centres for the rate; then reset.
    void prepare(double sampleRate);
    // Clears filter states, envelopes and gains; the equaliser becomes
    // identity and switches off; the update counter restarts.
    void reset();

    // Takes the knobs for the following samples.
    void setKnobs(const Knobs& knobs);

    // One sample: first and second sound in, the blend out. sinceStart counts
    // the blended samples since the note started (0 for the first).
    void process(float firstL, float firstR, float secondL, float secondR, int64_t sinceStart, float& outL,
                 float& outR);

    // The weight of the second sound in band k outside the attack window.
    float bandWeight(int k) const { return weight[k]; }
    // The equaliser gain of band k in dB.
    float gainDb(int k) const { return gain[k]; }
    bool equaliserOn() const { return eqActive; }

private:
    struct Section {
        float s1 = 0.0f, s2 = 0.0f;
    };
    struct Peak {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float l1 = 0.0f, l2 = 0.0f, r1 = 0.0f, r2 = 0.0f;
    };

    void split(int signal, float x, float* bands);
    float analyse(int band, int signal, float x);
    void updateEqualiser();

    float splitCoef[kBands - 1] = {};
    float splitState[4][kBands - 1] = {};
    float env[3][kBands] = {}; // first, second, mix
    float envCoef = 0.0f;
    float bpB0[kBands] = {}, bpA1[kBands] = {}, bpA2[kBands] = {};
    Section bp[kBands][3][2] = {}; // band, signal, cascaded section
    Peak eq[kBands] = {};
    float centre[kBands] = {};
    float gain[kBands] = {};
    bool eqActive = false;
    int counter = 0;
    double rate = 48000.0;

    // From setKnobs.
    float weight[kBands] = {};
    float attackWeight = 0.0f;
    float sculpt = 0.0f;
};

} // namespace vtl::osc
