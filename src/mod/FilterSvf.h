#pragma once

// State-variable and multi-mode filters (algorithms 3, 4, 5 and 19): one or
// two trapezoidal state-variable sections per channel, cascaded, combined or
// saturated according to the type.
namespace vtl::filter {

struct Slot;
struct Ctx;

// One trapezoidal state-variable section.
struct SvfSection {
    float k;        // damping
    float a1;       // 1 / (1 + g (g + k))
    float a2;       // g a1
    float a3;       // g a2
    float bellGain; // (A^2 - 1) k of peak outputs
    float ic1, ic2; // integrator states
};

struct SvfChannel {
    SvfSection sec[2];
    float preGain;    // input gain before the shaper
    float stateLimit; // ceiling of the saturated first state
    float postGain;
};

struct SvfState {
    SvfChannel ch[2];
    int mode;       // the per-sample loop, resolved by the update
    int multiFirst; // multi family: mode of section 1 (0 LP, 1 HP, 2 BPn, 3 Notch, 4 Peak)
    int multiSecond;
    bool multiSerial;
};

// Coefficients of a section for prewarped cutoff g and damping k.
void svfSetSection(SvfSection& s, double g, float k);

// One sample through a section; writes the band-pass and low-pass values.
// New states below 1e-15 are stored as 0.
inline void svfTick(SvfSection& s, float x, float& bp, float& lp)
{
    const float e = x - s.ic2;
    bp = s.a1 * s.ic1 + s.a2 * e;
    lp = s.ic2 + s.a2 * s.ic1 + s.a3 * e;
    const float n1 = 2.0f * bp - s.ic1;
    const float n2 = 2.0f * lp - s.ic2;
    s.ic1 = (n1 > -1e-15f && n1 < 1e-15f) ? 0.0f : n1;
    s.ic2 = (n2 > -1e-15f && n2 < 1e-15f) ? 0.0f : n2;
}

// Runs step(channel, sample) -> sample over both channels, each frame left
// first, then right.
template <class Step>
inline void forBoth(float* left, float* right, int count, Step step)
{
    for (int i = 0; i < count; ++i) {
        left[i] = step(0, left[i]);
        right[i] = step(1, right[i]);
    }
}

void svfInit(Slot& slot);
void svfUpdate(Slot& slot, const Ctx& ctx);
void svfRun(Slot& slot, float* left, float* right, int count);

} // namespace vtl::filter
