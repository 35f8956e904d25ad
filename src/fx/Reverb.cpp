// The Reverb's frame: preparing and clearing every family's state, the
// control step they share, the input stage, early reflections, diffusers and
// the output stage.
#include "fx/Reverb.h"
#include "core/Lanes.h"
#include "fx/ReverbEffect.h"
#include "fx/ReverbIrs.h"
#include "fx/SoftClip.h"

#include <array>
#include <cstring>

namespace vtl::fx {

namespace reverb {

// Size scale and decay time (s) at knob 0 and 1; Spring and Convolution use
// their own formulas.
struct Range {
    // control interpolates both pairs geometrically as min * pow(max / min, knob), so the minimums
    // must be above 0. Row 0 at knob 0.5 gives size sqrt(0.45 * 1.6) = 0.85 and decay sqrt(0.4 *
    // 18) = 2.7 s.
    float sizeMin, sizeMax, decayMin, decayMax;
};
// Indexed by the type after control has clamped it to 0..8, so the rows must stay in type order.
constexpr Range kRange[9] = {
    {0.45f, 1.6f, 0.4f, 18.0f}, {0.12f, 0.65f, 0.12f, 4.0f}, {0.45f, 1.35f, 0.3f, 10.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},   {0.45f, 1.35f, 0.3f, 15.0f}, {0.3f, 1.2f, 0.2f, 10.0f},
    {1.0f, 3.2f, 1.5f, 60.0f},  {0.6f, 2.0f, 0.8f, 30.0f},   {1.0f, 1.0f, 1.0f, 1.0f},
};

// Early-reflection taps in ms.
constexpr float kErMs[12] = {4.3f, 7.9f, 11.3f, 14.9f, 19.7f, 23.3f, 28.1f, 33.7f, 39.1f, 45.7f, 52.3f, 61.1f};
// The right channel's taps, 7 % later.
constexpr std::array<float, 12> kErMsRight = [] {
    // The last entry, 61.1 * 1.07 = 65.4 ms, is the farthest early tap; earlyAhead relies on that
    // when it bounds the reads.
    std::array<float, 12> r{};
    for (int k = 0; k < 12; ++k)
        r[size_t(k)] = kErMs[k] * 1.07f;
    return r;
}();
// The taps' signed gains per channel: alternating signs, the right's flipped
// every third tap, falling by 0.85 a tap.
constexpr std::array<std::array<float, 12>, 2> kErWeight = [] {
    std::array<std::array<float, 12>, 2> w{};
    float gain = 1.0f;
    for (int k = 0; k < 12; ++k) {
        const float sign = k % 2 == 0 ? 1.0f : -1.0f;
        // The flip at k = 0, 3, 6, 9 makes the right signs start -, -, +, +, +, - against the
        // left's +, -, +, -, +, -.
        const float signR = k % 3 == 0 ? -sign : sign;
        w[0][size_t(k)] = sign * gain;
        w[1][size_t(k)] = signR * gain;
        // Falls after use, so tap 0 has gain 1 and tap 11 has 0.85^11 = 0.167.
        gain *= 0.85f;
    }
    return w;
}();

// The random sources' reset states.
struct RandomStart {
    // The generator's raw state and the two targets the wander starts between; resetFx passes them
    // on in this order, with phase 0.
    uint64_t state;
    float from, to;
};
// One entry for each of the 16 modulation offsets. Fixed values make the random motion repeat
// exactly after each reset.
constexpr RandomStart kRandomStart[16] = {
    {0x948ed29033a32831ull, -0.9962976f, -0.7449055f}, {0xa63892acb9aaa8daull, 0.0328107f, 0.3793072f},
    {0x3df7c46c27d5f660ull, 0.4703405f, 0.8628693f},   {0x4edd655347334de1ull, -0.6634705f, -0.5110228f},
    {0x42da0f349912a5ffull, 0.8429695f, 0.0762795f},   {0xe643d08d087ea9c9ull, 0.9709649f, -0.0344913f},
    {0x7ae3657cb125279eull, -0.9591084f, 0.5705680f},  {0xa55a11d7167e2002ull, 0.2158010f, -0.4861710f},
    {0x6a933ad0f558706full, 0.4253814f, -0.8477073f},  {0x77a5db69aa612080ull, -0.0093093f, -0.5089926f},
    {0x61b2ffe8fb0eaf17ull, -0.2753562f, -0.6690474f}, {0x63367d6e1bcca424ull, 0.1809723f, -0.1754327f},
    {0x67c8b690dcaab6faull, 0.2888999f, 0.8049142f},   {0xf9a4153598781c43ull, 0.8006917f, 0.1139504f},
    {0x823b72fcb461c7dcull, 0.9453229f, 0.1988019f},   {0xe94c57f38ed4039bull, -0.2829039f, 0.8961084f},
};

// Sizes the rings from the sample rate and derives the coefficients that depend on it alone. The
// processing methods index these rings without growing them, so this has to run first and again
// whenever the rate changes.
void Reverb::prepareFx()
{
    // The slot's response comes again from the engine, as to a new instance.
    userIr = nullptr;
    (void)ReverbDesc();
    // The results are dropped: calling here means that any work done on first use happens while
    // preparing and not inside run.
    for (int i = 0; i < 8; ++i)
        (void)builtinIr(i);
    const float sr = sampleRate;
    // One tick covers 32 samples, so this is a 20 ms time constant per tick: at 48000 Hz exp(-32 /
    // 960) = 0.967.
    smoother.coef = std::exp(-32.0f / (sr * 0.02f));
    smoother.primed = false;
    // These memos compare only their argument, while the cut designs also use the sample rate.
    // Without forgetting, an unchanged knob would keep coefficients worked out for the old rate.
    highCutDesign.forget();
    lowCutDesign.forget();
    lineGains.forget();
    // 0.03125 is 1/32, so this is a 0.12 s time constant counted in control steps: at 48000 Hz
    // 1500 steps a second, exp(-1 / 180) = 0.9945.
    sizeCoef = std::exp(-1.0 / (double(sr) * 0.03125 * 0.12));
    // The pre-delay, the attack spread and the early taps read from the same ring at summed
    // delays, so the 0.8 s is shared between them.
    preL.allocate(int(0.8f * sr) + 4);
    preR.allocate(int(0.8f * sr) + 4);
    for (auto& side : diffuser)
        for (DelayLine& d : side)
            d.allocate(int(0.024f * sr) + 4);
    for (DelayLine& d : erDiffuser)
        d.allocate(int(0.02f * sr) + 4);
    for (DelayLine& d : convDiffuser)
        d.allocate(int(0.02f * sr) + 4);
    // Short of memory, lines of 8 keep the network running, mistimed.
    for (const bool full : {true, false}) {
        int netSize = 0;
        for (int i = 0; i < 32; ++i) {
            const int minLength = !full ? 8
                : i < 16                ? int(sr * (kLineMs[i] * 4.8f + 12.0f) * 0.001f) + 4
                                        : int(sr * (kApMs[i - 16] * 4.8f + 2.0f) * 0.001f) + 4;
            // A power of two lets an index wrap with a mask. A length of 8 gives mask 7 and top 5.
            const int length = int(std::bit_ceil(uint32_t(std::max(minLength, 8))));
            netStart[i] = netSize;
            netMask[i] = length - 1;
            netTop[i] = float(length - 3);
            netSize += length;
        }
        // The 32 lines lie end to end in one store, found through netStart. If the full size can't
        // be had, the second pass asks for 32 * 8 = 256 slots, with starts, masks and tops
        // rewritten to match.
        if (netStore.allocate(size_t(netSize)))
            break;
    }
    // Counts what has been written since the store was last zero; clearTypeState uses it to limit
    // its clearing.
    netCount = 0;
    for (PitchLine& p : pitch) {
        // A 60 ms window, at least one sample long so that it can't be 0 at a tiny rate; the ring
        // holds two windows and 12 samples more.
        p.window = std::max(int(0.06f * sr), 1);
        p.ring.allocate(2 * p.window + 12);
    }
    // The plate lengths below are sample counts at 29761 Hz; this scales them to the current rate
    // with a further factor of 2.1. At 48000 Hz it is 3.387, so 4453 becomes 15082 samples.
    const float a = sr / 29761.0f * 2.1f;
    for (DelayLine& d : plateIn)
        d.allocate(int(400 * a) + 4);
    plateAp1[0].allocate(int(672 * a) + int(0.012f * sr) + 4);
    plateAp1[1].allocate(int(908 * a) + int(0.012f * sr) + 4);
    plateDelay1[0].allocate(int(4453 * a) + 4);
    plateAp2[0].allocate(int(1800 * a) + 4);
    plateDelay2[0].allocate(int(3720 * a) + 4);
    plateDelay1[1].allocate(int(4217 * a) + 4);
    plateAp2[1].allocate(int(2656 * a) + 4);
    plateDelay2[1].allocate(int(3163 * a) + 4);
    for (Spring& s : spring)
        s.ring.allocate(int(0.3192f * sr) + 4);
    for (DelayLine& d : chorus)
        d.allocate(int(0.03f * sr) + 4);
    decorrelate.allocate(int(0.01f * sr) + 4);
    conv.prepare(sr);
    // Everything above starts zeroed.
    sinceClear = sinceTypeClear = 0;
    convUsed = false;

    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    // One-pole coefficients for corners at 150 Hz and 800 Hz, held below half the sample rate. At
    // 48000 Hz the 800 Hz one is 1 - exp(-0.1047) = 0.099.
    shimmerCoef = 1.0f - std::exp(-twoPi * std::min(0.49f * sr, 150.0f) / sr);
    tiltCoef = 1.0f - std::exp(-twoPi * std::min(0.49f * sr, 800.0f) / sr);
    // The share of the remaining distance covered per sample for a time constant of t seconds: 5
    // ms at 48000 Hz gives 1 - exp(-1 / 240) = 0.0042. The floor avoids a division by zero.
    auto follower = [sr](float t) { return 1.0f - std::exp(-1.0f / std::max(sr * t, 1e-6f)); };
    duckAttack = follower(0.005f);
    duckRelease = follower(0.25f);
    gateAttack = follower(0.001f);
    gateRelease = follower(0.06f);
}

// Silences the state that belongs to a reverb type and leaves the shared pre-delay, diffusers and
// output filters running. control calls it in the middle of processing when the type changes, so
// it clears only what has been written since the last clear.
void Reverb::clearTypeState() noexcept
{
    // Zeroes the first netCount slots of each line, or the whole line once it has wrapped. This
    // relies on the network filling each line upwards from slot 0 after netCount is set to 0.
    for (int i = 0; i < 32; ++i)
        std::fill_n(netStore.begin() + netStart[i], std::min(netCount, uint64_t(netMask[i]) + 1), 0.0f);
    netCount = 0;
    std::fill(std::begin(lineDampState), std::end(lineDampState), 0.0f);
    for (DelayLine* d :
         {&plateIn[0], &plateIn[1], &plateIn[2], &plateIn[3], &plateAp1[0], &plateAp1[1], &plateDelay1[0],
          &plateDelay1[1], &plateAp2[0], &plateAp2[1], &plateDelay2[0], &plateDelay2[1]})
        clearWritten(*d, sinceTypeClear);
    plateBw = 0.0f;
    plateZ[0] = plateZ[1] = plateOut[0] = plateOut[1] = 0.0f;
    for (Spring& s : spring)
        s.clearState(sinceTypeClear);
    springLanes = SpringLanes{};
    springParked = SpringLanes{};
    for (PitchLine& p : pitch)
        clearWritten(p.ring, sinceTypeClear);
    std::fill(std::begin(pitchLanes.phase), std::end(pitchLanes.phase), 0.0);
    std::fill(std::begin(pitchLanes.lp), std::end(pitchLanes.lp), 0.0f);
    // Skipped when the convolver has not run since the last clear, as there is nothing in it to
    // erase.
    if (convUsed)
        conv.clear();
    convUsed = false;
    // Must come after the clearWritten calls above, which take it as the number of samples
    // written.
    sinceTypeClear = 0;
}

// Returns the effect to its starting state without allocating. The type's state goes first, by its
// own counter; the shared rings follow, by sinceClear, which is zeroed only after the last of
// them.
void Reverb::resetFx()
{
    smoother.primed = false;
    primed = false;
    clearTypeState();
    clearWritten(preL, sinceClear);
    clearWritten(preR, sinceClear);
    for (auto& side : diffuser)
        for (DelayLine& d : side)
            clearWritten(d, sinceClear);
    for (DelayLine& d : erDiffuser)
        clearWritten(d, sinceClear);
    for (DelayLine& d : convDiffuser)
        clearWritten(d, sinceClear);
    for (DelayLine& d : chorus)
        clearWritten(d, sinceClear);
    clearWritten(decorrelate, sinceClear);
    sinceClear = 0;
    for (OutputFilters& f : filters) {
        f.highCut.s1 = f.highCut.s2 = f.lowCut.s1 = f.lowCut.s2 = 0.0f;
        f.tilt = 0.0f;
    }
    duckEnv = gateEnv = 0.0f;
    // Both gains start fully open. With the hold counter at 0 the gate then starts closing from 1
    // until its envelope passes 0.01.
    duckGain = gateGain = 1.0f;
    gateCounter = 0;
    gritPhase = 0.0;
    heldL = heldR = 0.0f;
    // An unprimed ramp takes its next target at once, so the first block after a reset starts at
    // the knobs' values and does not glide there.
    for (Ramp* r : {&dryGain, &wetGain, &preDelay, &attack, &sizeRamp, &inputGain})
        r->unprime();
    for (int i = 0; i < 16; ++i) {
        modOffset[i] = Ramp{};
        // Spreads the 16 phases evenly over a cycle: offset 4 starts at 0.25.
        lfoPhase[i] = i / 16.0;
        modRandom[i] = {Rng::withState(kRandomStart[i].state), kRandomStart[i].from, kRandomStart[i].to, 0.0};
    }
    // -1 marks that no type has run yet: control then forgets the plain values but skips a second
    // clearTypeState.
    prevType = -1;
    rattle = Rng::withState(0xddbad6740b5929e2ull);
}

// Designs a second-order low or high cut and copies it into the chosen section of both channels.
// The sections' s1 and s2 are left alone, so the sound carries on through a change. The memo is
// keyed by frequency only, so each memo must be used with one value of `high` and be forgotten
// when the rate changes.
void setCut(OutputFilters (&filters)[2], b::BiquadF OutputFilters::*section, bool high, float freq, float rate,
            Memo<CutDesign>& design)
{
    const CutDesign& d = design.get(freq, [high, rate](float fk) {
        // Worked out in double because c comes very close to 1 at low frequencies: 20 Hz at 48000
        // Hz gives w = 0.0026 and 1 - c = 3.4e-6, which float would hold with few digits.
        const double f = fk, sr = rate;
        // Frequencies below 1 Hz count as 1 Hz, and those above 0.49 of the rate are held there,
        // which keeps w between 0 and pi.
        const double w = f < 1.0 ? 2.0 * std::numbers::pi / sr : 2.0 * std::numbers::pi * std::min(f, 0.49 * sr) / sr;
        const double c = std::cos(w);
        // This is sin(w) / (2Q) with Q = 0.6.
        const double alpha = std::sin(w) / 1.2;
        const double a0 = 1.0 + alpha;
        const double b0 = high ? (1.0 + c) / 2.0 / a0 : (1.0 - c) / 2.0 / a0;
        const double b1 = high ? -(1.0 + c) / a0 : (1.0 - c) / a0;
        return CutDesign{float(b0), float(b1), float(-2.0 * c / a0), float((1.0 - alpha) / a0)};
    });
    for (OutputFilters& ch : filters) {
        b::BiquadF& s = ch.*section;
        // The first and third feed-forward terms are equal in both cut types, so the design stores
        // only one of them.
        s.b0 = s.b2 = d.b0;
        s.b1 = d.b1;
        s.a1 = d.a1;
        s.a2 = d.a2;
    }
}

// Turns the base times into samples for the scale s. control passes at most 1.5, so its longest
// delay is 7.1 * 1.5 = 10.65 ms, well inside the 24 ms rings. The two sides use different times,
// which keeps their echoes apart.
void Reverb::setDiffuserDelays(float s) noexcept
{
    const float sr = sampleRate;
    const float left[4] = {1.3f, 2.9f, 4.4f, 6.7f}, right[4] = {1.5f, 3.1f, 4.1f, 7.1f};
    for (int j = 0; j < 4; ++j) {
        diffuserDelay[0][j] = left[j] * s * 0.001f * sr;
        diffuserDelay[1][j] = right[j] * s * 0.001f * sr;
    }
}

// Turns the parameters into ramp targets, coefficients and the family's settings, once every
// kChunk samples. The Spring and Convolution types leave early through their own routines, so a
// setting they need must be made before their return or inside those routines. Each way out sets
// `primed`, which ends the jump-to-target behaviour that follows a reset.
void Reverb::control(const Params& params)
{
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    const float sr = sampleRate;
    type = std::clamp(int(params.type), 0, 8);
    // A first call after a reset has prevType -1 and skips this, since resetFx has just cleared
    // the same state.
    if (type != prevType && prevType >= 0)
        clearTypeState();
    // The memos compare only their argument, but the value also depends on the type, so a new type
    // must drop them.
    if (type != prevType)
        for (Memo<float>& m : plainOf)
            m.forget();
    prevType = type;
    const int c = std::clamp(int(params.menu1), 0, 7);
    const Voice& V = voiceOf(type, c);

    // Freeze doesn't apply to the Convolution type.
    freezeOn = params.pill2 && type < kConvolution;
    duckOn = params.pill3 && (type == kRoom || type == kSpring);
    // The Room type is modulated whatever the pill says, at 0.4 of the depth used for the others.
    modOn = type == kRoom || params.pill1;

    // An equal-power mix: the squares of the two gains sum to 1. Knob 0.5 gives 0.707 for both,
    // and knob 0 gives dry 1, wet 0.
    const float m = std::clamp(k[3], 0.0f, 1.0f) * std::numbers::pi_v<float> / 2.0f;
    dryGain.setTarget(std::cos(m));
    wetGain.setTarget(std::sin(m));
    // Freezing fades the input out over one control period, so nothing new joins the held sound.
    inputGain.setTarget(freezeOn ? 0.0f : 1.0f);

    const float t = k[2] - 0.5f;
    const float tilt = std::clamp(2.0f * t + V.tiltAdd, -1.0f, 1.0f);
    // The two gains are reciprocal, so tilt 0 leaves the sound as it is and tilt 1 halves the lows
    // and doubles the highs.
    lowGain = std::exp2(-tilt);
    highGain = std::exp2(tilt);
    // The high band's decay as a fraction of the main decay. The cap at 1 means the highs can't
    // outlast the rest: with dampMul 1, knob 0 gives 2^-0.6 = 0.66 and the upper half of the knob
    // gives 1.
    const float f = std::clamp(std::exp2(1.2f * t) * V.dampMul, 0.05f, 1.0f);

    if (type == kSpring) {
        controlSpring(params, c);
        primed = true;
        return;
    }

    preDelay.setTarget(plain(4) * 0.001f * sr);
    attack.setTarget(std::max(plain(5), V.minAttackMs) * 0.001f * sr);
    // The limits keep both allpass coefficients well below 1, where the feedback would stop dying
    // away.
    earlyDiff = std::clamp(k[6] * 0.72f * V.earlyDiffMul, 0.0f, 0.78f);
    lateDiff = std::clamp(k[7] * 0.62f * V.lateDiffMul, 0.0f, 0.7f);

    // The top of the knob means no cut of its own: 22000 Hz leaves highCutOn to the voice's limit.
    const float h = k[10] >= 0.999f ? 22000.0f : plain(10);
    const float highHz = std::min(V.highCutHz, h);
    highCutOn = highHz < 0.45f * sr && highHz < 19500.0f;
    // Designed even while the cut is off, because output keeps the section running then and only
    // ignores its result.
    setCut(filters, &OutputFilters::highCut, false, std::min(highHz, 0.45f * sr), sr, highCutDesign);
    const float lowHz = plain(11);
    lowCutOn = lowHz > 20.5f;
    setCut(filters, &OutputFilters::lowCut, true, std::max(lowHz, 20.0f), sr, lowCutDesign);

    // Modulation.
    const int mode = V.modMode >= 0 ? V.modMode : std::clamp(int(params.menu2), 0, 7);
    const double rate = double(plain(8)) * V.modRateMul;
    // The depth in samples grows with the square of the knob. With a multiplier of 1 at 48000 Hz,
    // the full knob gives 2.5 ms = 120 samples, the half knob 30, and Room 0.4 of either.
    modDepth =
        modOn && mode != 0 ? (type == kRoom ? 0.4f : 1.0f) * V.modDepthMul * k[9] * k[9] * 2.5f * 0.001f * sr : 0.0f;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (int i = 0; i < 16; ++i) {
        // Detunes the 16 oscillators between 0.915 and 1.074 of the rate. As 7 and 16 share no
        // factor, (7 * i) % 16 takes each value once and no two oscillators run at the same speed.
        const double spread = 1.0 + 0.17 * (((7 * i) % 16) / 16.0 - 0.5);
        const double inc = rate * 32.0 / sr * spread;
        lfoPhase[i] += inc;
        lfoPhase[i] -= std::floor(lfoPhase[i]);
        const double phi = lfoPhase[i];
        float w = 0.0f;
        switch (mode) {
        case 1: w = float(0.35 * std::sin(twoPi * phi)); break;
        case 2: w = float(std::sin(twoPi * phi)); break;
        case 3: w = float(0.6 * std::sin(twoPi * phi) + 0.4 * std::sin(twoPi * (2.7 * phi + i / 16.0))); break;
        case 4: w = modRandom[i].advance(inc); break;
        case 5: w = 0.6f * modRandom[i].advance(4.0 * inc) + float(0.5 * std::sin(twoPi * phi)); break;
        case 6: w = 1.4f * modRandom[i].advance(0.25 * inc); break;
        case 7: {
            // Puts the offsets in three groups a third of a cycle apart.
            const double p = phi + (i % 3) / 3.0;
            const double fr = p - std::floor(p);
            // A triangle from -1 at 0 up to 1 at 0.5 and back.
            const double tri = fr < 0.5 ? 4.0 * fr - 1.0 : 3.0 - 4.0 * fr;
            const double q = 5.3 * phi;
            w = float(0.7 * tri + 0.3 * std::sin(twoPi * (q - std::floor(q))));
            break;
        }
        default: break;
        }
        // Shifts the wave upwards so the offset mostly adds delay: with a depth of 120 samples, w
        // = -1 gives 12 and w = 1 gives 132.
        const float target = (w + 1.2f) * 0.5f * modDepth;
        if (primed) {
            modOffset[i].setTarget(target);
        } else {
            modOffset[i].value = target;
            modOffset[i].step = 0.0f;
            modOffset[i].primed = true;
        }
    }

    if (type == kConvolution) {
        controlConvolution(params, c);
        primed = true;
        return;
    }

    const Range& G = kRange[type];
    const float target = V.sizeMul * G.sizeMin * std::pow(G.sizeMax / G.sizeMin, std::clamp(k[0], 0.0f, 1.0f));
    // Glides towards the target over about 0.12 s, because a sudden change of size would make the
    // delay reads jump. The first step after a reset takes the target directly.
    sizeSmooth = primed ? float(target + (double(sizeSmooth) - target) * sizeCoef) : target;
    sizeRamp.setTarget(sizeSmooth);
    const float Z = sizeSmooth;
    const float rt = V.decayMul * G.decayMin * std::pow(G.decayMax / G.decayMin, std::clamp(k[1], 0.0f, 1.0f));
    // Decay times in samples, no shorter than 10 ms (480 samples at 48000 Hz); rth is the high
    // band's, shortened by f.
    const float rts = sr * std::max(rt, 0.01f);
    const float rth = sr * std::max(f * rt, 0.01f);
    erLevel = V.erLevel * 0.7f;
    erScale = Z * (type == kRoom ? 1.6f : 1.0f);
    // The diffusers follow the size at half strength: Z = 1 gives 1, and Z = 2 or more gives 1.5.
    const float s = 0.5f + 0.5f * std::min(Z, 2.0f);
    setDiffuserDelays(s);
    grit = V.grit;
    gate = V.gate;
    // The gate's hold runs from 0.12 s at size knob 0 to 0.62 s at 1.
    gateHold = int(sr * (0.12f + 0.5f * k[0]));

    if (type == kPlate || type == kDigital)
        controlPlate(V, Z, rts, rth);
    else
        controlNetwork(V, Z, rts, rth);
    primed = true;
}

// Processes one call in place. The buffers in `samples` hold kChunk values, so n must not exceed
// that, and a call should not cross a multiple of kChunk, since control runs only at its start.
void Reverb::run(const Params& params, float* left, float* right, int n, const HostTime&)
{
    if (sampleCount % kChunk == 0)
        control(params);
    // Advanced before the audio is made; clearWritten later uses these counts to decide how much
    // of each ring to erase.
    sinceClear += uint64_t(n);
    sinceTypeClear += uint64_t(n);
    const bool withNetwork = type != kSpring && type != kConvolution && type != kPlate && type != kDigital;
    plateAhead = (type == kPlate || type == kDigital) && plateTapsAhead(n);
    if (!withNetwork) {
        samples(left, right, n);
        return;
    }
    // The network's reads are made ahead only for calls no longer than its
    // shortest allpass: a longer call goes in pieces that are.
    const float shortest = *std::min_element(std::begin(apLength), std::end(apLength)) - 1.0f;
    int piece = n;
    // Halves the call until it fits: 32 samples with a shortest allpass of 20 go as two pieces of
    // 16. With a shortest of 5 the halving stops at 8, which is still too long, so the call goes
    // whole.
    while (piece > 8 && float(piece) > shortest)
        piece /= 2;
    if (float(piece) > shortest)
        piece = n;
    for (int at = 0; at < n; at += piece) {
        const int m = std::min(piece, n - at);
        // The order matters: the network's reads are made first, the samples are then worked out
        // from them, and the writes come last.
        networkCall(m);
        samples(left + at, right + at, m);
        networkWrites(m);
    }
}

void Reverb::samples(float* left, float* right, int n) noexcept
{
    // Both ramps are advanced here once per sample, whichever path follows, so the paths below
    // must use these arrays and not advance the ramps again.
    alignas(16) float p[kChunk] = {}, a[kChunk] = {};
    for (int j = 0; j < n; ++j) {
        p[j] = preDelay.advance();
        a[j] = attack.advance();
    }
    // The wet samples before the output stage, which then runs over the call.
    alignas(16) float level[kChunk] = {}, wetL[kChunk] = {}, wetR[kChunk] = {};
    const bool front = type != kSpring && type != kConvolution;
    const bool withEarly = front && erLevel > 0.0f;
    // The plain path, sample by sample. input writes the pre-delay before the reads, so a delay of
    // 0 returns the current sample.
    if (!front || !earlyAhead(p, a, n)) {
        for (int j = 0; j < n; ++j) {
            level[j] = input(left[j], right[j]);
            float eL = 0.0f, eR = 0.0f;
            if (withEarly)
                early(p[j], eL, eR);
            wetSample(p[j], a[j], eL, eR, wetL[j], wetR[j]);
        }
        finish(left, right, level, wetL, wetR, n);
        return;
    }
    // The whole call's input goes into the pre-delay first and the early
    // taps are read four samples at a time; the write slots are then set
    // back sample by sample for the other reads, which see what they would
    // have seen sample by sample.
    const auto startL = uint32_t(preL.writePos), startR = uint32_t(preR.writePos);
    alignas(16) float eL[kChunk] = {}, eR[kChunk] = {};
    inputCall(left, right, level, n);
    if (withEarly)
        earlyBlock(p[0], n, startL, startR, eL, eR);
    if (frontAhead(a, n)) {
        // The rest up to the family for the whole call, then the family:
        // the network for the whole call where its reads were made ahead,
        // else sample by sample.
        Lanes iL[kChunk / 4], iR[kChunk / 4], erL[kChunk / 4], erR[kChunk / 4], dL[kChunk / 4], dR[kChunk / 4];
        frontCall(p[0], n, startL, startR, eL, eR, iL, iR, erL, erR, dL, dR);
        const bool withPlate = type == kPlate || type == kDigital;
        if (!withPlate && netAhead && netStraight) {
            networkBlock(n, dL, dR, erL, erR, wetL, wetR);
        } else if (withPlate && plateInputAhead(n)) {
            alignas(16) float x[kChunk];
            plateInput(n, dL, dR, erL, erR, x);
            plateTanks(n, x, erL, erR, wetL, wetR);
        } else {
            for (int j = 0; j < n; ++j) {
                // Sample 6 sits in vector 1, lane 2.
                const int g = j / 4, l = j % 4;
                family(iL[g][l], iR[g][l], dL[g][l], dR[g][l], erL[g][l], erR[g][l], wetL[j], wetR[j]);
            }
        }
        finish(left, right, level, wetL, wetR, n);
        return;
    }
    const int endL = preL.writePos, endR = preR.writePos;
    for (int j = 0; j < n; ++j) {
        // Where the write slot would stand just after sample j had been written.
        preL.writePos = int((startL + uint32_t(j) + 1u) & uint32_t(preL.mask));
        preR.writePos = int((startR + uint32_t(j) + 1u) & uint32_t(preR.mask));
        wetSample(p[j], a[j], eL[j], eR[j], wetL[j], wetR[j]);
    }
    preL.writePos = endL;
    preR.writePos = endR;
    finish(left, right, level, wetL, wetR, n);
}

// Completes the wet signal and mixes it over the dry input in place. The plate's output taps, when
// they were put off for the whole call, must be added before `output`, or they would miss the
// filters, gate and ducking.
void Reverb::finish(float* left, float* right, const float* level, float* wetL, float* wetR, int n) noexcept
{
    if (plateAhead)
        plateTaps(n, wetL, wetR);
    output(wetL, wetR, level, n);
    alignas(16) float dry[kChunk], wet[kChunk];
    dryGain.fill(dry, n);
    wetGain.fill(wet, n);
    // Ten samples give two vectors and two single samples, worked out by the same formula.
    const int whole = n / 4 * 4;
    for (int j = 0; j < whole; j += 4) {
        const Lanes d = loadLanes(dry + j), w = loadLanes(wet + j);
        const Lanes l = loadLanes(left + j) * d + w * loadLanes(wetL + j);
        const Lanes r = loadLanes(right + j) * d + w * loadLanes(wetR + j);
        // Copied bytewise because the caller's buffers need not be aligned to 16.
        std::memcpy(left + j, &l, sizeof l);
        std::memcpy(right + j, &r, sizeof r);
    }
    for (int j = whole; j < n; ++j) {
        left[j] = left[j] * dry[j] + wet[j] * wetL[j];
        right[j] = right[j] * dry[j] + wet[j] * wetR[j];
    }
}

bool Reverb::earlyAhead(const float* p, const float* a, int n) const noexcept
{
    // The pre-delay must be held, and no read may reach a slot a later
    // sample of the call writes: every read lies within the delay
    // p + max(a, last tap) of its sample, clamped below mask - 2.
    if (n < 1)
        return false;
    float farthest = 0.0f;
    for (int j = 0; j < n; ++j) {
        // Compared bit for bit: a moving pre-delay would give each sample its own tap positions,
        // while earlyBlock places the taps once for the whole call.
        if (std::bit_cast<uint32_t>(p[j]) != std::bit_cast<uint32_t>(p[0]))
            return false;
        farthest = std::max(farthest, a[j]);
    }
    farthest = std::max(farthest, kErMsRight[11] * 0.001f * sampleRate * erScale);
    // Leaves n slots for the samples written during the call and 8 more as a margin: mask 65535
    // and n = 32 give 65495.
    const float limit = float(std::min(preL.mask, preR.mask) - n - 8);
    return p[0] + farthest < limit;
}

// The wet signal's last stage, in this order: sample-and-hold grit, high cut, low cut, tilt, gate,
// ducking. It needs n of at least 1, as it reads sample 0 and ends with sample n - 1.
void Reverb::output(float* outL, float* outR, const float* level, int n) noexcept
{
    if (type == kVintage && grit > 0.0f)
        for (int j = 0; j < n; ++j) {
            // Counts cycles of a lower sampling rate, 36000 Hz falling to 18000 Hz at grit 1. At
            // 48000 Hz that last case adds 0.375 a sample, so a new value is held about every 2.7
            // samples.
            gritPhase += (36000.0 - 18000.0 * grit) / sampleRate;
            if (gritPhase >= 1.0) {
                gritPhase -= 1.0;
                heldL = outL[j];
                heldR = outR[j];
            }
            outL[j] = heldL;
            outR[j] = heldR;
        }
    // Both channels' high and low cuts in one vector, the low cuts a sample
    // behind: step j takes the high cuts of sample j (lanes 0 and 1) and the
    // low cuts of sample j - 1 (lanes 2 and 3), then that sample's tilt.
    const OutputFilters &fl = filters[0], &fr = filters[1];
    const Lanes b0 = {fl.highCut.b0, fr.highCut.b0, fl.lowCut.b0, fr.lowCut.b0};
    const Lanes b1 = {fl.highCut.b1, fr.highCut.b1, fl.lowCut.b1, fr.lowCut.b1};
    const Lanes b2 = {fl.highCut.b2, fr.highCut.b2, fl.lowCut.b2, fr.lowCut.b2};
    const Lanes a1 = {fl.highCut.a1, fr.highCut.a1, fl.lowCut.a1, fr.lowCut.a1};
    const Lanes a2 = {fl.highCut.a2, fr.highCut.a2, fl.lowCut.a2, fr.lowCut.a2};
    Lanes s1 = {fl.highCut.s1, fr.highCut.s1, fl.lowCut.s1, fr.lowCut.s1};
    Lanes s2 = {fl.highCut.s2, fr.highCut.s2, fl.lowCut.s2, fr.lowCut.s2};
    Lanes tilt = {0.0f, 0.0f, fl.tilt, fr.tilt};
    // Which lanes take the sections' outputs: the high cuts' feed the low
    // cuts, the low cuts' the tilt.
    const LaneBits on = {highCutOn ? -1 : 0, highCutOn ? -1 : 0, lowCutOn ? -1 : 0, lowCutOn ? -1 : 0};
    const Lanes tc = Lanes{} + tiltCoef;
    auto step = [&](Lanes x, LaneBits live) {
        const Lanes y = b0 * x + s1;
        // Lanes outside `live` keep their state, so a step that carries no real sample for a
        // section doesn't disturb it.
        s1 = vtl::pick(live, flushBelow(b1 * x - a1 * y + s2, 1e-20f), s1);
        s2 = vtl::pick(live, flushBelow(b2 * x - a2 * y, 1e-20f), s2);
        // A section that is off passes its input on, yet its state has been updated above, so
        // switching it on later doesn't start it from stale memory.
        return vtl::pick(on, y, x);
    };
    auto tiltStep = [&](Lanes x, int j) {
        // The one-pole low-pass splits the signal at 800 Hz; the low part and the remainder get
        // their own gains. With both gains at 1 they add up to the input again.
        tilt = flushBelow(tilt + tc * (x - tilt), 1e-20f);
        const Lanes out = tilt * lowGain + (x - tilt) * highGain;
        outL[j] = out[2];
        outR[j] = out[3];
    };
    const LaneBits all = LaneBits{} - 1, highs = {-1, -1, 0, 0}, lows = {0, 0, -1, -1};
    // There is no sample before the first, so only the high cuts run here; the last step below
    // runs only the low cuts. Three samples thus take four steps, and each section sees exactly
    // three.
    Lanes v = step(Lanes{outL[0], outR[0], 0.0f, 0.0f}, highs);
    for (int j = 1; j < n; ++j) {
        // Reads sample j before tiltStep overwrites sample j - 1, which lets the loop work in
        // place.
        const Lanes x = {outL[j], outR[j], v[0], v[1]};
        v = step(x, all);
        tiltStep(v, j - 1);
    }
    v = step(Lanes{0.0f, 0.0f, v[0], v[1]}, lows);
    tiltStep(v, n - 1);
    OutputFilters* f[2] = {&filters[0], &filters[1]};
    for (int c = 0; c < 2; ++c) {
        f[c]->highCut.s1 = s1[c];
        f[c]->highCut.s2 = s2[c];
        f[c]->lowCut.s1 = s1[2 + c];
        f[c]->lowCut.s2 = s2[2 + c];
        f[c]->tilt = tilt[2 + c];
    }
    const bool gated = type == kVintage && gate > 0.0f;
    if (!gated && !duckOn)
        return;
    for (int j = 0; j < n; ++j) {
        if (gated) {
            // Follows the level of the reverb's input, not of the tail, so the gate closes after
            // the playing stops even while the tail is loud.
            gateEnv = flush(gateEnv + (level[j] > gateEnv ? gateAttack : gateRelease) * (level[j] - gateEnv));
            // Above 0.01 (-40 dB) the hold restarts; below it the gate stays open for gateHold
            // more samples before it begins to close.
            if (gateEnv > 0.01f)
                gateCounter = gateHold;
            else
                gateCounter = std::max(gateCounter - 1, 0);
            const bool open = gateCounter > 0;
            // Opens with a time constant of about 50 samples and closes over about 670, so the
            // tail is cut quickly but without a click.
            gateGain = flush(gateGain + (open ? 0.02f : 0.0015f) * ((open ? 1.0f : 0.0f) - gateGain));
            outL[j] *= gateGain;
            outR[j] *= gateGain;
        }
        if (duckOn) {
            duckEnv = flush(duckEnv + (level[j] > duckEnv ? duckAttack : duckRelease) * (level[j] - duckEnv));
            // An envelope of 0.125 halves the wet sound; from about 0.71 upwards the floor of 0.15
            // holds.
            const float target = std::clamp(1.0f / (1.0f + 8.0f * duckEnv), 0.15f, 1.0f);
            // Falls with a time constant of about 100 samples and recovers over about 2500.
            duckGain = duckGain + (target < duckGain ? 0.01f : 0.0004f) * (target - duckGain);
            outL[j] *= duckGain;
            outR[j] *= duckGain;
        }
    }
}

namespace {

// The four samples a cubic read at p takes, oldest first: {ago(k + 3),
// ago(k + 2), ago(k + 1), ago(k)}.
Lanes cubicSpan(const DelayLine& line, int k) noexcept
{
    // Unsigned subtraction and the mask wrap below slot 0: write slot 1, k = 2 and mask 7 start at
    // slot 4 and take 4, 5, 6, 7.
    return ringSpan(line, (uint32_t(line.writePos) - uint32_t(k) - 3u) & uint32_t(line.mask));
}

// `before` of two rings at once, in lanes 0 and 1.
Lanes beforeBoth(const DelayLine& a, const DelayLine& b, float da, float db) noexcept
{
    // Written with ! so that a NaN delay also takes the scalar path.
    if (!(da >= 1.0f) || !(db >= 1.0f))
        return Lanes{before(a, da), before(b, db)};
    // The current sample isn't in the ring yet, so its newest entry already lies one sample back;
    // hence the - 1. The lower limit keeps the newest point of the cubic off the slot about to be
    // written, the upper one keeps the oldest within one turn of the ring.
    const float pa = std::clamp(da - 1.0f, 1.0f, float(a.mask - 2)),
                pb = std::clamp(db - 1.0f, 1.0f, float(b.mask - 2));
    const int ka = int(pa), kb = int(pb);
    const Lanes t = {pa - float(ka), pb - float(kb), pa - float(ka), pb - float(kb)};
    const Lanes ra = cubicSpan(a, ka), rb = cubicSpan(b, kb);
    // Regroups the two spans by age, so that each vector holds one point of the cubic for both
    // rings.
    const Lanes s3 = __builtin_shufflevector(ra, rb, 0, 4, 0, 4), s2 = __builtin_shufflevector(ra, rb, 1, 5, 1, 5);
    const Lanes s1 = __builtin_shufflevector(ra, rb, 2, 6, 2, 6), s0 = __builtin_shufflevector(ra, rb, 3, 7, 3, 7);
    // A cubic through the points: t = 0 gives s1 and t = 1 gives s2, with s0 and s3 shaping the
    // slopes.
    return s1
        + t
        * (0.5f * (s2 - s0) + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (0.5f * (s3 - s0) + 1.5f * (s1 - s2))));
}

} // namespace

// Takes one sample pair into the pre-delays and returns its mean level for the gate and the
// ducking. The level is taken after the freeze fade, so both see silence while frozen.
float Reverb::input(float inL, float inR) noexcept
{
    const float g = inputGain.advance();
    float xL = inL * g, xR = inR * g;
    if (type == kSpring) {
        // Makes up part of the drive: a drive of 4 multiplies by 4 before the clipper and by 0.5
        // after it. drive must be above 0.
        const float norm = 1.0f / std::sqrt(drive);
        xL = tanhP(xL * drive) * norm;
        xR = tanhP(xR * drive) * norm;
    }
    preL.write(flush(xL));
    preR.write(flush(xR));
    return (std::abs(xL) + std::abs(xR)) / 2.0f;
}

// Does the work of `input` for a whole call, with the same results. The ramp is drawn out first
// because each sample has its own gain; Spring stays sample by sample for its clipper.
void Reverb::inputCall(const float* left, const float* right, float* level, int n) noexcept
{
    if (type == kSpring) {
        for (int j = 0; j < n; ++j)
            level[j] = input(left[j], right[j]);
        return;
    }
    const int whole = n / 4 * 4;
    alignas(16) float g[kChunk], xL[kChunk], xR[kChunk];
    inputGain.fill(g, n);
    for (int j = 0; j < whole; j += 4) {
        const Lanes gj = loadLanes(g + j);
        const Lanes l = loadLanes(left + j) * gj, r = loadLanes(right + j) * gj;
        const Lanes e = (absLanes(l) + absLanes(r)) / 2.0f, fl = flushBelow(l, 1e-20f), fr = flushBelow(r, 1e-20f);
        std::memcpy(level + j, &e, sizeof e);
        std::memcpy(xL + j, &fl, sizeof fl);
        std::memcpy(xR + j, &fr, sizeof fr);
    }
    for (int j = whole; j < n; ++j) {
        const float l = left[j] * g[j], r = right[j] * g[j];
        level[j] = (std::abs(l) + std::abs(r)) / 2.0f;
        xL[j] = flush(l);
        xR[j] = flush(r);
    }
    preL.writeSpan(xL, n);
    preR.writeSpan(xR, n);
}

// Splits each tap's delay into whole samples and a fraction, left in 0..11 and right in 12..23.
// With p = 0, erScale 1 and 48000 Hz, tap 0 is 4.3 ms = 206.4, so at = 206 and t = 0.4.
void Reverb::placeEarly(float p, int (&at)[24], float (&t)[24]) const noexcept
{
    const float ms = 0.001f * sampleRate * erScale;
    alignas(16) float x[24];
    for (int k = 0; k < 12; ++k) {
        x[k] = p + kErMs[k] * ms;
        x[12 + k] = p + kErMsRight[k] * ms;
    }
    auto place = [&](int from, const DelayLine& line) {
        // The reads take at + 1 and at + 2 samples back, so this limit keeps the older one within
        // the ring.
        const float top = float(line.mask - 2);
        for (int k = from; k < from + 12; ++k) {
            const float c = std::clamp(x[k], 0.0f, top);
            at[k] = int(c);
            t[k] = c - float(at[k]);
        }
    };
    place(0, preL);
    place(12, preR);
}

void Reverb::early(float p, float& eL, float& eR) const noexcept
{
    // The 24 taps' linear reads in passes over arrays (left 0..11, right
    // 12..23); the sums keep their order.
    alignas(16) float x[24], t[24], a[24], b[24];
    alignas(16) int at[24];
    placeEarly(p, at, t);
    for (int k = 0; k < 12; ++k) {
        // The write slot already points past the current sample, so a delay of 0 is ago(1).
        a[k] = preL.ago(at[k] + 1);
        b[k] = preL.ago(at[k] + 2);
        a[12 + k] = preR.ago(at[12 + k] + 1);
        b[12 + k] = preR.ago(at[12 + k] + 2);
    }
    for (int k = 0; k < 24; ++k)
        x[k] = a[k] + (b[k] - a[k]) * t[k];
    eL = 0.0f;
    eR = 0.0f;
    for (int k = 0; k < 12; ++k) {
        eL += kErWeight[0][k] * x[k];
        eR += kErWeight[1][k] * x[12 + k];
    }
}

namespace {

struct Spans {
    // Each lane of `older` is one sample earlier than the same lane of `newer`, ready for a linear
    // read between the two.
    Lanes newer, older;
};

// The spans from slot `at` and from the slot before it.
Spans tapSpans(const DelayLine& line, uint32_t at) noexcept
{
    const auto m = uint32_t(line.mask);
    at &= m;
    const float* ring = line.buffer.data();
    // Both spans lie in one stretch of memory: the older starts at slot 0 or later and the newer
    // ends within the ring. Otherwise ringSpan handles the wrap.
    if (at >= 1 && at + 3 <= m) {
        Spans s;
        std::memcpy(&s.newer, ring + at, sizeof s.newer);
        std::memcpy(&s.older, ring + at - 1, sizeof s.older);
        return s;
    }
    return {ringSpan(line, at), ringSpan(line, (at - 1u) & m)};
}

} // namespace

void Reverb::earlyBlock(float p, int n, uint32_t startL, uint32_t startR, float* eL, float* eR) const noexcept
{
    // `early` for samples j .. j + 3 in the lanes: sample j reads tap k's
    // slots start + j - at and the one before it. Tap by tap over the call,
    // so each lane still sums its taps in order.
    alignas(16) float t[24];
    alignas(16) int at[24];
    placeEarly(p, at, t);
    // Rounded up, so n = 10 fills 12 values. The output must have room for them, and those past n
    // are to be ignored.
    const int groups = (n + 3) / 4;
    auto side = [&](const DelayLine& line, uint32_t start, int from, const std::array<float, 12>& weight, float* e) {
        Lanes sum[kChunk / 4] = {};
        const auto m = uint32_t(line.mask);
        const float* ring = line.buffer.data();
        for (int k = 0; k < 12; ++k) {
            // Sample 0 was written at `start`, so its tap lies `at` slots earlier, wrapped by the
            // mask: start 5, at 206 and mask 1023 give slot 823.
            const uint32_t first = (start - uint32_t(at[from + k])) & m; // sample 0's newer slot
            const float tk = t[from + k], w = weight[size_t(k)];
            // True if the tap's whole run is unbroken in memory, counting the slot before it. With
            // mask 1023 and 8 groups, a first slot of 1 to 992 qualifies.
            if (first >= 1 && first + uint32_t(4 * groups) <= m + 1) {
                const float* newer = ring + first;
                for (int g = 0; g < groups; ++g) {
                    Lanes a, b;
                    std::memcpy(&a, newer + 4 * g, sizeof a);
                    std::memcpy(&b, newer + 4 * g - 1, sizeof b);
                    sum[g] += w * (a + (b - a) * tk);
                }
            } else {
                for (int g = 0; g < groups; ++g) {
                    const auto [a, b] = tapSpans(line, first + uint32_t(4 * g));
                    sum[g] += w * (a + (b - a) * tk);
                }
            }
        }
        std::memcpy(e, sum, sizeof(float) * size_t(4 * groups));
    };
    side(preL, startL, 0, kErWeight[0], eL);
    side(preR, startR, 12, kErWeight[1], eR);
}

// One wet sample, from the pre-delay through attack, early reflections and diffusers to the
// family. input must have written the pre-delay first. frontCall repeats these steps for a whole
// call, so a change here has to be made there too.
void Reverb::wetSample(float p, float a, float eL, float eR, float& outL, float& outR) noexcept
{
    const float sr = sampleRate;
    float iL, iR;
    if (a < 1.0f) {
        iL = linear(preL, p);
        iR = linear(preR, p);
    } else {
        // The attack spreads the input over eight reads from p to p + a, weighted 1 to 8, so later
        // reads are louder and the sound swells in.
        float sumL = 0.0f, sumR = 0.0f;
        for (int k = 0; k < 8; ++k) {
            const float d = p + a * float(k) / 7.0f;
            sumL += float(k + 1) * linear(preL, d);
            sumR += float(k + 1) * linear(preR, d);
        }
        // The weights add up to 36, so close reads, which sum in step, are scaled by 1/36. Spread
        // reads sum more like noise, and from 20 ms on the scale is 0.0700 = 1 / sqrt(204), 204
        // being the sum of the squared weights.
        const float scale = 1.0f / 36.0f + 0.04223623f * std::clamp(a / (0.02f * sr), 0.0f, 1.0f);
        iL = scale * sumL;
        iR = scale * sumR;
    }

    if (type == kSpring) {
        springs(iL, iR, outL, outR);
        return;
    }

    float erL = 0.0f, erR = 0.0f;
    if (type != kConvolution && erLevel > 0.0f) {
        const Lanes ge = Lanes{} + 0.7f * earlyDiff;
        // Read before this sample is written: u = x + g * v goes into the ring and v - g * u comes
        // out, which makes an allpass that smears the taps without colouring them.
        const Lanes v = beforeBoth(erDiffuser[0], erDiffuser[1], 0.0031f * sr, 0.0037f * sr);
        const Lanes u = flushBelow(0.35f * Lanes{eL, eR} + ge * v, 1e-20f);
        erDiffuser[0].write(u[0]);
        erDiffuser[1].write(u[1]);
        const Lanes er = v - ge * u;
        erL = er[0];
        erR = er[1];
    }

    // Both channels' diffusers in the lanes 0 and 1.
    const Lanes coef = Lanes{} + (type == kConvolution ? 0.7f : earlyDiff);
    Lanes dv = {iL, iR};
    // Four allpasses in series, each fed by the output of the one before.
    for (int j = 0; j < 4; ++j) {
        const Lanes v = beforeBoth(diffuser[0][j], diffuser[1][j], diffuserDelay[0][j], diffuserDelay[1][j]);
        const Lanes u = flushBelow(dv + coef * v, 1e-20f);
        diffuser[0][j].write(u[0]);
        diffuser[1][j].write(u[1]);
        dv = v - coef * u;
    }
    family(iL, iR, dv[0], dv[1], erL, erR, outL, outR);
}

// Hands the prepared sample to the type's own tank. The early reflections go in twice, at 0.3 into
// the tank's input and separately for the output; Convolution takes both the plain and the
// diffused input instead.
void Reverb::family(float iL, float iR, float dL, float dR, float erL, float erR, float& outL, float& outR) noexcept
{
    if (type == kConvolution) {
        convolution(iL, iR, dL, dR, outL, outR);
    } else {
        const float nL = dL + 0.3f * erL, nR = dR + 0.3f * erR;
        if (type == kPlate || type == kDigital)
            plate(nL, nR, erL, erR, outL, outR);
        else
            network(nL, nR, erL, erR, outL, outR);
    }
}


// Tells whether frontCall may stand in for wetSample: each diffuser read must come from before the
// call, and the attack must stay under one sample throughout, as frontCall makes only the single
// pre-delay read.
bool Reverb::frontAhead(const float* a, int n) const noexcept
{
    const float sr = sampleRate;
    bool ahead = readsAhead(erDiffuser[0], 0.0031f * sr, n) && readsAhead(erDiffuser[1], 0.0037f * sr, n);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j)
            ahead = ahead && readsAhead(diffuser[c][j], diffuserDelay[c][j], n);
    for (int j = 0; j < n; ++j)
        ahead = ahead && a[j] < 1.0f;
    return ahead;
}

void Reverb::frontCall(float p, int n, uint32_t startL, uint32_t startR, const float* eL, const float* eR, Lanes* iL,
                       Lanes* iR, Lanes* erL, Lanes* erR, Lanes* dL, Lanes* dR) noexcept
{
    // wetSample's steps up to the family, each for the whole call, four
    // samples to a vector: every ring read takes samples from before the
    // call and the writes follow the reads.
    const float sr = sampleRate;
    const int groups = (n + 3) / 4;
    linearAhead(preL, p, n, startL, iL);
    linearAhead(preR, p, n, startR, iR);
    const Lanes ge = Lanes{} + 0.7f * earlyDiff;
    Lanes v[kChunk / 4], u[kChunk / 4];
    // The diffusers are neither read nor written in this case, just as in wetSample, so their
    // contents stay as they were.
    if (!(erLevel > 0.0f)) // no early reflections: their diffusers rest
        for (int g = 0; g < groups; ++g)
            erL[g] = erR[g] = Lanes{};
    const float erDelay[2] = {0.0031f * sr, 0.0037f * sr};
    const float* e[2] = {eL, eR};
    Lanes* er[2] = {erL, erR};
    for (int c = 0; c < 2 && erLevel > 0.0f; ++c) {
        readAhead(erDiffuser[c], erDelay[c], n, v);
        for (int g = 0; g < groups; ++g) {
            Lanes x;
            std::memcpy(&x, e[c] + 4 * g, sizeof x);
            u[g] = flushBelow(0.35f * x + ge * v[g], 1e-20f);
            er[c][g] = v[g] - ge * u[g];
        }
        writeCall(erDiffuser[c], u, n);
    }
    // No case for Convolution is needed here, because `samples` doesn't take this path for it.
    const Lanes coef = Lanes{} + earlyDiff;
    const Lanes* in[2] = {iL, iR};
    Lanes* out[2] = {dL, dR};
    for (int c = 0; c < 2; ++c) {
        // The output array carries the signal from stage to stage, so each allpass below works on
        // it in place.
        std::copy_n(in[c], groups, out[c]);
        for (int j = 0; j < 4; ++j) {
            readAhead(diffuser[c][j], diffuserDelay[c][j], n, v);
            for (int g = 0; g < groups; ++g) {
                u[g] = flushBelow(out[c][g] + coef * v[g], 1e-20f);
                out[c][g] = v[g] - coef * u[g];
            }
            // Written only after the whole call has been read; frontAhead has made sure that none
            // of those reads needed a sample from this call.
            writeCall(diffuser[c][j], u, n);
        }
    }
}

} // namespace reverb

std::unique_ptr<Effect> makeReverb()
{
    // The rings get their sizes in prepareFx, so the new instance has to be prepared before it can
    // process.
    return std::make_unique<reverb::Reverb>();
}

} // namespace vtl::fx
