#pragma once

#include "core/Rng.h"

#include <cstdint>
#include <string>

namespace vtl::noise {

constexpr int kNumAllColours = 17;

// Colours offered in menus (the first 13 of the table).
int numColours() noexcept;
// Name, tip and group of colour i; empty outside the table ("Spectra" for
// every i from 13 up in colourGroup).
std::string colourName(int i);
std::string colourTip(int i);
std::string colourGroup(int i);
// True for the groups whose content records stand for a live colour.
bool isColourCategory(const std::string& s);

// One channel of coloured or textured noise, sample by sample. Fixed size;
// next() and reset() are audio-thread safe, prepare() runs before audio.
class ColourGen {
public:
    // Transposed direct form II biquad, a0 normalised to 1.
    struct Bq {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;

        float tick(float x) noexcept
        {
            const float y = b0 * x + z1;
            z1 = z2 + b1 * x - a1 * y;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    static constexpr int kMaxSections = 12;

    // Derives every coefficient and gain for the rate, then reset(1).
    void prepare(double sampleRate) noexcept;
    // The same as prepare(prepared.rate()) without deriving again: takes the
    // coefficients of a prepared generator, then reset(1).
    void prepareLike(const ColourGen& prepared) noexcept;
    // Restarts from a seed: new random state, cleared filters, and the pink
    // bank and brown integrator in a random state drawn with the statistics a
    // 2048-sample run of white noise from silence leaves them in.
    void reset(uint64_t seed) noexcept;
    // Next sample of `colour` (clamped to 0..16) at `tone` (0..1, 0.5 neutral).
    float next(int colour, float tone) noexcept;

    // Band pass with 0 dB peak.
    static void setBp(Bq& bq, double rate, float hz, float q) noexcept;

    float pink(float x) noexcept;
    float blue(float x) noexcept;
    float violet(float x) noexcept;

    int sections() const noexcept { return sections_; }
    double rate() const noexcept { return rate_; }

    // Warm state: the white input, the pink sections' outputs and the brown
    // integrator.
    static constexpr int kWarmStates = kMaxSections + 2;

private:
    struct Memory {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    void control(int colour, float tone) noexcept;
    // The covariance of the warm state after the warm-up run, as its
    // Cholesky factor (packed lower triangle).
    void prepareWarmState() noexcept;
    void drawWarmState() noexcept;
    float draw() noexcept { return rng_.uniform(); }
    static float runSection(Memory& m, float x, float zeroCoef, float poleCoef) noexcept;

    double rate_ = 48000.0;
    Rng rng_{1};
    int sections_ = 0;
    float pole_[kMaxSections] = {};
    float zero_[kMaxSections] = {};
    Memory pinkMem_[kMaxSections] = {};
    Memory blueMem_[kMaxSections] = {};
    Memory blue2Mem_[kMaxSections] = {};
    float pinkGain_ = 1.0f, blueGain_ = 1.0f, violetGain_ = 1.0f, brownGain_ = 1.0f, greyGain_ = 1.0f;
    float brownCoef_ = 0.0f, brown_ = 0.0f;
    float tiltLowCoef_ = 0.0f, tiltHighCoef_ = 0.0f, tiltLow_ = 0.0f, tiltHigh_ = 0.0f;
    float click_ = 0.0f, clickDecay_ = 0.0f, clickHp_ = 0.0f;
    float crackle_ = 0.0f, crackleDecay_ = 0.0f, crackleLp_ = 0.0f;
    float rumble_ = 0.0f, rumbleCoef_ = 0.0f;
    float hissLp_ = 0.0f;
    float lp900_ = 0.0f, lp2000_ = 0.0f, lp4000_ = 0.0f;
    double phase_ = 0.0;
    float wander_[4] = {};
    float wanderTarget_[4] = {};
    float wanderCoef_ = 0.0f;
    Bq bp1_, bp2_, greyDip_, greyBoost_;
    int controlCount_ = 0;
    int colour_ = -1;
    float warmFactor_[kWarmStates * (kWarmStates + 1) / 2] = {};
};

} // namespace vtl::noise
