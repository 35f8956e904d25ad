/*
 * Sets up and clears the instrument's sound state, turns knob positions into playing quantities,
 * and works out the pitch and the body filters from them. prepare() has to come first, because it
 * allocates what clearSound() clears. controlKnobs() in turn feeds the others: pitchNow() reads
 * the vibrato depth and delay it stores, and updateBody() its body value. The static description
 * at the end gives the knob ranges that controlKnobs() maps by hand, so the two must agree.
 */
#include "osc/AcousticEngine.h"

#include "content/OrganicsData.h"
#include "core/Decibels.h"
#include "osc/AcousticCommon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

using namespace acoustic;

namespace {

// Resonances in Hz, one row per vowel in the order updateBody() picks them: the default, Ooh, Hum.
constexpr float kVowels[3][3] = {{700, 1220, 2600}, {320, 800, 2240}, {250, 1700, 2600}};

KnobDesc knobOf(const char* name, float min, float max, float def, const char* unit, bool bipolar, const char* tip)
{
    return KnobDesc{
        .name = name, .tip = tip, .min = min, .max = max, .def = def, .skew = 1.0f, .unit = unit, .bipolar = bipolar};
}

// Frames of a zone sample that can be read; 0 when it cannot play.

} // namespace

// A rate that is zero, negative or not finite becomes 48000 Hz. acousticDesc() is called only so
// that its static description, with its strings and lists, is built here and not at a later call.
// reset() comes last since it works on the allocated state.
void AcousticEngine::prepare(double rate, int, int maxCopyCount)
{
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    maxCopies = std::clamp(maxCopyCount, 1, kMaxUnison);
    for (int j = 0; j < maxCopies; ++j) {
        CopyState& c = copyState[size_t(j)];
        c.bank.allocate(kMaxModes);
        // At 48000 Hz this is 1928, enough for one period at 25 Hz with a few samples to spare.
        c.stringA.allocate(int(sampleRate / 25.0) + 8);
        c.stringB.allocate(int(sampleRate / 25.0) + 8);
    }
    table.allocate();
    spectrum.assign(kSpectrumSize, 0.0f);
    (void)sineTable();
    (void)acousticDesc();
    reset();
}

// Clears only what sounds or counts: filter memories, strings, envelopes and time. Oscillator
// phases, knob values, the recipe and the body filters' coefficients stay. Only the first
// maxCopies copies are touched, as the others were not allocated by the last prepare().
void AcousticEngine::clearSound()
{
    for (int j = 0; j < maxCopies; ++j) {
        CopyState& c = copyState[size_t(j)];
        c.bank.clear();
        c.stringA.clear();
        c.stringB.clear();
        c.pluckRemaining = 0.0f;
        c.noiseState = c.pulseState = 0.0f;
        c.lpStateL1 = c.lpStateR1 = c.lpStateL2 = c.lpStateR2 = 0.0f;
        c.buzzLevel = 0.0f;
    }
    for (int i = 0; i < 3; ++i)
        bodyL[i].s1 = bodyL[i].s2 = bodyR[i].s1 = bodyR[i].s2 = 0.0f;
    mechanicsFilter.s1 = mechanicsFilter.s2 = 0.0f;
    time = 0.0;
    controlPos = silentSteps = 0;
    envelope = 0.0f;
    releaseEnvelope = 1.0f;
    mechanicsLevel = 0.0f;
    dcIn[0] = dcIn[1] = dcOut[0] = dcOut[1] = 0.0f;
    tiltCoef[0] = tiltCoef[1] = tiltState[0] = tiltState[1] = 0.0f;
}

void AcousticEngine::reset()
{
    clearSound();
    active = false;
    finishedFlag = true;
}

// Time runs in seconds, so the display reaches its end after 4 s; 2 s shows 0.5.
float AcousticEngine::displayPosition() const
{
    return std::clamp(float(time * 0.25), 0.0f, 1.0f);
}

// Also reads velocity, the recipe, the model, the articulation and the human offsets, so those
// must be set for the note before this runs.
void AcousticEngine::controlKnobs(const RenderArgs& args)
{
    dynamics = knobAt(args, knob::Dynamics);
    tone = 2.0f * knobAt(args, knob::Tone) - 1.0f;
    body = 2.0f * knobAt(args, knob::Body) - 1.0f;
    vibratoCents = 50.0f * knobAt(args, knob::Vibrato);
    attackKnob = knobAt(args, knob::Attack);
    releaseKnob = knobAt(args, knob::Release);
    sustainKnob = knobAt(args, knob::Sustain);
    velocityAmount = knobAt(args, knob::Velocity);
    image = knobAt(args, knob::Image);
    // Knobs arrive as 0..1 and are mapped here to the units shown to the user: a position of
    // 0.4167 gives 3 + 6 * 0.4167 = 5.5 Hz.
    vibratoRate = 3.0f + 6.0f * knobAt(args, knob::Rate);
    vibratoDelay = 2.0f * knobAt(args, knob::Delay);
    startTime = 2.0f * knobAt(args, knob::Start);

    // Blends between full level and the played velocity: velocity 0.5 at amount 0.5 gives 0.75,
    // and amount 0 gives 1 for every note.
    velocityGain = 1.0f + velocityAmount * (velocity - 1.0f);
    // A recipe level of -120 dB or less means true silence. The floor of 0.02 below keeps the
    // power function away from a base of zero.
    const float level = recipe.levelDb <= -120.0f ? 0.0f : dbToGainPow(recipe.levelDb);
    outputGain = humanGain * std::pow(std::max(velocityGain, 0.02f), recipe.velocityCurve) * level;
    const float soft = articulation == art::Soft                    ? 0.25f
        : articulation == art::Muted && model == model::BowedString ? 0.35f
                                                                    : 0.0f;
    // The 0.775 is 0.55 * 1 + 0.45 * 0.5, so at full velocity with Dynamics centred the bracket is
    // 0 and the recipe's brightness passes unchanged. Dynamics at the top adds about 0.25.
    hardness = clampSafe(1.1f * (0.55f * velocityGain + 0.45f * dynamics - 0.775f) + recipe.brightness + humanBrightness
                             - soft,
                         0.0f, 1.0f);
    const float s = sustainKnob;
    // Grows slowly at first and then steeply: 0 gives 1, 0.5 gives 1 + 40 * 0.125 / 0.5 = 11. The
    // fixed value near the top avoids dividing by zero at 1.
    sustainFactor = s < 0.995f ? 1.0f + 40.0f * s * s * s / (1.0f - s) : 1000.0f;
    const double l = std::log(std::max(double(recipe.release), 0.02)); // NaN gives 0.02 s
    // Interpolates on a logarithmic scale in two halves that meet at the recipe's own release: 0
    // gives 0.02 s, 0.5 the recipe's time, 1 gives 12 s. For a recipe of 0.3 s, 0.75 gives the
    // geometric mean of 0.3 and 12, about 1.9 s.
    const double r = releaseKnob;
    releaseTime = float(r >= 0.5 ? std::exp(l + (std::log(12.0) - l) * (2.0 * r - 1.0))
                                 : std::exp((l + std::log(50.0)) * 2.0 * r - std::log(50.0)));
}

// Offsets are summed in cents and turned into one frequency factor at the end, 1200 cents to the
// octave. Nothing is advanced here, so repeated calls at the same moment agree.
float AcousticEngine::pitchNow(const RenderArgs& args) const
{
    float c = humanCents;
    const float t = float(time);
    if (vibratoCents > 0.0f && t > vibratoDelay) {
        // The vibrato grows over 0.4 s after the delay, squared for a soft entry: halfway through,
        // at 0.2 s, it has a quarter of its depth.
        const float e = std::clamp((t - vibratoDelay) / 0.4f, 0.0f, 1.0f);
        c += vibratoCents * e * e * sineAt(vibratoPhase);
    }
    // These models start flat and slide up to pitch. Brass begins 35 cents low and is within 2
    // cents after 90 ms.
    if (model == model::Brass)
        c += -35.0f * std::exp(-t / 0.03f);
    else if (model == model::BowedString)
        c += -8.0f * std::exp(-t / 0.04f);
    else if (model == model::Voice)
        c += -15.0f * std::exp(-t / 0.06f);
    else if (model == model::Mallet && truncatedInt(recipe.variant) == 9)
        c += 6.0f * sineAt(2.7f * t);
    // A non-finite octave counts as 0, and the limits keep the shift within a factor of 1024
    // either way.
    const int octave = roundedInt(finiteOr(recipe.octave, 0.0f), -10, 10);
    return std::ldexp(std::max(args.frequency, 1.0f), octave) * std::exp2(c / 1200.0f);
}

void AcousticEngine::updateBody(bool force)
{
    // One knob unit is half an octave: body 1 multiplies the resonances by 0.71 for a bigger
    // instrument, -1 by 1.41 for a smaller one.
    const float g = std::exp2(-0.5f * body);
    float f[3] = {recipe.body1Hz, recipe.body2Hz, recipe.body3Hz};
    bool mute = false;
    if (model == model::Brass) {
        mute = true;
        if (articulation == art::Muted)
            f[0] = 1800.0f, f[1] = 3600.0f, f[2] = 900.0f;
    } else if (model == model::Voice) {
        const int v = articulation == art::Hum ? 2 : articulation == art::Ooh ? 1 : 0;
        // body1Hz acts as a size scale with 700 as neutral: 840 raises all three resonances by a
        // factor of 1.2.
        for (int i = 0; i < 3; ++i)
            f[i] = kVowels[v][i] * recipe.body1Hz / 700.0f;
    }
    // Only the Body scale is compared, so a new recipe, model or articulation needs force to reach
    // the filters.
    if (!force && std::abs(g - lastBodyScale) < 0.001f)
        return;
    lastBodyScale = g;
    const float q = std::max(recipe.bodyQ, 0.5f) * (mute && articulation == art::Muted ? 3.0f : 1.0f);
    for (int i = 0; i < 3; ++i) {
        bodyL[i].setBandpass(sampleRate, f[i] * g, q);
        // The right side is tuned 6% higher, 742 Hz against 700, so that even a mono source comes
        // out slightly different on the two sides.
        bodyR[i].setBandpass(sampleRate, f[i] * g * 1.06f, q);
    }
}

// The defaults given here in user units correspond to the 0..1 positions in kKnobDefaults: Rate
// 5.5 Hz is 0.4167 there, Delay 0.35 s is 0.175. Changing a range or default means changing that
// table and controlKnobs() as well.
const EngineDesc& acousticDesc()
{
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Acoustic;
        d.name = "Acoustic";
        d.sections = {"Player", "Mechanics"};
        d.knobs[knob::Dynamics] =
            knobOf("Dynamics", 0, 100, 50, "%", false,
                   "Soft takes (left) or hard ones (right): changes the timbre, loudness still follows your playing");
        d.knobs[knob::Tone] =
            knobOf("Tone", -100, 100, 0, "%", true,
                   "Tilts the brightness about 9 dB: dark and felted (left) to open and bright (right)");
        d.knobs[knob::Body] = knobOf(
            "Body", -100, 100, 0, "%", true,
            "The instrument's size without changing its pitch: smaller and nasal (left), bigger and darker (right)");
        d.knobs[knob::Vibrato] = knobOf("Vibrato", 0, 50, 0, "ct", false,
                                        "A player's vibrato that eases in after the note starts, up to 50 cents");
        d.knobs[knob::Human] =
            knobOf("Human", 0, 100, 0, "%", false,
                   "Each note varies a little in tuning, level, timing and tone; 0 = every note identical");
        d.knobs[knob::Attack] = knobOf("Attack", 0, 100, 50, "%", false,
                                       "How a note begins: tight (0), as designed (centre), a slow 3 s swell (top)");
        d.knobs[knob::Release] =
            knobOf("Release", 0, 100, 50, "%", false,
                   "How long a note rings after you let go, 20 ms to 12 s; centre = the instrument's own");
        d.knobs[knob::Sustain] =
            knobOf("Sustain", 0, 100, 0, "%", false,
                   "0 = the note dies away naturally; up = it is held longer, at the top for ever");
        d.knobs[knob::Velocity] =
            knobOf("Velocity", 0, 100, 100, "%", false,
                   "How much your playing strength sets loudness and brightness; 0 = every note full");
        d.knobs[knob::Image] =
            knobOf("Image", 0, 100, 67, "%", false, "Stereo width: 0 = mono, 67 = as designed, 100 = extra wide");
        d.knobs[knob::Rate] = knobOf("Rate", 3, 9, 5.5f, "Hz", false, "How fast the vibrato swings, 3 to 9 Hz");
        d.knobs[knob::Delay] = knobOf("Delay", 0, 2, 0.35f, "s", false,
                                      "How long a note holds still before the vibrato eases in, 0 to 2 s");
        d.knobs[knob::Start] = knobOf("Start", 0, 2, 0, "s", false,
                                      "Skips into the note, 0 to 2 s: higher enters in its body with no strike");
        d.knobs[knob::Noises] =
            knobOf("Noises", 0, 100, 50, "%", false,
                   "The player's mechanical sounds: 0 never, 50 as designed, 100 louder and more often");
        ModeDesc& m = d.modes[0];
        m.name = "Articulation";
        // An item's position is the articulation number that the code compares with the art
        // constants, so the names must keep that order.
        for (int i = 0; i < numOrganicsArticulations(); ++i)
            m.items.emplace_back(organics::articulationName(i));
        m.def = 0;
        m.knob = -1;
        d.content = SourceContent::Organics;
        d.cpuWeight = 2.0f;
        // velocityLevel is off because controlKnobs() already works the velocity into outputGain.
        d.voice = VoiceHooks{.velocityLevel = false, .attackKnob = knob::Attack, .releaseKnob = knob::Release};
        return d;
    }();
    return desc;
}

std::unique_ptr<Engine> makeAcousticEngine()
{
    return std::make_unique<AcousticEngine>();
}

} // namespace vtl::osc
