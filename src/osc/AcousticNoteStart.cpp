/*
 * Prepares everything a new note needs before its first sample is rendered. noteOn picks a model
 * and a synthesis family from the instrument, settles the articulation, draws the per-note
 * variation, computes the pitch and then runs the setup for that family. Struck notes load
 * partials into mode banks, plucked notes tune strings and arm an excitation, sustained notes
 * build a shared wavetable and sampled notes choose a zone. The setups read frequency, copies and
 * articulation from members, so noteOn has to assign these first. tunePluck and buildSpectrum also
 * run again from controlStep while the note sounds.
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

// The mallet table: mode count, then ratios, amplitudes and decay factors.
struct MalletRow {
    // Number of leading entries in use; the remaining array elements are zero and are not read.
    int modes;
    // Multiples of the note frequency. They need not ascend, and a value such as 0.5 lies below
    // the fundamental.
    float ratio[8];
    float amp[8];
    // Multiplies the decay time of the fundamental, so 1.2 outlasts it and 0.1 is gone in a tenth
    // of the time.
    float decay[8];
};

// recipe.variant selects the row by position, so reordering or inserting rows changes the sound of
// existing instruments. Entry 0 of each array is 1, and buildModes adds that partial itself.
constexpr MalletRow kMallets[11] = {
    {3, {1, 3.99f, 10.65f}, {1, 0.4f, 0.15f}, {1, 0.3f, 0.12f}},
    {3, {1, 4, 10}, {1, 0.3f, 0.12f}, {1, 0.4f, 0.2f}},
    {4, {1, 3, 6, 9.92f}, {1, 0.5f, 0.25f, 0.12f}, {1, 0.5f, 0.3f, 0.2f}},
    {4, {1, 2.756f, 5.404f, 8.933f}, {1, 0.5f, 0.3f, 0.15f}, {1, 0.7f, 0.5f, 0.35f}},
    {3, {1, 5.4f, 15.4f}, {1, 0.3f, 0.1f}, {1, 0.25f, 0.1f}},
    {7,
     {1, 1.47f, 2, 2.62f, 3.31f, 4.05f, 0.5f},
     {1, 0.7f, 0.8f, 0.5f, 0.35f, 0.2f, 0.3f},
     {1, 0.8f, 0.9f, 0.6f, 0.5f, 0.4f, 1.2f}},
    {4, {1, 2.98f, 4.21f, 5.12f}, {1, 0.6f, 0.3f, 0.2f}, {1, 0.6f, 0.4f, 0.3f}},
    {6,
     {1, 1.594f, 2.136f, 2.296f, 2.653f, 2.918f},
     {1, 0.8f, 0.6f, 0.5f, 0.4f, 0.3f},
     {1, 0.8f, 0.7f, 0.6f, 0.5f, 0.5f}},
    {6, {1, 1.504f, 1.742f, 2, 2.245f, 0.62f}, {1, 0.7f, 0.5f, 0.4f, 0.3f, 0.5f}, {1, 0.8f, 0.7f, 0.6f, 0.5f, 0.12f}},
    {4, {1, 2.32f, 4.25f, 6.63f}, {1, 0.5f, 0.3f, 0.15f}, {1, 0.7f, 0.5f, 0.4f}},
    {5, {1, 2, 3, 4, 5.02f}, {1, 0.7f, 0.45f, 0.25f, 0.15f}, {1, 0.8f, 0.6f, 0.5f, 0.4f}},
};

// Decay factor per string of one note. Unequal times give a fast initial fall followed by a longer
// tail. The string count is clamped to 3 to stay within this array.
constexpr float kStringDecay[3] = {1.0f, 0.55f, 0.8f};

// Drawbar levels for harmonics 1, 3, 2, 4, 6, 8, 10, 12, 16 of the table fundamental.
constexpr int kDrawbarHarmonic[9] = {1, 3, 2, 4, 6, 8, 10, 12, 16};
// Each row is one registration, selected by variant. Level 8 is full, each step down costs 3 dB,
// and 0 silences the bar, so level 6 plays at -6 dB.
constexpr int kRegistrations[4][9] = {
    {8, 8, 8, 0, 0, 0, 0, 0, 0},
    {8, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 3, 8, 6, 0, 4, 0, 0, 3},
    {6, 8, 8, 6, 0, 0, 0, 0, 0},
};

// One organ rank. The harmonic counts from the table fundamental, which for organs is half the
// note frequency, so 2 is the played pitch and 1 the octave below.
struct Rank {
    int harmonic;
    float level;
};
constexpr Rank kFullRanks[] = {{1, 0.45f}, {2, 1.0f}, {4, 0.6f}, {6, 0.3f}, {8, 0.4f}, {12, 0.2f}, {16, 0.18f}};
constexpr Rank kChamberRanks[] = {{2, 1.0f}, {4, 0.5f}, {8, 0.25f}};

// In the flute arrays, element k - 1 is the level of harmonic k, and the array length sets how
// many harmonics are written.
constexpr float kOcarina[] = {1, 0.05f, 0.02f};
constexpr float kRecorder[] = {1, 0.25f, 0.2f, 0.06f, 0.05f};
constexpr float kConcertFlute[] = {1, 0.4f, 0.15f, 0.08f, 0.04f, 0.02f};

} // namespace

// Gives the time in seconds for a 60 dB fall, as a power law around kRefHz: with a tilt of 0.5,
// four times the reference frequency halves the time. The clamp comes before the sustain and muted
// factors, so the result can still drop below 0.05.
float AcousticEngine::decayAt(float f) const
{
    const float t = clampSafe(recipe.decay * std::pow(std::max(f, 20.0f) / kRefHz, -recipe.decayTilt), 0.05f, 60.0f);
    return t * sustainFactor * (articulation == art::Muted ? 0.12f : 1.0f);
}

// Fills three parallel arrays, each with room for kMaxModes entries, and returns how many were
// written. Ratios are relative to f, and at least one mode is produced for every model.
int AcousticEngine::buildModes(float f, float* ratios, float* decays, float* amps) const
{
    const float b = hardness, t = decayAt(f);
    int n = 0;
    // Partials beyond the capacity are dropped, so the branches can add without checking.
    const auto add = [&](float r, float d, float a) {
        if (n < kMaxModes)
            ratios[n] = r, decays[n] = d, amps[n] = a, ++n;
    };
    // The pair at 1 and 1.0015 beats slowly, about 0.66 Hz at 440 Hz. Terms with b * b rise faster
    // than the body of the tone, so a hard strike mainly adds attack. The high partials have fixed
    // short times that ignore t.
    if (model == model::TineKeys) {
        // For the two electric keyboards stiffness is the frequency ratio of the attack partial,
        // not a string stiffness.
        const float p = std::max(recipe.stiffness, 2.0f);
        add(1.0f, t, 1.0f);
        add(1.0015f, 1.3f * t, 0.4f);
        add(2.0f, 0.4f * t, 0.12f * b);
        add(p, 0.12f + 0.1f * b, 0.6f * b * b);
        add(2.1f * p, 0.05f, 0.25f * b * b);
    } else if (model == model::ReedKeys) {
        const float p = std::max(recipe.stiffness, 2.0f);
        add(1.0f, t, 1.0f);
        add(2.0f, 0.5f * t, 0.2f * b);
        add(3.0f, 0.3f * t, 0.1f * b);
        add(p, 0.15f, 0.5f * b * b);
        add(2.8f * p, 0.05f, 0.2f * b * b);
    } else if (model == model::Mallet) {
        const MalletRow& row = kMallets[std::clamp(truncatedInt(recipe.variant), 0, 10)];
        // Contact time of the strike, from 4.25 ms at hardness 0 to 0.25 ms at hardness 1. Longer
        // contact weakens high partials: at 440 Hz and ratio 4, w is about 15 when soft, leaving
        // 0.4 percent, but 0.88 when hard, leaving 56 percent.
        const float tau = (1.0f - b) * 0.004f + 0.00025f;
        add(1.0f, t, 1.0f);
        for (int i = 1; i < row.modes; ++i) {
            const float r = row.ratio[i];
            const float w = 2.0f * f * r * tau;
            // The max keeps partials below the fundamental from being lengthened by a negative
            // damping term.
            add(r, t * row.decay[i] / (1.0f + std::max(r - 1.0f, 0.0f) * recipe.damping * 0.1f),
                row.amp[i] / (1.0f + w * w));
        }
        // A second, slightly longer fundamental beats against the first unless detuneCents is
        // zero.
        add(1.0f + recipe.detuneCents / 1200.0f, 1.1f * t, 0.35f);
    } else {
        // Soft drops one string, but at least one remains.
        const int strings = std::clamp(roundedInt(recipe.strings, -8, 8) - (articulation == art::Soft ? 1 : 0), 1, 3);
        // Highest harmonic that stays under 0.45 of the sample rate: at 48 kHz and 440 Hz this is
        // 49. It can reach 0 for extreme pitches, hence the fallback to one partial below.
        const int highest = truncClamp(0.45 * sampleRate / double(f), 0, kMaxModes);
        // More copies mean fewer partials each, which bounds the total cost. With four copies and
        // three strings, each string gets 48 / 3 = 16 partials.
        const int budget = copies <= 2 ? 100 : copies <= 6 ? 48 : 24;
        int perString = std::min(std::min(budget / strings, 32), highest);
        if (highest < 1)
            perString = 1;
        const float stiff = std::sqrt(std::max(f / kRefHz, 0.25f)) * recipe.stiffness;
        const float tau = std::clamp(std::sqrt(kRefHz / f), 0.4f, 2.5f) * ((1.0f - b) * 0.0032f + 0.0006f);
        for (int s = 0; s < strings && n < kMaxModes; ++s) {
            // Strings spread evenly around the true pitch: a detune of 2 cents puts three strings
            // at -2, 0 and +2, and two strings at -1 and +1.
            const float detune = std::exp2(recipe.detuneCents * (float(s) - float(strings - 1) / 2.0f) / 1200.0f);
            const float ts = t * kStringDecay[s];
            for (int k = 1; k <= perString && n < kMaxModes; ++k) {
                const float fk = float(k);
                // Stiffness stretches the upper partials. Dividing by the value for k = 1 keeps
                // the fundamental in tune: with stiff at 0.001, partial 10 lands near 10.48 while
                // partial 1 stays at 1.
                const float r = detune * fk * std::sqrt(1.0f + stiff * fk * fk) / std::sqrt(1.0f + stiff);
                // The factor fk - 1 leaves the fundamental at its full time, while higher partials
                // fade sooner, the more so the higher their frequency.
                const float d = ts / (1.0f + (1.0f + f * r / 3000.0f) * (fk - 1.0f) * recipe.damping * 0.08f);
                const float w = 2.0f * f * r * tau;
                // Partials with a node at the strike point are weakened, for instance every eighth
                // at position 0.125. The 0.06 floor keeps them from vanishing.
                const float a = (0.94f * std::abs(std::sin(fk * kPi * recipe.strikePosition)) + 0.06f) / (1.0f + w * w)
                    / std::pow(fk, 0.3f);
                add(r, d, a);
            }
        }
    }
    // Scales the set to a root sum square of 0.5, so loudness does not depend on the number of
    // partials. Levels 1 and 0.75 have a root of 1.25 and become 0.4 and 0.3.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double(amps[i]) * double(amps[i]);
    const float scale = sum > 0.0 ? float(0.5 / std::sqrt(sum)) : 0.0f;
    for (int i = 0; i < n; ++i)
        amps[i] *= scale;
    return n;
}

// Loads the same modes into every copy's bank, retunes each bank by its copy ratio and then
// strikes it by adding energy directly to the mode states.
void AcousticEngine::setupStruck(const RenderArgs& args)
{
    float ratios[kMaxModes], decays[kMaxModes], amps[kMaxModes];
    modeCount = buildModes(frequency, ratios, decays, amps);
    // controlStep needs the undamped time of the first mode later to work out the release damping.
    std::copy(decays, decays + modeCount, modeDecays.begin());
    for (int j = 0; j < copies; ++j) {
        CopyState& c = copyState[size_t(j)];
        c.bank.clear();
        c.bank.count = 0;
        c.bank.decayScale = 1.0f;
        for (int i = 0; i < modeCount; ++i)
            c.bank.setMode(i, ratios[i], decays[i], amps[i]);
        c.bank.update(sampleRate, frequency * copyRatio(args, j), true);
        for (int i = 0; i < c.bank.count; ++i) {
            // A note started part way in receives the energy that would be left by then: one
            // second into a two second decay gives about 0.032, or -30 dB.
            const float e = startTime > 0.0f ? std::exp(-6.9078f * startTime / decays[i]) : 1.0f;
            c.bank.re[size_t(i)] += c.bank.active[size_t(i)] * e;
        }
        // A separate generator per copy decorrelates their noise, while seeding it from the note's
        // generator keeps the result repeatable.
        c.rng = Rng(rng.next());
        c.buzzLevel = 0.0f;
    }
}

// Sets pitch and damping of the strings for all copies, with m as an extra pitch factor.
// stringFrequency must be current. The min calls can only shorten the decay, so several damping
// causes may apply together.
void AcousticEngine::tunePluck(const RenderArgs& args, float m)
{
    float t = decayAt(stringFrequency);
    if (model == model::BowedString)
        t = std::min(t, 1.2f);
    if (articulation == art::Muted)
        t = std::min(t, 0.18f);
    if (released)
        t = std::min(t, releaseTime);
    // Short lets the string ring for 0.15 s and then damps it even if the key is held, which works
    // because each control step calls this again.
    if (articulation == art::Short && time > 0.15)
        t = std::min(t, 0.08f);
    const float k =
        (articulation == art::Muted ? 0.4f : 1.0f) * hardness * (articulation == art::Harmonics ? 0.3f : 1.0f);
    const int strings = roundedInt(recipe.strings, -8, 8);
    const bool octave = truncatedInt(recipe.variant) == 1;
    for (int j = 0; j < copies; ++j) {
        CopyState& c = copyState[size_t(j)];
        const float fc = m * stringFrequency * copyRatio(args, j);
        c.stringA.tune(sampleRate, fc, t, k);
        // renderPlucked makes the same test before it ticks stringB; the two must agree, or an
        // untuned string would sound.
        if (strings <= 1)
            continue;
        if (octave)
            c.stringB.tune(sampleRate, 2.0f * fc, 0.7f * t, k);
        else
            c.stringB.tune(sampleRate, fc * std::exp2(recipe.detuneCents / 1200.0f), t, k);
    }
}

// Tunes first, because the pulse width and the delays below are fractions of stringA.period.
void AcousticEngine::setupPlucked(const RenderArgs& args)
{
    stringFrequency = frequency * (articulation == art::Harmonics ? 2.0f : 1.0f);
    tunePluck(args, 1.0f);
    const float level =
        startTime > 0.0f ? std::exp(-6.9078f * startTime / std::max(decayAt(stringFrequency), 0.05f)) : 1.0f;
    const float k =
        hardness * (articulation == art::Harmonics ? 0.3f : 1.0f) * (articulation == art::Muted ? 0.5f : 1.0f);
    const float rate = float(sampleRate);
    for (int j = 0; j < copies; ++j) {
        CopyState& c = copyState[size_t(j)];
        c.stringA.clear();
        c.stringB.clear();
        c.rng = Rng(rng.next());
        const float p = c.stringA.period;
        // Hardness narrows the pulse. With a period of 100 samples and k = 0.5 it is 9.5 samples
        // wide, and it is at least 2.
        c.pulseWidth = std::max(p * (0.3f * (1.0f - k) * (1.0f - k) + 0.02f), 2.0f);
        // Delay of the inverted reflection, set by the pluck position. At 0.2 of the period it
        // cancels every fifth harmonic.
        c.reflectDelay = std::max(p * clampSafe(recipe.strikePosition, 0.02f, 0.5f), 1.0f);
        // The excitation covers both pulses and a noise tail of 0.8 periods, or 109.5 samples with
        // the pulse above and a delay of 20.
        c.pluckLength = c.pluckRemaining = c.pulseWidth + c.reflectDelay + 0.8f * p;
        c.pluckAmp = level;
        // One-pole coefficient for the noise. Its cutoff runs from 2 times the string frequency at
        // k = 0 to 32 times at k = 1, limited to 0.45 of the sample rate.
        c.noiseCoef = 1.0f
            - std::exp(-2.0f * kPi * std::max(std::min((30.0f * k * k + 2.0f) * stringFrequency, 0.45f * rate), 1.0f)
                       / rate);
        c.pulseCoef = 1.0f - std::exp(-2.0f * kPi * std::max(0.8f * stringFrequency, 1.0f) / rate);
        c.pulseState = 0.0f;
    }
}

// Sums harmonic levels for the current model and builds the wavetable from them. f is the highest
// note frequency the table has to serve. Without spectrum storage it returns and leaves the table
// as it was.
void AcousticEngine::buildSpectrum(float f)
{
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    if (spectrum.empty())
        return;
    // Table fundamental divided by note frequency. The organs use 0.5, so that the octave below
    // the note fits as harmonic 1.
    tableRatio = 1.0f;
    const int v = truncatedInt(recipe.variant);
    int top = 1;
    // Adds rather than assigns, so ranks that share a harmonic accumulate: harmonic 4 of the full
    // organ gets 0.6 + 0.25 + 0.028. Harmonics outside the table are ignored and do not raise top.
    const auto set = [&](int h, float a) {
        if (h >= 1 && h <= kSpectrumSize) {
            spectrum[size_t(h - 1)] += a;
            top = std::max(top, h);
        }
    };
    switch (model) {
    case model::DrawbarOrgan:
        for (int i = 0; i < 9; ++i) {
            const int level = kRegistrations[std::clamp(v, 0, 3)][i];
            if (level >= 1)
                set(kDrawbarHarmonic[i], dbToGainPow(3.0f * float(level - 8)));
        }
        tableRatio = 0.5f;
        break;
    case model::PipeOrgan: {
        const bool chamber = v == 1;
        // The chamber organ keeps a tenth of the even overtones, which gives its ranks a hollow
        // tone.
        const float even = chamber ? 0.1f : 1.0f;
        const auto addRank = [&](Rank r) {
            set(r.harmonic, r.level);
            set(3 * r.harmonic, r.level / 9.0f);
            set(2 * r.harmonic, r.level * 0.25f * even);
            set(4 * r.harmonic, r.level * 0.0625f * even);
        };
        if (chamber)
            for (Rank r : kChamberRanks)
                addRank(r);
        else
            for (Rank r : kFullRanks)
                addRank(r);
        tableRatio = 0.5f;
        break;
    }
    case model::FreeReed:
        for (int k = 1; k <= 60; ++k)
            set(k, (0.6f + 0.4f * std::abs(std::sin(0.9f * float(k)))) / std::pow(float(k), 0.75f));
        break;
    case model::BowedString:
        for (int k = 1; k <= 80; ++k)
            set(k, (0.3f + 0.7f * std::abs(std::sin(float(k) * kPi * recipe.strikePosition))) / float(k));
        break;
    case model::ReedWind:
        for (int k = 1; k <= 60; ++k) {
            const float fk = float(k);
            float a;
            // Variant 1 nearly removes even harmonics. Variants 2 and 3 rise towards harmonic 5 or
            // 4 and then drop sharply, a fixed bump in the spectrum. Other values roll off
            // smoothly.
            if (v == 1)
                a = (k % 2 == 1 ? 1.0f : 0.06f) / std::pow(fk, 0.9f);
            else if (v == 2)
                a = k <= 5 ? 0.5f + 0.1f * fk : 1.0f / std::pow(fk, 0.8f);
            else if (v == 3)
                a = k <= 4 ? 0.6f + 0.1f * fk : k == 5 ? 0.2f : 1.0f / fk;
            else if (v == 4)
                a = 1.0f / std::pow(fk, 0.62f);
            else
                a = 1.0f / std::pow(fk, 0.75f);
            set(k, a);
        }
        break;
    case model::Flute: {
        const auto setAll = [&](const float* a, int n) {
            for (int k = 1; k <= n; ++k)
                set(k, a[k - 1]);
        };
        if (v == 1)
            setAll(kOcarina, int(std::size(kOcarina)));
        else if (v == 2)
            setAll(kRecorder, int(std::size(kRecorder)));
        else
            setAll(kConcertFlute, int(std::size(kConcertFlute)));
        break;
    }
    case model::Brass:
        for (int k = 1; k <= 40; ++k)
            set(k, 1.0f / std::sqrt(float(k)));
        break;
    case model::Voice: {
        const float p = v == 1 ? 1.7f : 1.1f;
        for (int k = 1; k <= 80; ++k)
            set(k, 1.0f / std::pow(float(k), p));
        break;
    }
    default: set(1, 1.0f); break;
    }
    table.build(spectrum.data(), top, sampleRate, f * tableRatio);
}

void AcousticEngine::setupSustained(const RenderArgs& args)
{
    float top = 1.0f;
    for (int j = 0; j < copies; ++j)
        top = std::max(top, copyRatio(args, j));
    // Leaves headroom above the highest copy: 60 cents and 3 percent come to about 6.6 percent,
    // plus the detune, so small pitch movement does not force a rebuild.
    buildSpectrum(frequency * top * std::exp2((recipe.detuneCents + 60.0f) / 1200.0f) * 1.03f);
    percussion = 0.5f + 0.5f * hardness;
    voices = std::clamp(roundedInt(recipe.strings, -8, 8), 1, kMaxReeds);
    const float rate = float(sampleRate);
    for (int i = 0; i < voices; ++i) {
        Reed& r = reeds[size_t(i)];
        // Position of the voice from -1 to 1, used for both detune and pan; a single voice sits at
        // 0.
        const float x = voices > 1 ? 2.0f * float(i) / float(voices - 1) - 1.0f : 0.0f;
        const float cents = voices > 1 ? 3.0f * rng.bipolar() : 0.0f;
        // Later voices enter up to 30 ms after the first, which starts at once so the note is not
        // late.
        r.delay = i >= 1 ? rate * rng.uniform() * 0.03f : 0.0f;
        r.driftPhase = rng.uniform();
        r.ratio = std::exp2((cents + x * recipe.detuneCents) / 1200.0f);
        const float theta = (1.0f + x * recipe.spread) * kPi / 4.0f;
        r.gainL = std::numbers::sqrt2_v<float> * std::cos(theta);
        r.gainR = std::numbers::sqrt2_v<float> * std::sin(theta);
        // Keeps the summed power about constant as uncorrelated voices are added.
        r.gain = 1.0f / std::sqrt(float(voices));
    }
    const bool clarinet = model == model::ReedWind && truncatedInt(recipe.variant) == 1;
    for (int j = 0; j < copies; ++j) {
        CopyState& c = copyState[size_t(j)];
        c.bank.clear();
        c.bank.count = 0;
        c.bank.decayScale = 1.0f;
        // Ten short resonances colour the breath noise. They get no initial energy and sound only
        // when renderSustained feeds them. The clarinet variant uses odd multiples to match its
        // spectrum.
        for (int k = 0; k < 10; ++k) {
            const float ratio = clarinet ? float(2 * k + 1) : float(k + 1);
            c.bank.setMode(k, ratio, 0.05f, 0.5f / std::sqrt(ratio));
        }
        c.bank.update(sampleRate, frequency * copyRatio(args, j), true);
        for (float& p : c.phases)
            p = rng.uniform();
        c.percPhase = 0.0f;
        c.lpStateL1 = c.lpStateR1 = c.lpStateL2 = c.lpStateR2 = 0.0f;
        c.rng = Rng(rng.next());
    }
}

// Picks the zone with the lowest cost: distance from the root key, plus 1000 outside the key range
// and 100 outside the velocity range. A fully matching zone 12 keys away costs 12 and beats one at
// the exact root with the wrong velocity at 100.
void AcousticEngine::chooseZone()
{
    zone = -1;
    const OrganicsData& d = *instrument;
    const int k = roundedInt(note, -1000, 1000);
    const int v = roundedInt(velocity * 127.0f, 0, 127);
    double best = 1e9;
    const size_t zones = std::min(d.zoneSamples.size(), d.zoneRootKeys.size());
    for (size_t i = 0; i < zones; ++i) {
        // Interpolation needs two neighbouring frames.
        if (zoneFrames(d.zoneSamples[i].get()) < 2)
            continue;
        double cost = std::abs(double(d.zoneRootKeys[i]) - double(note));
        // Each zone has four values: lowest and highest key, then lowest and highest velocity. A
        // zone without a complete set is judged by distance alone.
        if (d.params.size() >= 4 * i + 4) {
            const float* q = d.params.data() + 4 * i;
            // Written as a negation so that a NaN bound counts as out of range.
            if (!(float(k) >= q[0] && float(k) <= q[1]))
                cost += 1000.0;
            if (!(float(v) >= q[2] && float(v) <= q[3]))
                cost += 100.0;
        }
        // The strict comparison lets the first of equal zones win.
        if (cost < best)
            best = cost, zone = int(i);
    }
    const double rate = zone >= 0 ? d.zoneSamples[size_t(zone)]->sampleRate : 0.0;
    for (double& p : samplePos)
        p = rate * double(startTime);
}

// Resets the voice and starts the note. The random draws below share one generator, so adding or
// moving a draw changes every later one.
void AcousticEngine::noteOn(const NoteStart& start, const RenderArgs& args)
{
    // A legato start on a held note leaves all state untouched, including pitch.
    if (start.legato && active && gate)
        return;
    // The pointer is borrowed. Its id is stored so that renderSampled can detect a changed
    // instrument before it follows the pointer.
    instrument = args.content != nullptr ? args.content->organics.get() : nullptr;
    instrumentId = instrument != nullptr ? instrument->id : 0;
    uint32_t mask = 1;
    if (instrument == nullptr) {
        recipe = organics::Recipe{};
        model = model::HammeredString;
        family = family::Struck;
    } else {
        model = std::clamp(instrument->model, 0, 14);
        // Sample sets use params for zone ranges, so they must not be parsed as a recipe.
        recipe = model == model::MultiSample ? organics::Recipe{} : organics::Recipe::fromParams(instrument->params);
        if (model == model::MultiSample) {
            family = family::Sampled;
            // A set with no sample or no root keys falls back to the hammered string with default
            // settings.
            if (std::none_of(instrument->zoneSamples.begin(), instrument->zoneSamples.end(),
                             [](const auto& s) { return s != nullptr; })
                || instrument->zoneRootKeys.empty()) {
                model = model::HammeredString;
                family = family::Struck;
            }
        } else if (model <= model::ReedKeys || model == model::Mallet) {
            // The range test relies on the numeric order of the model constants.
            family = family::Struck;
        } else if (model == model::FmKeys) {
            family = family::Fm;
        } else if (model == model::PluckedString) {
            family = family::Plucked;
        } else {
            family = family::Sustained;
        }
        mask = organicsArticulationMask(*instrument);
    }

    // An articulation the instrument lacks is replaced by the lowest one in its mask: a request
    // for 3 with bits 1 and 2 set gives 1.
    int a = args.modes != nullptr ? std::clamp(int(args.modes[0]), 0, 13) : 0;
    if ((mask >> a & 1u) == 0) {
        a = 0;
        for (int i = 0; i < 14; ++i)
            if (mask >> i & 1u) {
                a = i;
                break;
            }
    }
    articulation = a;
    // The model stays BowedString, which lets tunePluck apply its shorter decay limit.
    if (model == model::BowedString && articulation == art::Pizzicato)
        family = family::Plucked;

    const float human = args.knobs != nullptr ? knobAt(args, knob::Human) : 0.0f;
    // With Human at zero the seed is constant, so repeated notes draw the same random values.
    const uint64_t seed = human > 0.0f ? uint64_t(start.seed) : 1u;
    rng = Rng(seed * 0x2545F4914F6CDD1Dull + 3u);
    // At full Human these give up to 9 cents, 2.5 dB and 0.12 brightness either way, and a delay
    // of up to 25 ms.
    const float u1 = rng.uniform(), u2 = rng.uniform(), u3 = rng.uniform(), u4 = rng.uniform(), u5 = rng.uniform();
    humanCents = (2.0f * u1 - 1.0f) * human * 9.0f;
    humanGain = dbToGainPow((2.0f * u2 - 1.0f) * human * 2.5f);
    humanBrightness = (2.0f * u3 - 1.0f) * human * 0.12f;
    startDelay = int(human * 0.025f * float(sampleRate) * u4);
    vibratoPhase = u5;

    note = start.note;
    velocity = clampSafe(start.velocity, 0.0f, 1.0f);
    gate = active = true;
    released = finishedFlag = false;
    time = 0.0;
    controlPos = silentSteps = 0;
    mechanicsLevel = 0.0f;
    releaseEnvelope = 1.0f;
    repeatTimer = 0.0f;
    pitchMod = 1.0f;
    peak = 0.0f;
    copies = args.copyCount >= 1 ? std::min(int(args.copyCount), maxCopies) : 1;

    controlKnobs(args);
    frequency = pitchNow(args);
    // A note that begins part way in skips its attack and fades in from zero in outputStage
    // instead, which avoids a click.
    envelope = startTime > 0.0f ? 1.0f : 0.0f;
    startFade = startTime > 0.0f ? 0.0f : 1.0f;

    switch (family) {
    case family::Struck: setupStruck(args); break;
    case family::Plucked: setupPlucked(args); break;
    case family::Sustained: setupSustained(args); break;
    case family::Fm:
        for (int j = 0; j < copies; ++j) {
            CopyState& c = copyState[size_t(j)];
            c.phases[0] = c.fmPhase1 = c.fmPhase2 = 0.0f;
        }
        fmTime = startTime;
        break;
    default: chooseZone(); break;
    }

    const float noises = knobAt(args, knob::Noises);
    // The knob sets the chance of a key noise as well as its level: at 0.5 nine notes in ten have
    // one. Notes begun part way in have none.
    if (recipe.mechanics > 0.0f && startTime <= 0.0f && rng.uniform() < std::min(1.8f * noises, 1.0f)) {
        // A negative value is a multiple of the note frequency, so -3 at 440 Hz gives 1320 Hz.
        const float hz = recipe.mechanicsHz < 0.0f ? -recipe.mechanicsHz * frequency : recipe.mechanicsHz;
        mechanicsFilter.setBandpass(sampleRate, clampSafe(hz, 40.0f, 0.4f * float(sampleRate)), 1.4f);
        mechanicsLevel = (0.6f * velocity + 0.4f) * std::min(2.0f * noises, 2.0f) * recipe.mechanics * 4.0f;
        mechanicsDecay = model == model::PipeOrgan || model == model::Flute ? 0.045f : 0.018f;
    }
    updateBody(true);
}

} // namespace vtl::osc
