/*
 * Distorts a stereo signal in place, one control chunk at a time. At each chunk start controlStep
 * glides the knobs, follows changes of type, character and quality, and redesigns the filters when
 * something differs; run then takes each sample through input (width, low cut, emphasis, drive,
 * followers, drift), shape (the nonlinearity, oversampled on request) and output (DC blocker,
 * de-emphasis, tone, high cut, level matching, mix). Channel state rests in chans and is packed
 * into vector lanes by loadFront and loadBack, so each load needs its matching store before other
 * code reads chans. User curves, bars and tables are baked beforehand by setInstanceData.
 */
#include "fx/Distortion.h"

#include "content/WavetableData.h"
#include "core/Decibels.h"
#include "core/Numeric.h"
#include "fx/DistortionEffect.h"
#include "fx/FxInstanceData.h"
#include "fx/Ramp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vtl::fx {

namespace {

using namespace dist;

// One seed per channel, so left and right draw different sequences, and prepareFx restarts both
// from the same point.
constexpr uint64_t kDriftSeed[2] = {0x611250c0df39de90ull, 0x2e12531cd7066a3bull};
constexpr uint64_t kNoiseSeed[2] = {0x845f56df1b4c2cedull, 0xa8d2e77b7777ab9full};

// 1 - exp(-2 pi f / rate), f between 0.01 Hz and 0.49 of the rate.
inline float onePole(float f, float rate) noexcept
{
    return 1.0f - std::exp(-kTwoPiF * std::min(0.49f * rate, std::max(f, 0.01f)) / rate);
}

// Per-sample factor that leaves 1/e, about 37 %, of the distance to the target after the given
// time. At 48 kHz and 1 ms it is exp(-1/48) = 0.979.
inline float expCoef(float rate, float seconds) noexcept
{
    return std::exp(-1.0f / (rate * seconds));
}

} // namespace

// Drift state, random generators and the coefficients set in prepareFx are left as they are, so a
// type change in mid-stream does not restart the drift.
void Distortion::Chan::clear() noexcept
{
    for (b::BiquadD* f : {&lowCut, &hiCut, &cleanLp1, &cleanLp2, &cleanHp, &feedbackBand})
        f->clear();
    dcX = dcY = 0.0f;
    emphLp = deemphLp = toneLp = sagLp = 0.0f;
    sagEnv = inEnv = driveEnv = peak = fastEnv = slowEnv = 0.0f;
    dryMs = wetMs = 0.0f;
    mem = Memory{};
    pitchLp = pitchPrev = 0.0f;
    period = 200.0f;
    periodCount = 0.0f;
    // Must start nonzero: front only negates it, so it stays at +1 or -1.
    subOctave = 1.0f;
    pitchHz = 220.0f;
}

Distortion::Distortion() : desc(&DistortionDesc())
{
    // Factors between 0.87 and 1.13, fixed by the index: cell 0 gets 1.0, cell 1 gets 1 + 0.13 *
    // sin(2.1) = 1.112.
    for (size_t k = 0; k < cellTilt.size(); ++k)
        cellTilt[k] = 1.0f + 0.13f * std::sin(2.1f * float(k));
    os.init();
    bakeCurve(nullptr, 0, true, curveTable.data());
    defaultBars(0, barsA.data(), barsB.data());
}

void Distortion::prepareFx()
{
    // The slot's data may have gone with its snapshot: it comes again from
    // the engine, as to a new instance.
    data = nullptr;
    (void)frontKnobOf(0);
    tableSource = stockTable();
    stockFrames2 = stockTable2();
    // bakeOscTable refuses to write unless the table has this size, so instance data that arrives
    // before the first prepare falls back to the stock table.
    oscTable.assign(size_t(kTableSize), 0.0f);
    bakeOscTable();

    const float sr = sampleRate;
    controlsKnown = false;
    // No type seen yet: the next control step designs and bakes for the
    // slot's type from scratch, as in a new instance.
    type = family = character = quality = 0;
    // Type 0 and quality 0 are valid choices, so -1 here, not the zeros above, is what makes
    // controlStep treat both as new.
    seenType = seenQuality = barsCharacter = -1;
    // One glide step stands for 32 samples of a 20 ms time constant, so the time holds only while
    // control steps are 32 samples apart. At 48 kHz this is exp(-32/960) = 0.967, against 0.99896
    // for the per-sample coefficients below.
    knobBank.coef = std::exp(-32.0f / (0.02f * sr));
    knobBank.primed = false;
    mixCoef = gainCoef = std::exp(-1.0f / (0.02f * sr));
    for (int c = 0; c < 2; ++c) {
        Chan& ch = chans[size_t(c)];
        ch.dcCoef = float(std::exp(-43.982297150257104 / double(sr)));
        ch.driftRng.setState(kDriftSeed[c]);
        ch.noiseRng.setState(kNoiseSeed[c]);
        ch.driftValue = ch.driftHeld = 0.0f;
        // A full phase makes the first processed sample wrap and draw a drift value at once,
        // instead of holding zero for a whole drift period.
        ch.driftPhase = 1.0f;
    }
    os.init();
    bakeCurve(nullptr, 0, true, curveTable.data());
    defaultBars(0, barsA.data(), barsB.data());

    msCoef = expCoef(sr, 0.3f);
    envAttack = expCoef(sr, 0.001f);
    envRelease = expCoef(sr, 0.12f);
    fastAttack = expCoef(sr, 0.0003f);
    fastRelease = expCoef(sr, 0.015f);
    slowAttack = expCoef(sr, 0.03f);
    slowRelease = expCoef(sr, 0.2f);
    pitchCoef = 1.0f - std::exp(-kTwoPiF * std::min(0.49f * sr, 900.0f) / sr);
}

void Distortion::clearChannels() noexcept
{
    for (Chan& ch : chans)
        ch.clear();
    os.setStages(os.stages());
}

// Zero samples to update forces a control step before the next sample, and the unready smoothers
// make mix and gain start at their targets rather than glide from old values. controlsKnown stays
// set, so filter designs are reused if the settings come back unchanged.
void Distortion::resetFx()
{
    clearChannels();
    knobBank.primed = false;
    smoothersReady = false;
    samplesToUpdate = 0;
    seenQuality = -1;
}

// Keeps the pointer, not a copy: the data must stay alive until it is replaced here or dropped by
// prepareFx. Null selects the default curve, bars and table.
void Distortion::setInstanceData(const FxInstanceData* slotData, EffectHost* /*host*/)
{
    data = slotData;
    bakeFor(type);
    bakeOscTable();
}

void Distortion::bakeFor(int forType) noexcept
{
    // Only the first 64 valid points count; a longer list is not searched
    // past 1024 triples, which bounds the work on the audio thread.
    constexpr size_t kMaxTriples = 1024;
    const float* points = nullptr;
    int count = 0;
    // The curve is a flat list of triples and needs at least two of them. Leftover floats are
    // ignored: 20 values give 6 triples.
    if (data != nullptr && data->curve.size() >= 6) {
        points = data->curve.data();
        count = int(std::min(data->curve.size() / 3, kMaxTriples));
    }
    // Type 17 bakes with a different flag from the others, which is why controlStep bakes again
    // when the type enters or leaves 17.
    bakeCurve(points, count, forType != 17, curveTable.data());

    // Layout of extra: the A bars from index 0, the B bars from index 16, and at index 32 an
    // optional table choice that bakeOscTable reads. Non-finite bars become 0.
    if (data != nullptr && data->extra.size() >= 32) {
        userBars = true;
        for (size_t i = 0; i < size_t(kBars); ++i) {
            barsA[i] = clampSafe(finiteOr(data->extra[i], 0.0f), -1.0f, 1.0f);
            barsB[i] = clampSafe(finiteOr(data->extra[16 + i], 0.0f), -1.0f, 1.0f);
        }
    } else {
        userBars = false;
        defaultBars(character, barsA.data(), barsB.data());
        // Remembers which character these defaults belong to, so controlStep replaces them only
        // when the character differs.
        barsCharacter = character;
    }
}

void Distortion::bakeOscTable() noexcept
{
    // Selected first, so every early return leaves a valid table, and oscTable is not the selected
    // source while it is rewritten below.
    tableSource = stockTable();
    if (data == nullptr || oscTable.size() != size_t(kTableSize) || data->extra.size() <= 32)
        return;
    const float e = data->extra[32];
    if (!std::isfinite(e) || std::round(e) < 1.0f)
        return;
    // Choices 1 to 4 map to slots 0 to 3, after rounding and capping: 2.6 gives slot 2, and 9
    // gives slot 3. Rounded values below 1 have already returned with the stock table.
    const int source = int(std::min(std::round(e), 4.0f)) - 1;
    const WavetableData* table = data->runtimeTables[size_t(source)].get();
    if (table == nullptr)
        return;
    const int frames = table->frameCount;
    const std::vector<float>& samples = table->levels[0];
    if (frames < 1 || samples.size() < size_t(frames) * size_t(kFrameSize))
        return;
    for (int i = 0; i < kFrames; ++i) {
        // Spreads the source frames evenly over the output frames, repeating or skipping as
        // needed. With 4 source frames, output 5 takes round(3 * 5 / 15) = 1 and output 8 takes
        // round(1.6) = 2.
        const int from = frames == 1 ? 0 : int(std::round(double(frames - 1) * i / 15.0));
        const float* in = samples.data() + size_t(from) * size_t(kFrameSize);
        float* out = oscTable.data() + size_t(i) * size_t(kFrameSize);
        // The floor keeps a silent frame from being divided by zero; it stays silent. Other frames
        // are scaled so that their largest magnitude is 1, unless they lie below the floor.
        float peak = 1e-6f;
        for (int j = 0; j < kFrameSize; ++j) {
            out[j] = finiteOr(in[j], 0.0f);
            peak = std::max(peak, std::abs(out[j]));
        }
        for (int j = 0; j < kFrameSize; ++j)
            out[j] /= peak;
    }
    tableSource = oscTable.data();
}

void Distortion::configure(const Params& params) noexcept
{
    knobBank.setTarget(params.knobs, *desc);
    controlStep(params);
}

// The order matters: the type bounds the character, both pick charRow, and the quality sets
// osRate, all of which designFilters reads. Each path ends by refilling samplesToUpdate; otherwise
// run would repeat the step without moving on.
void Distortion::controlStep(const Params& params) noexcept
{
    knobBank.glide();

    const int t = std::clamp(int(params.type), 0, kNumTypes - 1);
    if (t != type || seenType < 0) {
        const bool rebake = seenType < 0 || ((t == 17) != (type == 17));
        type = t;
        if (rebake)
            bakeFor(t);
        seenType = t;
        clearChannels();
    }
    family = kFamilyOf[size_t(type)];
    character = std::clamp(int(params.menu1), 0, characterCount(type) - 1);
    // User bars take precedence over the character; only default bars follow it.
    if (type == 18 && !userBars && barsCharacter != character) {
        defaultBars(character, barsA.data(), barsB.data());
        barsCharacter = character;
    }
    charRow = kChar[size_t(type)][size_t(character)];

    quality = std::clamp(int(params.menu2), 0, 3);
    if (quality != seenQuality) {
        os.setStages(quality);
        seenQuality = quality;
    }
    // What follows depends on these alone: unchanged, it stands.
    const int choices[5] = {type, character, quality, int(params.pill1), int(params.pill2)};
    // A bitwise comparison: while a knob is still gliding its value differs at each step and the
    // design runs again; once it has settled the step ends here.
    if (controlsKnown && std::memcmp(choices, seenChoices, sizeof choices) == 0
        && std::memcmp(knobBank.current.data(), seenKnobs.data(), sizeof seenKnobs) == 0) {
        samplesToUpdate = kChunk;
        return;
    }
    std::memcpy(seenChoices, choices, sizeof choices);
    seenKnobs = knobBank.current;
    controlsKnown = true;
    // Each quality step doubles the rate: quality 3 at 48 kHz gives 384 kHz.
    osRate = sampleRate * float(1 << quality);

    // Knob 1 is the front knob, 2 the tone and 4 to 11 the back knobs. Knobs 0 and 3, drive and
    // mix, are read directly in run and smoothed per sample there.
    frontValue = frontKnobOf(type).toPlain(knobBank.current[1]);
    tone = desc->knobs[2].toPlain(knobBank.current[2]) / 100.0f;
    // Neutral values go in first, so a role that the current family has no knob for does not keep
    // the previous family's setting.
    for (int r = 0; r < kNumRoles; ++r)
        roleValues[size_t(r)] = neutralRole(r, type);
    for (int j = 0; j < 8; ++j) {
        const Role r = kBack[size_t(family)][size_t(j)];
        const float v = backKnobOf(type, j).toPlain(knobBank.current[size_t(4 + j)]);
        roleValues[size_t(r)] = storedPlain(r) ? v : v / 100.0f;
    }
    autoGain = params.pill1;
    familyPill = params.pill2;

    designFilters();
    samplesToUpdate = kChunk;
}

void Distortion::designFilters() noexcept
{
    const float sr = sampleRate;
    const double srd = double(sr);
    const b::Coefs lowCut = b::design(b::BQ::HighPass, std::max(double(role(kLowCut)), 20.0), 0.7071, 0.0, srd);
    // With the knob at its low end the filter's output is not used; the design is still held at 20
    // Hz or more.
    lowCutOn = role(kLowCut) > 20.5f;
    float c = std::min(0.45f * sr, role(kHiCut));
    if (type == 1)
        c = std::min(c, charRow.param3);
    // A fully open knob turns the filter off: at 48 kHz the cap is 0.45 * 48000 = 21600, not below
    // 0.449 * 48000 = 21552.
    hiCutOn = c < 0.449f * sr && c < 21900.0f;
    const b::Coefs hiCut = b::design(b::BQ::LowPass, double(std::min(c, 0.449f * sr)), 0.7071, 0.0, srd);

    // An emphasis of 0.5 gives a gain of 2: front doubles the highs and halves the lows before the
    // nonlinearity, and back does the reverse after it.
    emphasisGain = family == kDigital ? 1.0f : std::exp2(2.0f * role(kEmphasis));
    emphasisCoef = std::exp(-kTwoPiF * std::min(0.49f * sr, 800.0f) / sr);
    toneGain = dbToGainPow(9.0f * tone);
    toneCoef = std::exp(-kTwoPiF * std::min(0.49f * sr, 1000.0f) / sr);
    const float driftStep = role(kDriftRate) / sr;
    const float driftCoef = std::exp(-kTwoPiF * std::min(0.49f * sr, std::max(1.5f * role(kDriftRate), 0.01f)) / sr);
    // Recovery 1 gives 15 ms, 0.5 gives 465 ms and 0 gives 915 ms.
    const float sagSeconds = (15.0f + 900.0f * (1.0f - role(kRecovery))) * 0.001f;
    sagRelease = sagSeconds > 0.0f ? expCoef(sr, sagSeconds) : 0.0f;

    // Coefficients used inside the nonlinearity are designed for the oversampled rate, since
    // nonlin runs once per oversampled step; those around it use the plain sample rate.
    const float E = osRate;
    const b::Coefs band = b::design(b::BQ::BandPass, double(std::min(0.4999f * E, 1300.0f)), 2.5, 0.0, double(E));

    rateLpCoef = onePole(std::min(0.45f * sr, type == 20 ? 0.45f * frontValue : 11000.0f), E);
    lp3400Coef = onePole(3400.0f, E);
    hp300Coef = onePole(300.0f, E);
    charLpCoef = onePole(charRow.param1, E);
    splitCoef = onePole(type == 4 ? 300.0f : std::max(charRow.param1, 1.0f), E);
    lp3500Coef = onePole(3500.0f, E);
    // Largest change per oversampled step. Dividing by the rate keeps the limit per second the
    // same at every quality.
    slewStepA = charRow.param1 / E;
    slewStepB = charRow.param2 / E;
    // An exponential sweep from 20 kHz at 0 down to 600 Hz at 1, passing about 3464 Hz at 0.5.
    slewCoef = onePole(20000.0f * std::pow(0.03f, role(kSlew)), E);
    lp6000Coef = onePole(6000.0f, E);
    smoothCoef = onePole(20000.0f * std::pow(0.04f, role(kSmooth)), E);
    cornerCoef = onePole(20000.0f * std::pow(0.1f, role(kCorner)), E);
    const float feedback = role(kFeedback);
    // Up to half feedback the corner stays at 12 kHz; above that it falls from 9 kHz to 1350 Hz at
    // full, darkening strong feedback.
    feedbackLpCoef = onePole(feedback > 0.5f ? 9000.0f * std::pow(0.15f, 2.0f * feedback - 1.0f) : 12000.0f, E);

    b::Coefs clean1, clean2, cleanHp;
    if (family == kDigital) {
        float f = type == 20 ? std::min(0.45f * sr, 0.45f * frontValue) : 5000.0f;
        if (type == 20 && character == 3 && f > 3400.0f)
            f = 3400.0f;
        f = std::max(f, 40.0f);
        // Q values of 0.5412 and 1.3066 in series make a fourth-order Butterworth low-pass.
        clean1 = b::design(b::BQ::LowPass, double(f), 0.5412, 0.0, srd);
        clean2 = b::design(b::BQ::LowPass, double(f), 1.3066, 0.0, srd);
        cleanHp = b::design(b::BQ::HighPass, type == 20 && character == 3 ? 300.0 : 150.0, 0.7071, 0.0, srd);
    }

    // Above the middle, width drives the channels apart: 0.75 gives the left +6 dB and the right
    // -6 dB. The lower half of the knob is handled in input.
    const float offsetDb = role(kWidth) > 0.5f ? (role(kWidth) - 0.5f) * 2.0f * 12.0f : 0.0f;
    widthGain[0] = dbToGain(offsetDb);
    widthGain[1] = dbToGain(-offsetDb);

    for (Chan& ch : chans) {
        ch.lowCut.set(lowCut);
        ch.hiCut.set(hiCut);
        ch.feedbackBand.set(band);
        ch.driftStep = driftStep;
        ch.driftCoef = driftCoef;
        if (family == kDigital) {
            ch.cleanLp1.set(clean1);
            ch.cleanLp2.set(clean2);
            ch.cleanHp.set(cleanHp);
        }
    }
}

// Called once per sample at quality 0 and 2, 4 or 8 times at higher settings, so the channel
// memory advances at osRate.
float Distortion::nonlin(Chan& ch, float x, int channel) noexcept
{
    switch (family) {
    case kAnalog: return analog(ch, x);
    case kClip: return clip(ch, x, channel);
    case kDiode: return diode(ch, x);
    case kFold: return fold(ch, x);
    case kShaper: return shaperFam(ch, x);
    default: return digital(ch, x, channel);
    }
}

// Lanes 0 and 1 hold left and right. Two vectors carry a second pair in lanes 2 and 3: the fast
// followers in inFast and the sag followers in driveSag. storeFront must use the same layout.
Distortion::FrontState Distortion::loadFront() const noexcept
{
    const Chan& l = chans[0];
    const Chan& r = chans[1];
    FrontState s;
    s.emph = Lanes{l.emphLp, r.emphLp, 0.0f, 0.0f};
    s.inFast = Lanes{l.inEnv, r.inEnv, l.fastEnv, r.fastEnv};
    s.driveSag = Lanes{l.driveEnv, r.driveEnv, l.sagEnv, r.sagEnv};
    s.slow = Lanes{l.slowEnv, r.slowEnv, 0.0f, 0.0f};
    s.driftPhase = Lanes{l.driftPhase, r.driftPhase, 0.0f, 0.0f};
    s.driftHeld = Lanes{l.driftHeld, r.driftHeld, 0.0f, 0.0f};
    s.driftValue = Lanes{l.driftValue, r.driftValue, 0.0f, 0.0f};
    return s;
}

void Distortion::storeFront(const FrontState& s) noexcept
{
    for (int c = 0; c < 2; ++c) {
        Chan& ch = chans[size_t(c)];
        ch.emphLp = s.emph[c];
        ch.inEnv = s.inFast[c];
        ch.fastEnv = s.inFast[2 + c];
        ch.driveEnv = s.driveSag[c];
        ch.sagEnv = s.driveSag[2 + c];
        ch.slowEnv = s.slow[c];
        ch.driftPhase = s.driftPhase[c];
        ch.driftHeld = s.driftHeld[c];
        ch.driftValue = s.driftValue[c];
    }
}

[[gnu::always_inline]] inline void Distortion::front(FrontState& s, b::BiquadD& lowL, b::BiquadD& lowR,
                                                     const float (&in)[2], const float (&raw)[2], float g,
                                                     float (&out)[2]) noexcept
{
    // The channels' one-poles, followers and drift side by side in lanes; the
    // filters and the pitch follower per channel.
    Chan& left = chans[0];
    Chan& right = chans[1];
    double cut[2] = {double(in[0]), double(in[1])};
    // Runs even when the low cut is off, so its state follows the signal and switching it on does
    // not start from stale history.
    b::processPair(lowL, lowR, cut[0], cut[1]); // the channels share the design
    Lanes x = lowCutOn ? Lanes{float(cut[0]), float(cut[1]), 0.0f, 0.0f} : Lanes{in[0], in[1], 0.0f, 0.0f};
    if (family != kDigital) {
        const Lanes old = s.emph;
        const Lanes lp = flushBelow(old + (x - old) * (1.0f - emphasisCoef), 1e-20f);
        s.emph = lp;
        x = (x - lp) * emphasisGain + lp / emphasisGain;
    }
    Lanes u = {g * widthGain[0], g * widthGain[1], 0.0f, 0.0f};
    if (family == kClip && role(kPunch) != 0.0f) {
        for (int c = 0; c < 2; ++c) {
            // Punch adds drive on attacks, when the fast follower rises above the slow one, with
            // full effect at 9 dB. A ratio of 2 is 6.02 dB, so t = 0.67 and full punch adds about
            // 12 dB. The followers still hold the previous sample's values, and the small offsets
            // keep silence from giving log(0) or 0/0.
            const float t =
                std::clamp(std::log10((s.inFast[2 + c] + 1e-6f) / (s.slow[c] + 1e-6f)) * 20.0f / 9.0f, 0.0f, 1.0f);
            u[c] *= dbToGain(role(kPunch) * t * 18.0f);
        }
    }
    x *= u;
    // Each follower: env = flush(a + (env - a) * (a > env ? attack : release)), a = |v|.
    const auto follow = [](Lanes env, Lanes a, Lanes attack, Lanes release) {
        return flushBelow(a + (env - a) * pick(a > env, attack, release), 1e-20f);
    };
    // The input, fast and slow followers watch the untouched input, while the drive and sag
    // followers watch the signal after filtering and gain.
    const Lanes rawAbs = absLanes(Lanes{raw[0], raw[1], raw[0], raw[1]});
    const Lanes xAbs = absLanes(__builtin_shufflevector(x, x, 0, 1, 0, 1));
    s.inFast = follow(s.inFast, rawAbs, Lanes{envAttack, envAttack, fastAttack, fastAttack},
                      Lanes{envRelease, envRelease, fastRelease, fastRelease});
    s.driveSag = follow(s.driveSag, xAbs, Lanes{} + envAttack, Lanes{envRelease, envRelease, sagRelease, sagRelease});
    s.slow = follow(s.slow, rawAbs, Lanes{} + slowAttack, Lanes{} + slowRelease);

    s.driftPhase += Lanes{left.driftStep, right.driftStep, 0.0f, 0.0f};
    const LaneBits wrapped = s.driftPhase >= 1.0f;
    if (__builtin_expect((wrapped[0] | wrapped[1]) != 0, 0)) {
        for (int c = 0; c < 2; ++c) {
            if (wrapped[c] != 0) {
                // Subtracting the floor keeps the fractional part, so the drift rate stays exact
                // across wraps.
                s.driftPhase[c] -= std::floor(s.driftPhase[c]);
                s.driftHeld[c] = chans[size_t(c)].driftRng.bipolar();
            }
        }
    }
    // Glides toward the held random value, so drift moves smoothly instead of in steps.
    s.driftValue = s.driftHeld + (s.driftValue - s.driftHeld) * Lanes{left.driftCoef, right.driftCoef, 0.0f, 0.0f};

    for (int c = 0; c < 2; ++c) {
        Chan& ch = chans[size_t(c)];
        if (tracksPitch()) {
            ch.pitchLp = flush(ch.pitchLp + pitchCoef * (raw[c] - ch.pitchLp));
            ch.periodCount += 1.0f;
            // The threshold follows the input level, so quiet notes are tracked too and small
            // ripple around zero does not count as a cycle.
            const float threshold = 0.05f * s.inFast[c];
            if (ch.pitchLp > threshold && ch.pitchPrev <= threshold) {
                // Only plausible periods update the estimate: at 48 kHz, more than 8 and fewer
                // than 3200 samples. Any other crossing just restarts the count.
                if (ch.periodCount > 8.0f && ch.periodCount < sampleRate / 15.0f) {
                    ch.period += 0.3f * (ch.periodCount - ch.period);
                    ch.pitchHz = sampleRate / ch.period;
                }
                ch.periodCount = 0.0f;
                // One flip per cycle makes a square wave of half the input's frequency, an octave
                // down.
                ch.subOctave = -ch.subOctave;
            }
            ch.pitchPrev = ch.pitchLp;
        }

        out[c] = x[c];
        if (family == kDigital && familyPill)
            out[c] = float(ch.cleanHp.process(ch.cleanLp2.process(ch.cleanLp1.process(double(x[c])))));
    }
}

void Distortion::shape(const float (&x)[2], const float (&raw)[2], float (&y)[2], float (&dry)[2]) noexcept
{
    if (quality == 0) {
        for (int c = 0; c < 2; ++c) {
            y[c] = nonlin(chans[size_t(c)], x[c], c);
            dry[c] = raw[c];
        }
        return;
    }
    // The dry signals ride the wet ones' filters for the same delay and response.
    b::Lanes up[b::OversamplerLanes::kMaxFactor];
    os.upsample(b::Lanes{x[0], x[1], raw[0], raw[1]}, up);
    // Only the wet lanes 0 and 1 are shaped. The inner loop runs in time order because nonlin
    // carries memory from one oversampled step to the next.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (1 << quality); ++i)
            up[i][c] = nonlin(chans[size_t(c)], up[i][c], c);
    const b::Lanes down = os.downsample(up);
    for (int c = 0; c < 2; ++c) {
        y[c] = down[c];
        dry[c] = down[c + 2];
    }
}

Distortion::BackState Distortion::loadBack() const noexcept
{
    const Chan& l = chans[0];
    const Chan& r = chans[1];
    BackState s;
    s.dcX = Lanes{l.dcX, r.dcX, 0.0f, 0.0f};
    s.dcY = Lanes{l.dcY, r.dcY, 0.0f, 0.0f};
    s.deemph = Lanes{l.deemphLp, r.deemphLp, 0.0f, 0.0f};
    s.tone = Lanes{l.toneLp, r.toneLp, 0.0f, 0.0f};
    s.ms = Lanes{l.dryMs, r.dryMs, l.wetMs, r.wetMs};
    return s;
}

void Distortion::storeBack(const BackState& s) noexcept
{
    for (int c = 0; c < 2; ++c) {
        Chan& ch = chans[size_t(c)];
        ch.dcX = s.dcX[c];
        ch.dcY = s.dcY[c];
        ch.deemphLp = s.deemph[c];
        ch.toneLp = s.tone[c];
        ch.dryMs = s.ms[c];
        ch.wetMs = s.ms[2 + c];
    }
}

[[gnu::always_inline]] inline void Distortion::back(BackState& s, b::BiquadD& hiL, b::BiquadD& hiR,
                                                    const float (&in)[2], const float (&sagEnv)[2],
                                                    float (&out)[2]) noexcept
{
    // The one-poles of both channels side by side in lanes, the rest per channel.
    Chan& left = chans[0];
    Chan& right = chans[1];
    const Lanes y0 = {in[0], in[1], 0.0f, 0.0f};
    const Lanes dcCoef = {left.dcCoef, right.dcCoef, 0.0f, 0.0f};
    // DC blocker: the difference removes a constant offset, and the feedback, just below 1, keeps
    // the bass. A steady input decays to zero.
    Lanes y = flushBelow(y0 - s.dcX + dcCoef * s.dcY, 1e-20f);
    s.dcX = y0;
    s.dcY = y;
    if (family != kDigital) {
        const Lanes old = s.deemph;
        const Lanes lp = flushBelow(old + (y - old) * (1.0f - emphasisCoef), 1e-20f);
        s.deemph = lp;
        y = lp * emphasisGain + (y - lp) / emphasisGain;
    }
    for (int c = 0; c < 2; ++c) {
        Chan& ch = chans[size_t(c)];
        if (type == 3 && role(kSnarl) > 0.0f)
            y[c] += role(kSnarl) * ch.subOctave * std::min(ch.driveEnv, 1.0f) * 0.6f;
        if (family == kAnalog && role(kSag) > 0.0f) {
            // The louder the driven signal, the darker the sound: at full sag an envelope of 1
            // lowers the corner to 20000 / 7 = 2857 Hz, while silence leaves it at 20 kHz. The
            // corner changes per sample, so its coefficient cannot be designed ahead.
            const float fc = 20000.0f / (1.0f + 6.0f * role(kSag) * sagEnv[c]);
            const float k = std::exp(-kTwoPiF * std::min(0.45f * sampleRate, fc) / sampleRate);
            ch.sagLp = flush(ch.sagLp + (1.0f - k) * (y[c] - ch.sagLp));
            y[c] = ch.sagLp;
        }
    }
    if (tone != 0.0f) {
        const Lanes old = s.tone;
        const Lanes lp = flushBelow(old + (y - old) * (1.0f - toneCoef), 1e-20f);
        s.tone = lp;
        y = (y - lp) * toneGain + lp / toneGain;
    }
    double high[2] = {double(y[0]), double(y[1])};
    // As with the low cut, the filters run even when their output is unused, which keeps their
    // state current.
    b::processPair(hiL, hiR, high[0], high[1]); // the channels share the design
    for (int c = 0; c < 2; ++c)
        out[c] = hiCutOn ? float(high[c]) : y[c];
}

[[gnu::always_inline]] inline float Distortion::input(FrontState& s, b::BiquadD& lowL, b::BiquadD& lowR,
                                                      const float (&raw)[2], float (&x)[2]) noexcept
{
    gainNow = gainTarget + (gainNow - gainTarget) * gainCoef;
    const float g = type == 18 ? 1.0f : gainNow;
    const float L = raw[0], R = raw[1];
    float in[2] = {L, R};
    float kept = 0.0f;
    const float w = role(kWidth);
    // Below the middle, part of the side signal bypasses the distortion and output adds it back.
    // With w = 0.25, L = 1 and R = 0, the side is 0.5: kept is 0.25 and the inputs become 0.75 and
    // 0.25, so adding kept left and subtracting it right restores 1 and 0.
    if (w < 0.5f) {
        const float side = (L - R) / 2.0f;
        const float d = (0.5f - w) * 2.0f;
        const float m = (L + R) / 2.0f;
        kept = side * d;
        in[0] = m + side * (1.0f - d);
        in[1] = m - side * (1.0f - d);
    }
    front(s, lowL, lowR, in, raw, g, x);
    return kept;
}

// Runs the input stage for a whole run and stores per sample what the lane version of the
// nonlinearity needs. chans holds old follower and low cut values until the stores at the end.
void Distortion::inputRun(const float (*raw)[2], int len, TubeInput& to) noexcept
{
    // The filters' copies stay in registers over the run.
    FrontState s = loadFront();
    b::BiquadD lowL = chans[0].lowCut, lowR = chans[1].lowCut;
    LaneBits unit = {-1, -1, -1, -1};
    for (int k = 0; k < len; ++k) {
        to.kept[k] = input(s, lowL, lowR, raw[k], to.x[k]);
        const Lanes sag = __builtin_shufflevector(s.driveSag, s.driveSag, 2, 3, 2, 3);
        to.sag[k][0] = sag[0];
        to.sag[k][1] = sag[1];
        to.gs[k] = sagGain(sag);
        to.drift[k] = __builtin_shufflevector(s.driftValue, s.driftValue, 0, 1, 0, 1);
        to.driveEnv[k] = __builtin_shufflevector(s.driveSag, s.driveSag, 0, 1, 0, 1);
        to.inEnv[k] = __builtin_shufflevector(s.inFast, s.inFast, 0, 1, 0, 1);
        // Stays all ones only while the sag gain is exactly 1; a single other value in lane 0 or 1
        // clears unitGain for the whole run.
        unit &= to.gs[k] == 1.0f;
    }
    to.unitGain = (unit[0] & unit[1]) != 0;
    storeFront(s);
    chans[0].lowCut = lowL;
    chans[1].lowCut = lowR;
}

[[gnu::always_inline]] inline void Distortion::output(BackState& s, b::BiquadD& hiL, b::BiquadD& hiR,
                                                      const float (&y)[2], const float (&dry)[2], const float (&raw)[2],
                                                      float kept, const float (&sagEnv)[2], float& left,
                                                      float& right) noexcept
{
    float wet[2];
    back(s, hiL, hiR, y, sagEnv, wet);
    wet[0] += kept;
    wet[1] -= kept;
    // The dry and wet mean squares of both channels in one vector.
    const Lanes v = {raw[0], raw[1], wet[0], wet[1]};
    const Lanes squares = v * v;
    // Measured before level matching and mix, and also while autoGain is off, so turning it on
    // starts from current levels.
    s.ms = flushBelow(squares + (s.ms - squares) * msCoef, 1e-20f);
    if (autoGain) {
        // One factor for both channels, which keeps the stereo balance. If the wet power is 16
        // times the dry, the gain is sqrt(1/16) = 0.25. The limits stop extreme boosts or cuts,
        // and the offsets avoid dividing by zero in silence.
        const float k2 =
            std::clamp(std::sqrt((s.ms[0] + s.ms[1] + 1e-12f) / (s.ms[2] + s.ms[3] + 1e-12f)), 0.03f, 4.0f);
        wet[0] *= k2;
        wet[1] *= k2;
    }
    mixNow = mixTarget + (mixNow - mixTarget) * mixCoef;
    left = dry[0] + (wet[0] - dry[0]) * mixNow;
    right = dry[1] + (wet[1] - dry[1]) * mixNow;
}

// Counterpart of inputRun: the state and high cut copies are written back only after the last
// sample.
void Distortion::outputRun(const float (*y)[2], const float (*dry)[2], const float (*raw)[2], const float* kept,
                           const float (*sagEnv)[2], float* left, float* right, int len) noexcept
{
    BackState s = loadBack();
    b::BiquadD hiL = chans[0].hiCut, hiR = chans[1].hiCut;
    for (int k = 0; k < len; ++k)
        output(s, hiL, hiR, y[k], dry[k], raw[k], kept[k], sagEnv[k], left[k], right[k]);
    storeBack(s);
    chans[0].hiCut = hiL;
    chans[1].hiCut = hiR;
}

void Distortion::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    knobBank.setTarget(params.knobs, *desc);
    // Without knob values, drive falls back to 0.4 and mix to fully wet.
    const float driveNorm = params.knobs != nullptr ? clampSafe(params.knobs[0], 0.0f, 1.0f) : 0.4f;
    const float mixNorm = params.knobs != nullptr ? clampSafe(params.knobs[3], 0.0f, 1.0f) : 1.0f;
    const float drive = desc->knobs[0].toPlain(driveNorm) / 100.0f;
    const float mixValue = desc->knobs[3].toPlain(mixNorm) / 100.0f;

    int i = 0;
    while (i < n) {
        if (samplesToUpdate < 1)
            controlStep(params);
        // A run stops at the block end or the next control step, whichever comes first. The
        // remainder carries over, so control steps keep their spacing whatever the block size.
        const int len = std::min(n - i, int(samplesToUpdate));
        float gain;
        if (type == 18) {
            gain = 2.0f * drive;
        } else {
            // Half drive adds 18 dB to the character's own level, and the analog family's pill
            // adds another 20 dB.
            const float db = charRow.driveDb + 36.0f * drive + (family == kAnalog && familyPill ? 20.0f : 0.0f);
            gain = dbToGain(db);
        }
        if (!smoothersReady) {
            mixNow = mixTarget = mixValue;
            gainNow = gainTarget = gain;
            smoothersReady = true;
        }
        mixTarget = mixValue;
        gainTarget = gain;

        if (tubeInLanes()) {
            runTube(left + i, right + i, len);
        } else {
            for (int k = i; k < i + len; ++k) {
                // Copied first because output overwrites left[k] and right[k], while the dry path
                // and level matching still need the input.
                const float raw[2] = {left[k], right[k]};
                float x[2], y[2], dry[2];
                FrontState s = loadFront();
                const float kept = input(s, chans[0].lowCut, chans[1].lowCut, raw, x);
                // Must come before shape, whose nonlinearity works on the channels in chans, and
                // before sagEnv is read from there below.
                storeFront(s);
                shape(x, raw, y, dry);
                const float sag[2] = {chans[0].sagEnv, chans[1].sagEnv};
                BackState b = loadBack();
                output(b, chans[0].hiCut, chans[1].hiCut, y, dry, raw, kept, sag, left[k], right[k]);
                storeBack(b);
            }
        }
        samplesToUpdate -= len;
        i += len;
    }
}

std::unique_ptr<Effect> makeDistortion()
{
    return std::make_unique<Distortion>();
}

} // namespace vtl::fx
