// The Spring type: up to six dispersive springs with drive, shake and drips.
#include "fx/ReverbEffect.h"

namespace vtl::fx::reverb {

// The spring's characters.
struct SpringVoice {
    // The two Mul fields scale the spring's delay and decay time. The Add fields shift a smoothed
    // knob before controlSpring limits it, so they may be negative. transitionHz times 1.4 caps
    // the lowpass corner, and a lofi of 0 skips the quantising in springs.
    float timeMul, decayMul, dispersionAdd, dampingAdd, driveAdd, transitionHz, lofi;
};
// Indexed directly by controlSpring's character, which must therefore lie in 0 to 7.
constexpr SpringVoice kSpringVoice[8] = {
    {1.0f, 1.1f, 0.1f, 0.0f, 0.1f, 6000, 0.0f},   {0.9f, 1.0f, 0.0f, 0.1f, 0.15f, 5000, 0.0f},
    {1.1f, 1.0f, -0.1f, 0.0f, 0.0f, 8000, 0.0f},  {0.7f, 0.8f, 0.15f, 0.2f, 0.2f, 3500, 0.3f},
    {1.2f, 1.2f, 0.0f, -0.1f, 0.0f, 9000, 0.0f},  {1.8f, 1.5f, 0.1f, 0.0f, 0.0f, 6000, 0.0f},
    {1.3f, 1.6f, 0.05f, 0.15f, 0.2f, 4500, 0.0f}, {0.8f, 0.9f, 0.1f, 0.25f, 0.3f, 2800, 0.6f},
};

// Per-spring delay factors.
constexpr float kSpringMul[6] = {1.0f, 1.137f, 0.883f, 1.271f, 0.791f, 1.423f};

namespace {

// Copies one spring's whole filter memory between the running lanes and the parked ones. The
// source lane keeps its old values.
void moveLane(SpringLanes& to, const SpringLanes& from, int k) noexcept
{
    // Sixteen allpasses need 17 rows, because row j + 1 is both the output history of allpass j
    // and the input history of the next one.
    for (int j = 0; j < 17; ++j) {
        to.h1[j][k] = from.h1[j][k];
        to.h2[j][k] = from.h2[j][k];
    }
    to.s1[k] = from.s1[k];
    to.s2[k] = from.s2[k];
    to.z[k] = from.z[k];
}

} // namespace

// Turns the smoothed knobs into the values that springs reads for every sample. It must run before
// springs, since it also sets springCount and brings parked lanes back.
void Reverb::controlSpring(const Params& params, int character)
{
    const auto& k = smoother.smoothed;
    const SpringVoice& S = kSpringVoice[character];
    const float sr = sampleRate;
    preDelay.setTarget(plain(4) * 0.001f * sr);
    attack.setTarget(0.0f);
    // The nominal delay in samples, 12 to 120 ms times timeMul. springs stretches it per spring
    // with kSpringMul.
    springTime = sr * S.timeMul * 12.0f * std::pow(10.0f, std::min(k[0], 1.0f)) * 0.001f;
    // The gain per pass that loses 60 dB over the decay time. A 12 ms delay and 0.33 s of decay
    // give 10^(-3 * 0.012 / 0.33), about 0.78. Frozen springs use exactly 1, so the loop gain
    // loses nothing.
    springFeedback = freezeOn
        ? 1.0f
        : std::pow(10.0f,
                   -3.0f * springTime
                       / (sr * std::max(S.decayMul * 0.3f * std::pow(26.666666f, std::min(k[1], 1.0f)), 0.01f)));
    float d = k[7] + S.dispersionAdd;
    // Knob plus offset maps to 0.2 up to 0.75. The coefficient must stay below 1 in size or the
    // allpasses in springs would not be stable.
    d = d < 0.0f ? 0.2f : 0.2f + 0.55f * std::min(d, 1.0f);
    dispersion = std::clamp(d, 0.1f, 0.8f);
    const float transition = std::min(S.transitionHz * 1.4f, 1200.0f * std::pow(7.5f, std::min(k[5], 1.0f)));
    float q = k[8] + S.dampingAdd;
    // Turned round, so more damping gives a lower cutoff: full damping 1200 Hz, none about 16 kHz.
    q = q < 0.0f ? 1.0f : 1.0f - std::min(q, 1.0f);
    const float cutoff = 1200.0f * std::pow(13.333333f, std::min(q, 1.0f));
    springDamp = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(0.49f * sr, cutoff) / sr);
    const float s = std::clamp(k[9] + S.driveAdd, 0.0f, 1.0f);
    drive = 1.0f + 9.0f * s * s;
    shakeAmount = k[6] * k[6];
    springWidth = k[11];
    lofi = S.lofi;
    lofiStep = std::exp2(14.0f - 8.0f * lofi);
    const int count = std::clamp(int(params.menu2), 0, 5) + 1;
    // The filter states of springs switched off wait aside, those switched
    // on come back from there.
    for (int k = std::min(count, springCount); k < std::max(count, springCount); ++k)
        moveLane(count < springCount ? springParked : springLanes, count < springCount ? springLanes : springParked, k);
    // Set only after the loop above, which compares the old count with the new one to decide which
    // lanes move and in which direction.
    springCount = count;
    springScale = 1.0f / std::sqrt(float(springCount)) * (springCount > 1 ? 1.3f : 1.0f);
    // Coefficients of the state-variable lowpass run in springs. The corner stays under 0.48 of
    // the sample rate because the tangent grows without bound towards half of it.
    const float g = std::tan(std::numbers::pi_v<float> * std::clamp(transition, 5.0f, 0.48f * sr) / sr);
    constexpr float kDamping = 1.6666666f;
    svfA1 = 1.0f / (1.0f + g * (g + kDamping));
    svfA2 = g * svfA1;
    svfA3 = g * svfA2;
    const float f = plain(10);
    lowCutOn = f > 20.5f;
    setCut(filters, &OutputFilters::lowCut, true, std::max(f, 20.0f), sr, lowCutDesign);
    highCutOn = false;
    modDepth = 0.0f;
}

// Makes one sample: read every ring, filter all lanes together, then write the rings and mix. The
// filters sit inside the feedback loop, so each pass is dispersed and damped again.
void Reverb::springs(float iL, float iR, float& outL, float& outR) noexcept
{
    const float m = 0.6f * (iL + iR) / 2.0f;
    const float m0 = std::abs((iL + iR) / 2.0f);
    float sumL = 0.0f, sumR = 0.0f;
    const float sr = sampleRate;
    // Every spring's read, then their filters as lanes of arrays, then their
    // writes in order. Lanes past the count run on freely; controlSpring
    // keeps their states aside while they are off.
    constexpr int kLanes = SpringLanes::kLanes;
    alignas(16) float xs[kLanes] = {};
    for (int k = 0; k < springCount; ++k) {
        Spring& s = spring[k];
        float e = 0.0f;
        if (shakeAmount > 0.0f)
            e = sr * shakeAmount * s.shake.advance(9.0 / sr) * 0.0015f;
        // A frozen loop reads a whole slot, since interpolating on every pass would slowly dull
        // the held sound. Adding 2.5 before truncation rounds the position, so 576.3 gives slot
        // 578. Shake needs fractional positions and keeps the interpolated read.
        if (freezeOn && shakeAmount <= 0.0f)
            xs[k] = s.ring.ago(std::min(int(springTime * kSpringMul[k] + 2.5f), s.ring.mask));
        else
            xs[k] = linear(s.ring, springTime * kSpringMul[k] + e + 2.0f);
    }
    SpringLanes& L = springLanes;
    auto filterLanes = [&]<int N>() {
        Lanes x[N];
        for (int v = 0; v < N; ++v)
            x[v] = loadLanes(xs + 4 * v);
        const Lanes d = Lanes{} + dispersion;
        for (int v = 0; v < N; ++v) {
            // Allpass j: y = d x + x[n - 2] - d y[n - 2], its input's history
            // row j and its output's row j + 1.
            Lanes older = loadLanes(L.h2[0] + 4 * v);
            for (int j = 0; j < 16; ++j) {
                // Taken before the next round overwrites this row, then carried over as its older
                // input.
                const Lanes next = loadLanes(L.h2[j + 1] + 4 * v);
                const Lanes y = flushBelow(d * x[v] + older - d * next, 1e-20f);
                std::memcpy(L.h2[j] + 4 * v, L.h1[j] + 4 * v, sizeof(Lanes));
                std::memcpy(L.h1[j] + 4 * v, &x[v], sizeof(Lanes));
                older = next;
                x[v] = y;
            }
            std::memcpy(L.h2[16] + 4 * v, L.h1[16] + 4 * v, sizeof(Lanes));
            std::memcpy(L.h1[16] + 4 * v, &x[v], sizeof(Lanes));
        }
        // Skipped while frozen, because a lowpass inside a loop of gain 1 would still wear the
        // sound away.
        if (!freezeOn)
            for (int v = 0; v < N; ++v) {
                const Lanes s1 = loadLanes(L.s1 + 4 * v), s2 = loadLanes(L.s2 + 4 * v), z = loadLanes(L.z + 4 * v);
                const Lanes t = x[v] - s2;
                const Lanes band = svfA1 * s1 + svfA2 * t;
                const Lanes low = s2 + svfA2 * s1 + svfA3 * t;
                const Lanes s1n = flushBelow(2.0f * band - s1, 1e-20f);
                const Lanes s2n = flushBelow(2.0f * low - s2, 1e-20f);
                const Lanes zn = flushBelow(z + springDamp * (low - z), 1e-20f);
                std::memcpy(L.s1 + 4 * v, &s1n, sizeof(Lanes));
                std::memcpy(L.s2 + 4 * v, &s2n, sizeof(Lanes));
                std::memcpy(L.z + 4 * v, &zn, sizeof(Lanes));
                x[v] = zn;
            }
        for (int v = 0; v < N; ++v)
            std::memcpy(xs + 4 * v, &x[v], sizeof(Lanes));
    };
    if (springCount <= 4)
        filterLanes.operator()<1>();
    else
        filterLanes.operator()<2>();
    for (int k = 0; k < springCount; ++k) {
        const float x = xs[k];
        float in = m;
        // The noise is scaled by the input's size, so a silent input adds no rattle.
        if (shakeAmount > 0.0f)
            in = m + shakeAmount * rattle.bipolar() * 0.08f * m0;
        spring[k].ring.write(flush(springFeedback * x + in));
        (k % 2 == 0 ? sumL : sumR) += x;
        // A single spring only feeds the left sum, so the right gets a decorrelated copy through a
        // 7.3 ms allpass, about 350 samples at 48 kHz.
        if (springCount == 1)
            sumR = allpass(decorrelate, x, 0.0073f * sr, 0.6f);
    }
    sumL *= springScale;
    sumR *= springScale;
    if (lofi > 0.0f) {
        sumL = quantise(sumL, lofiStep);
        sumR = quantise(sumR, lofiStep);
    }
    const float mid = (sumL + sumR) / 2.0f;
    // A width of 0.5 leaves the stereo image as it is, 0 gives mono and 1 doubles the side signal.
    const float side = (sumL - sumR) / 2.0f * 2.0f * springWidth;
    outL = 2.4f * (mid + side);
    outR = 2.4f * (mid - side);
}

} // namespace vtl::fx::reverb
