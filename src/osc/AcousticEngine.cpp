#include "osc/AcousticEngine.h"

#include "content/OrganicsData.h"
#include "content/SampleData.h"
#include "core/Numeric.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

using namespace acoustic;

namespace {

constexpr int kBlock = 32;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRefHz = 261.63f;

// Knob positions (0..1) read in place of a missing or non-finite knob.
constexpr float kKnobDefaults[kNumEngineKnobs] = {0.5f, 0.5f,  0.5f, 0.0f,    0.0f,   0.0f, 0.5f, 0.5f, 0.0f,
                                                  1.0f, 0.67f, 0.0f, 0.4167f, 0.175f, 0.0f, 0.5f, 0.0f, 0.0f};

float knobAt(const RenderArgs& args, int slot)
{
    if (args.knobs == nullptr || !std::isfinite(args.knobs[slot]))
        return kKnobDefaults[slot];
    return std::clamp(args.knobs[slot], 0.0f, 1.0f);
}

float sineAt(float phase)
{
    const float* t = sineTable();
    const float x = (phase - std::floor(phase)) * 4096.0f;
    const int i = std::clamp(int(x), 0, 4095);
    return t[i] + (x - float(i)) * (t[i + 1] - t[i]);
}

float wrap01(float p)
{
    return p - std::floor(p);
}

float copyRatio(const RenderArgs& args, int j)
{
    return args.copies != nullptr ? clampSafe(args.copies[j].ratio, 0.01f, 16.0f) : 1.0f;
}

float ratioInput(const RenderArgs& args, int i)
{
    return args.fmRatio != nullptr ? clampSafe(args.fmRatio[i], 0.0f, 16.0f) : 1.0f;
}

int roundedInt(float v, int lo, int hi)
{
    return roundClamp(double(v), lo, hi);
}

int truncatedInt(float v)
{
    return truncClamp(double(v), -1000000, 1000000);
}

// The mallet table: mode count, then ratios, amplitudes and decay factors.
struct MalletRow {
    int modes;
    float ratio[8];
    float amp[8];
    float decay[8];
};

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

constexpr float kStringDecay[3] = {1.0f, 0.55f, 0.8f};

// Drawbar levels for harmonics 1, 3, 2, 4, 6, 8, 10, 12, 16 of the table fundamental.
constexpr int kDrawbarHarmonic[9] = {1, 3, 2, 4, 6, 8, 10, 12, 16};
constexpr int kRegistrations[4][9] = {
    {8, 8, 8, 0, 0, 0, 0, 0, 0},
    {8, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 3, 8, 6, 0, 4, 0, 0, 3},
    {6, 8, 8, 6, 0, 0, 0, 0, 0},
};

struct Rank {
    int harmonic;
    float level;
};
constexpr Rank kFullRanks[] = {{1, 0.45f}, {2, 1.0f}, {4, 0.6f}, {6, 0.3f}, {8, 0.4f}, {12, 0.2f}, {16, 0.18f}};
constexpr Rank kChamberRanks[] = {{2, 1.0f}, {4, 0.5f}, {8, 0.25f}};

constexpr float kOcarina[] = {1, 0.05f, 0.02f};
constexpr float kRecorder[] = {1, 0.25f, 0.2f, 0.06f, 0.05f};
constexpr float kConcertFlute[] = {1, 0.4f, 0.15f, 0.08f, 0.04f, 0.02f};

constexpr float kVowels[3][3] = {{700, 1220, 2600}, {320, 800, 2240}, {250, 1700, 2600}};

KnobDesc knobOf(const char* name, float min, float max, float def, const char* unit, bool bipolar, const char* tip)
{
    return KnobDesc{
        .name = name, .tip = tip, .min = min, .max = max, .def = def, .skew = 1.0f, .unit = unit, .bipolar = bipolar};
}

// Frames of a zone sample that can be read; 0 when it cannot play.
int zoneFrames(const SampleData* s)
{
    if (s == nullptr || !(s->sampleRate > 0.0) || !std::isfinite(s->sampleRate))
        return 0;
    return std::min(s->numFrames, int(std::min(s->left.size(), size_t(INT32_MAX))));
}

} // namespace

void AcousticEngine::prepare(double rate, int, int maxCopyCount)
{
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    maxCopies = std::clamp(maxCopyCount, 1, kMaxUnison);
    for (int j = 0; j < maxCopies; ++j) {
        CopyState& c = copyState[size_t(j)];
        c.bank.allocate(kMaxModes);
        c.stringA.allocate(int(sampleRate / 25.0) + 8);
        c.stringB.allocate(int(sampleRate / 25.0) + 8);
    }
    table.allocate();
    spectrum.assign(kSpectrumSize, 0.0f);
    (void)sineTable();
    (void)acousticDesc();
    reset();
}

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

float AcousticEngine::displayPosition() const
{
    return std::clamp(float(time * 0.25), 0.0f, 1.0f);
}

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
    vibratoRate = 3.0f + 6.0f * knobAt(args, knob::Rate);
    vibratoDelay = 2.0f * knobAt(args, knob::Delay);
    startTime = 2.0f * knobAt(args, knob::Start);

    velocityGain = 1.0f + velocityAmount * (velocity - 1.0f);
    const float level = recipe.levelDb <= -120.0f ? 0.0f : std::pow(10.0f, recipe.levelDb / 20.0f);
    outputGain = humanGain * std::pow(std::max(velocityGain, 0.02f), recipe.velocityCurve) * level;
    const float soft = articulation == art::Soft                    ? 0.25f
        : articulation == art::Muted && model == model::BowedString ? 0.35f
                                                                    : 0.0f;
    hardness = clampSafe(1.1f * (0.55f * velocityGain + 0.45f * dynamics - 0.775f) + recipe.brightness + humanBrightness
                             - soft,
                         0.0f, 1.0f);
    const float s = sustainKnob;
    sustainFactor = s < 0.995f ? 1.0f + 40.0f * s * s * s / (1.0f - s) : 1000.0f;
    const double l = std::log(std::max(double(recipe.release), 0.02)); // NaN gives 0.02 s
    const double r = releaseKnob;
    releaseTime = float(r >= 0.5 ? std::exp(l + (std::log(12.0) - l) * (2.0 * r - 1.0))
                                 : std::exp((l + std::log(50.0)) * 2.0 * r - std::log(50.0)));
}

float AcousticEngine::pitchNow(const RenderArgs& args) const
{
    float c = humanCents;
    const float t = float(time);
    if (vibratoCents > 0.0f && t > vibratoDelay) {
        const float e = std::clamp((t - vibratoDelay) / 0.4f, 0.0f, 1.0f);
        c += vibratoCents * e * e * sineAt(vibratoPhase);
    }
    if (model == model::Brass)
        c += -35.0f * std::exp(-t / 0.03f);
    else if (model == model::BowedString)
        c += -8.0f * std::exp(-t / 0.04f);
    else if (model == model::Voice)
        c += -15.0f * std::exp(-t / 0.06f);
    else if (model == model::Mallet && truncatedInt(recipe.variant) == 9)
        c += 6.0f * sineAt(2.7f * t);
    const int octave = roundedInt(recipe.octave, -10, 10);
    return std::ldexp(std::max(args.frequency, 1.0f), octave) * std::exp2(c / 1200.0f);
}

void AcousticEngine::updateBody(bool force)
{
    const float g = std::exp2(-0.5f * body);
    float f[3] = {recipe.body1Hz, recipe.body2Hz, recipe.body3Hz};
    bool mute = false;
    if (model == model::Brass) {
        mute = true;
        if (articulation == art::Muted)
            f[0] = 1800.0f, f[1] = 3600.0f, f[2] = 900.0f;
    } else if (model == model::Voice) {
        const int v = articulation == art::Hum ? 2 : articulation == art::Ooh ? 1 : 0;
        for (int i = 0; i < 3; ++i)
            f[i] = kVowels[v][i] * recipe.body1Hz / 700.0f;
    }
    if (!force && std::abs(g - lastBodyScale) < 0.001f)
        return;
    lastBodyScale = g;
    const float q = std::max(recipe.bodyQ, 0.5f) * (mute && articulation == art::Muted ? 3.0f : 1.0f);
    for (int i = 0; i < 3; ++i) {
        bodyL[i].setBandpass(sampleRate, f[i] * g, q);
        bodyR[i].setBandpass(sampleRate, f[i] * g * 1.06f, q);
    }
}

float AcousticEngine::decayAt(float f) const
{
    const float t = clampSafe(recipe.decay * std::pow(std::max(f, 20.0f) / kRefHz, -recipe.decayTilt), 0.05f, 60.0f);
    return t * sustainFactor * (articulation == art::Muted ? 0.12f : 1.0f);
}

int AcousticEngine::buildModes(float f, float* ratios, float* decays, float* amps) const
{
    const float b = hardness, t = decayAt(f);
    int n = 0;
    const auto add = [&](float r, float d, float a) {
        if (n < kMaxModes)
            ratios[n] = r, decays[n] = d, amps[n] = a, ++n;
    };
    if (model == model::TineKeys) {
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
        const float tau = (1.0f - b) * 0.004f + 0.00025f;
        add(1.0f, t, 1.0f);
        for (int i = 1; i < row.modes; ++i) {
            const float r = row.ratio[i];
            const float w = 2.0f * f * r * tau;
            add(r, t * row.decay[i] / (1.0f + std::max(r - 1.0f, 0.0f) * recipe.damping * 0.1f),
                row.amp[i] / (1.0f + w * w));
        }
        add(1.0f + recipe.detuneCents / 1200.0f, 1.1f * t, 0.35f);
    } else {
        const int strings = std::clamp(roundedInt(recipe.strings, -8, 8) - (articulation == art::Soft ? 1 : 0), 1, 3);
        const int highest = truncClamp(0.45 * sampleRate / double(f), 0, kMaxModes);
        const int budget = copies <= 2 ? 100 : copies <= 6 ? 48 : 24;
        int perString = std::min(std::min(budget / strings, 32), highest);
        if (highest < 1)
            perString = 1;
        const float stiff = std::sqrt(std::max(f / kRefHz, 0.25f)) * recipe.stiffness;
        const float tau = std::clamp(std::sqrt(kRefHz / f), 0.4f, 2.5f) * ((1.0f - b) * 0.0032f + 0.0006f);
        for (int s = 0; s < strings && n < kMaxModes; ++s) {
            const float detune = std::exp2(recipe.detuneCents * (float(s) - float(strings - 1) / 2.0f) / 1200.0f);
            const float ts = t * kStringDecay[s];
            for (int k = 1; k <= perString && n < kMaxModes; ++k) {
                const float fk = float(k);
                const float r = detune * fk * std::sqrt(1.0f + stiff * fk * fk) / std::sqrt(1.0f + stiff);
                const float d = ts / (1.0f + (1.0f + f * r / 3000.0f) * (fk - 1.0f) * recipe.damping * 0.08f);
                const float w = 2.0f * f * r * tau;
                const float a = (0.94f * std::abs(std::sin(fk * kPi * recipe.strikePosition)) + 0.06f) / (1.0f + w * w)
                    / std::pow(fk, 0.3f);
                add(r, d, a);
            }
        }
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double(amps[i]) * double(amps[i]);
    const float scale = sum > 0.0 ? float(0.5 / std::sqrt(sum)) : 0.0f;
    for (int i = 0; i < n; ++i)
        amps[i] *= scale;
    return n;
}

void AcousticEngine::setupStruck(const RenderArgs& args)
{
    float ratios[kMaxModes], decays[kMaxModes], amps[kMaxModes];
    modeCount = buildModes(frequency, ratios, decays, amps);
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
            const float e = startTime > 0.0f ? std::exp(-6.9078f * startTime / decays[i]) : 1.0f;
            c.bank.re[size_t(i)] += c.bank.active[size_t(i)] * e;
        }
        c.rng = Rng(rng.next());
        c.buzzLevel = 0.0f;
    }
}

void AcousticEngine::tunePluck(const RenderArgs& args, float m)
{
    float t = decayAt(stringFrequency);
    if (model == model::BowedString)
        t = std::min(t, 1.2f);
    if (articulation == art::Muted)
        t = std::min(t, 0.18f);
    if (released)
        t = std::min(t, releaseTime);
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
        if (strings <= 1)
            continue;
        if (octave)
            c.stringB.tune(sampleRate, 2.0f * fc, 0.7f * t, k);
        else
            c.stringB.tune(sampleRate, fc * std::exp2(recipe.detuneCents / 1200.0f), t, k);
    }
}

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
        c.pulseWidth = std::max(p * (0.3f * (1.0f - k) * (1.0f - k) + 0.02f), 2.0f);
        c.reflectDelay = std::max(p * clampSafe(recipe.strikePosition, 0.02f, 0.5f), 1.0f);
        c.pluckLength = c.pluckRemaining = c.pulseWidth + c.reflectDelay + 0.8f * p;
        c.pluckAmp = level;
        c.noiseCoef = 1.0f
            - std::exp(-2.0f * kPi * std::max(std::min((30.0f * k * k + 2.0f) * stringFrequency, 0.45f * rate), 1.0f)
                       / rate);
        c.pulseCoef = 1.0f - std::exp(-2.0f * kPi * std::max(0.8f * stringFrequency, 1.0f) / rate);
        c.pulseState = 0.0f;
    }
}

void AcousticEngine::buildSpectrum(float f)
{
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    if (spectrum.empty())
        return;
    tableRatio = 1.0f;
    const int v = truncatedInt(recipe.variant);
    int top = 1;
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
                set(kDrawbarHarmonic[i], std::pow(10.0f, 3.0f * float(level - 8) / 20.0f));
        }
        tableRatio = 0.5f;
        break;
    case model::PipeOrgan: {
        const bool chamber = v == 1;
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
    buildSpectrum(frequency * top * std::exp2((recipe.detuneCents + 60.0f) / 1200.0f) * 1.03f);
    percussion = 0.5f + 0.5f * hardness;
    voices = std::clamp(roundedInt(recipe.strings, -8, 8), 1, kMaxReeds);
    const float rate = float(sampleRate);
    for (int i = 0; i < voices; ++i) {
        Reed& r = reeds[size_t(i)];
        const float x = voices > 1 ? 2.0f * float(i) / float(voices - 1) - 1.0f : 0.0f;
        const float cents = voices > 1 ? 3.0f * rng.bipolar() : 0.0f;
        r.delay = i >= 1 ? rate * rng.uniform() * 0.03f : 0.0f;
        r.driftPhase = rng.uniform();
        r.ratio = std::exp2((cents + x * recipe.detuneCents) / 1200.0f);
        const float theta = (1.0f + x * recipe.spread) * kPi / 4.0f;
        r.gainL = std::numbers::sqrt2_v<float> * std::cos(theta);
        r.gainR = std::numbers::sqrt2_v<float> * std::sin(theta);
        r.gain = 1.0f / std::sqrt(float(voices));
    }
    const bool clarinet = model == model::ReedWind && truncatedInt(recipe.variant) == 1;
    for (int j = 0; j < copies; ++j) {
        CopyState& c = copyState[size_t(j)];
        c.bank.clear();
        c.bank.count = 0;
        c.bank.decayScale = 1.0f;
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

void AcousticEngine::chooseZone()
{
    zone = -1;
    const OrganicsData& d = *instrument;
    const int k = roundedInt(note, -1000, 1000);
    const int v = roundedInt(velocity * 127.0f, 0, 127);
    double best = 1e9;
    const size_t zones = std::min(d.zoneSamples.size(), d.zoneRootKeys.size());
    for (size_t i = 0; i < zones; ++i) {
        if (zoneFrames(d.zoneSamples[i].get()) < 2)
            continue;
        double cost = std::abs(double(d.zoneRootKeys[i]) - double(note));
        if (d.params.size() >= 4 * i + 4) {
            const float* q = d.params.data() + 4 * i;
            if (!(float(k) >= q[0] && float(k) <= q[1]))
                cost += 1000.0;
            if (!(float(v) >= q[2] && float(v) <= q[3]))
                cost += 100.0;
        }
        if (cost < best)
            best = cost, zone = int(i);
    }
    const double rate = zone >= 0 ? d.zoneSamples[size_t(zone)]->sampleRate : 0.0;
    for (double& p : samplePos)
        p = rate * double(startTime);
}

void AcousticEngine::noteOn(const NoteStart& start, const RenderArgs& args)
{
    if (start.legato && active && gate)
        return;
    instrument = args.content != nullptr ? args.content->organics.get() : nullptr;
    instrumentId = instrument != nullptr ? instrument->id : 0;
    uint32_t mask = 1;
    if (instrument == nullptr) {
        recipe = organics::Recipe{};
        model = model::HammeredString;
        family = family::Struck;
    } else {
        model = std::clamp(instrument->model, 0, 14);
        recipe = model == model::MultiSample ? organics::Recipe{} : organics::Recipe::fromParams(instrument->params);
        if (model == model::MultiSample) {
            family = family::Sampled;
            if (std::none_of(instrument->zoneSamples.begin(), instrument->zoneSamples.end(),
                             [](const auto& s) { return s != nullptr; })
                || instrument->zoneRootKeys.empty()) {
                model = model::HammeredString;
                family = family::Struck;
            }
        } else if (model <= model::ReedKeys || model == model::Mallet) {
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
    if (model == model::BowedString && articulation == art::Pizzicato)
        family = family::Plucked;

    const float human = args.knobs != nullptr ? knobAt(args, knob::Human) : 0.0f;
    const uint64_t seed = human > 0.0f ? uint64_t(start.seed) : 1u;
    rng = Rng(seed * 0x2545F4914F6CDD1Dull + 3u);
    const float u1 = rng.uniform(), u2 = rng.uniform(), u3 = rng.uniform(), u4 = rng.uniform(), u5 = rng.uniform();
    humanCents = (2.0f * u1 - 1.0f) * human * 9.0f;
    humanGain = std::pow(10.0f, (2.0f * u2 - 1.0f) * human * 2.5f / 20.0f);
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
    if (recipe.mechanics > 0.0f && startTime <= 0.0f && rng.uniform() < std::min(1.8f * noises, 1.0f)) {
        const float hz = recipe.mechanicsHz < 0.0f ? -recipe.mechanicsHz * frequency : recipe.mechanicsHz;
        mechanicsFilter.setBandpass(sampleRate, clampSafe(hz, 40.0f, 0.4f * float(sampleRate)), 1.4f);
        mechanicsLevel = (0.6f * velocity + 0.4f) * std::min(2.0f * noises, 2.0f) * recipe.mechanics * 4.0f;
        mechanicsDecay = model == model::PipeOrgan || model == model::Flute ? 0.045f : 0.018f;
    }
    updateBody(true);
}

void AcousticEngine::panGains(const RenderArgs& args, int j, float& gl, float& gr) const
{
    const float a = clampSafe(recipe.spread * (note - 64.0f) / 40.0f, -1.0f, 1.0f);
    const float theta = (a + 1.0f) * kPi / 4.0f;
    gl = std::numbers::sqrt2_v<float> * std::cos(theta);
    gr = std::numbers::sqrt2_v<float> * std::sin(theta);
    if (args.copies != nullptr) {
        gl *= args.copies[j].gainL;
        gr *= args.copies[j].gainR;
    }
}

void AcousticEngine::controlStep(const RenderArgs& args, int remaining)
{
    controlKnobs(args);
    vibratoPhase += vibratoRate * float(kBlock) / float(sampleRate);
    if (vibratoPhase >= 1.0f)
        vibratoPhase -= 1.0f;
    frequency = pitchNow(args);

    if (!gate && !released) {
        released = true;
        if (recipe.mechanics > 0.0f
            && (model == model::HammeredString || model == model::PluckedString || model == model::DrawbarOrgan)) {
            const float g = 2.0f * knobAt(args, knob::Noises);
            const float hz = recipe.mechanicsHz < 0.0f ? -recipe.mechanicsHz * frequency : recipe.mechanicsHz;
            mechanicsFilter.setBandpass(sampleRate, clampSafe(hz, 40.0f, 0.4f * float(sampleRate)), 1.4f);
            mechanicsLevel = (0.6f * velocity + 0.4f) * std::min(g, 2.0f) * recipe.mechanics * 4.0f * 0.5f;
            mechanicsDecay = 0.012f;
        }
    }

    pitchMod = 1.0f;
    if (args.fmRatio != nullptr && remaining > 0) {
        double sum = 0.0;
        for (int i = 0; i < remaining; ++i)
            sum += double(args.fmRatio[i]);
        pitchMod = clampSafe(float(sum / double(remaining)), 0.0f, 16.0f);
    }
    updateBody(false);

    const float rate = float(sampleRate);
    if (family == family::Sustained) {
        const float b = hardness, e = envelope;
        float j = 6.0f + 20.0f * b;
        switch (model) {
        case model::DrawbarOrgan: j = 1000.0f; break;
        case model::PipeOrgan: j = 8.0f + 30.0f * b; break;
        case model::FreeReed: j = 6.0f + 30.0f * b; break;
        case model::BowedString: j = 3.0f + 25.0f * b * (0.6f + 0.4f * e); break;
        case model::ReedWind: j = 2.5f + 20.0f * b * e; break;
        case model::Flute: j = 3.0f + 10.0f * b; break;
        case model::Brass: j = 1.2f + 22.0f * b * e * e; break;
        default: break;
        }
        sourceCutoff = std::min(frequency * j, 0.45f * rate);
        for (int k = 0; k < kMaxReeds; ++k)
            drift[size_t(k)] = voices < 2
                ? 1.0f
                : 1.0f + 0.0012f * sineAt(reeds[size_t(k)].driftPhase + (0.37f * float(k) + 4.6f) * float(time));
        if (frequency * pitchMod * tableRatio > 1.02f * table.builtFor) {
            float top = 1.0f;
            for (int c = 0; c < copies; ++c)
                top = std::max(top, copyRatio(args, c));
            buildSpectrum(std::max(pitchMod, 1.0f) * frequency * top * std::exp2((recipe.detuneCents + 60.0f) / 1200.0f)
                          * 1.03f);
        }
        for (int c = 0; c < copies; ++c) {
            ModeBank& bank = copyState[size_t(c)].bank;
            bank.update(sampleRate, frequency * copyRatio(args, c) * pitchMod, false);
            bank.flush();
        }
    } else if (family == family::Plucked) {
        stringFrequency = frequency * (articulation == art::Harmonics ? 2.0f : 1.0f);
        tunePluck(args, pitchMod);
        if (articulation == art::Tremolo && gate) {
            repeatTimer += float(kBlock) / rate;
            if (repeatTimer >= 1.0f / 12.0f) {
                repeatTimer = 0.0f;
                const float b = hardness;
                for (int j = 0; j < copies; ++j) {
                    CopyState& c = copyState[size_t(j)];
                    const float p = c.stringA.period;
                    c.pulseWidth = std::max(((1.0f - b) * (1.0f - b) * 0.3f + 0.02f) * p, 2.0f);
                    c.reflectDelay = std::max(clampSafe(recipe.strikePosition, 0.02f, 0.5f) * p, 1.0f);
                    c.pluckLength = c.pluckRemaining = 0.8f * p + c.pulseWidth + c.reflectDelay;
                    c.pluckAmp = 0.5f + 0.3f * rng.uniform();
                    c.noiseCoef = 1.0f
                        - std::exp(-2.0f * kPi
                                   * std::max(std::min((30.0f * b * b + 2.0f) * stringFrequency, 0.45f * rate), 1.0f)
                                   / rate);
                    c.pulseCoef = 1.0f - std::exp(-2.0f * kPi * std::max(0.8f * stringFrequency, 1.0f) / rate);
                    c.pulseState = 0.0f;
                }
            }
        }
    } else if (family == family::Struck) {
        float damp = 1.0f;
        if (!gate) {
            const float d0 = std::max(modeDecays[0], 0.05f);
            const float byRelease = std::min(releaseTime / d0, 1.0f);
            if (model == model::HammeredString)
                damp = note > 88.0f ? 1.0f : byRelease;
            else if (!(model == model::Mallet && releaseTime > recipe.release))
                damp = byRelease;
        }
        for (int j = 0; j < copies; ++j) {
            ModeBank& bank = copyState[size_t(j)].bank;
            bank.decayScale = damp;
            bank.update(sampleRate, frequency * copyRatio(args, j) * pitchMod, false);
            bank.flush();
        }
        if (articulation == art::Roll && gate) {
            repeatTimer += float(kBlock) / rate;
            if (repeatTimer >= 1.0f / 14.0f) {
                repeatTimer = 0.0f;
                const float a = 0.55f + 0.35f * rng.uniform();
                for (int j = 0; j < copies; ++j) {
                    ModeBank& bank = copyState[size_t(j)].bank;
                    const int m = std::min(modeCount, bank.count);
                    for (int i = 0; i < m; ++i)
                        bank.re[size_t(i)] += a * bank.active[size_t(i)];
                }
            }
        }
    }

    const bool holds = gate && (family == family::Sustained || family == family::Sampled);
    if (!holds && peak < 3e-5f && time > 0.05) {
        ++silentSteps;
        if (kBlock * silentSteps > int(0.1 * sampleRate))
            finishedFlag = true;
    } else {
        silentSteps = 0;
    }
    peak = 0.0f;
}

void AcousticEngine::renderStruck(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    const bool swell = articulation == art::Swell && gate;
    const float v = recipe.drive * (hardness + 0.4f);
    for (int j = 0; j < copies; ++j) {
        CopyState& cs = copyState[size_t(j)];
        float work[kBlock] = {}, noise[kBlock];
        if (swell)
            for (int i = 0; i < c; ++i)
                noise[i] = (2.0f * cs.rng.uniform() - 1.0f) * 0.5f;
        cs.bank.process(nullptr, swell ? noise : nullptr, work, c, nullptr);
        for (int i = 0; i < c; ++i) {
            float& x = work[i];
            if (model == model::TineKeys) {
                x += 2.0f * v * x * std::abs(x);
            } else if (model == model::ReedKeys) {
                x = x / (1.0f - clampSafe(1.5f * v * x, -0.6f, 0.6f));
            } else if (v > 0.0f) {
                cs.buzzLevel += 0.01f * (std::abs(x) - cs.buzzLevel);
                x += 1.5f * v * cs.buzzLevel * (2.0f * cs.rng.uniform() - 1.0f);
            }
        }
        float gl, gr;
        panGains(args, j, gl, gr);
        for (int i = 0; i < c; ++i) {
            sumL[i] += work[i] * gl;
            sumR[i] += work[i] * gr;
        }
    }
    const bool keys = model == model::TineKeys || model == model::ReedKeys;
    float w = 0.0f;
    if (articulation == art::Tremolo)
        w = recipe.tremoloHz > 0.0f ? recipe.tremoloHz : 5.0f;
    else if (!keys && recipe.tremoloHz > 0.0f)
        w = recipe.tremoloHz;
    if (w <= 0.0f)
        return;
    for (int i = 0; i < c; ++i) {
        const float s = sineAt(w * float(time + double(i) / sampleRate));
        if (keys) {
            sumL[i] *= 1.0f + 0.7f * s;
            sumR[i] *= 1.0f - 0.7f * s;
        } else {
            const float g = 1.0f - 0.4f * (0.5f + 0.5f * s);
            sumL[i] *= g;
            sumR[i] *= g;
        }
    }
}

void AcousticEngine::renderPlucked(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    const bool two = roundedInt(recipe.strings, -8, 8) > 1;
    const float g2 = truncatedInt(recipe.variant) == 1 ? 0.5f : 0.8f;
    const float drive = recipe.drive;
    for (int j = 0; j < copies; ++j) {
        CopyState& cs = copyState[size_t(j)];
        float gl, gr;
        panGains(args, j, gl, gr);
        const float p = cs.stringA.period, w = cs.pulseWidth;
        for (int i = 0; i < c; ++i) {
            float x = 0.0f;
            if (cs.pluckRemaining > 0.0f) {
                const float e = cs.pluckLength - cs.pluckRemaining;
                const float a = e < w ? 0.5f - 0.5f * sineAt(e / w + 0.25f) : 0.0f;
                const float er = e - cs.reflectDelay;
                const float b = er >= 0.0f && er < w ? 0.5f - 0.5f * sineAt(er / w + 0.25f) : 0.0f;
                cs.pulseState += cs.pulseCoef * ((a - b) * p / w * 0.12f - cs.pulseState);
                cs.noiseState += cs.noiseCoef * ((2.0f * cs.rng.uniform() - 1.0f) - cs.noiseState);
                x = cs.pluckAmp * (2.0f * cs.pulseState + 0.05f * cs.noiseState);
                cs.pluckRemaining -= 1.0f;
            }
            float y = cs.stringA.tick(x);
            if (two)
                y += g2 * cs.stringB.tick(x);
            if (drive > 0.0f)
                y = std::tanh((1.0f + 3.0f * drive) * y) / (drive + 1.0f);
            sumL[i] += 0.5f * y * gl;
            sumR[i] += 0.5f * y * gr;
        }
    }
}

void AcousticEngine::renderSustained(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    const float rate = float(sampleRate);
    float env[kBlock];
    const bool holding = gate && !(articulation == art::Short && time > 0.15);
    float tau, target;
    if (holding) {
        tau = (articulation == art::Swell ? 12.0f : 1.0f) * std::max(recipe.attack, 0.002f)
            * (attackKnob < 0.5f ? std::max(2.0f * attackKnob, 0.05f) : 1.0f);
        target = 1.0f;
    } else {
        tau = std::max(releaseTime, 0.01f) / 6.9f;
        target = 0.0f;
    }
    const float step = 1.0f - std::exp(-1.0f / (rate * tau));
    for (int i = 0; i < c; ++i) {
        envelope += step * (target - envelope);
        env[i] = envelope;
    }
    if (std::abs(envelope) < 1e-20f)
        envelope = 0.0f;

    float tremolo = recipe.tremoloHz, amDepth = 0.0f, amRate = 0.0f, noiseMul = 1.0f;
    if (articulation == art::Tremolo) {
        if (model == model::DrawbarOrgan) {
            tremolo = 6.7f;
        } else {
            amDepth = 0.75f, amRate = 11.0f;
        }
    } else if (articulation == art::Flutter) {
        amDepth = 0.6f, amRate = 22.0f, noiseMul = 2.0f;
    } else if (articulation == art::Growl) {
        amDepth = 0.5f, amRate = 33.0f;
    }
    const bool perc = model == model::DrawbarOrgan && articulation == art::Percussive;
    const float noiseGain = recipe.breath * noiseMul * (articulation == art::Soft ? 1.4f : 1.0f);
    const float drive = recipe.drive + (articulation == art::Growl ? 0.4f : 0.0f);
    const float* wave = table.table.data();

    for (int j = 0; j < copies; ++j) {
        CopyState& cs = copyState[size_t(j)];
        const float r = copyRatio(args, j);
        const float gl = args.copies != nullptr ? args.copies[j].gainL : 1.0f;
        const float gr = args.copies != nullptr ? args.copies[j].gainR : 1.0f;
        const float kappa = 1.0f - std::exp(-2.0f * kPi * std::max(sourceCutoff * r, 1.0f) / rate);
        float oscL[kBlock], oscR[kBlock], noise[kBlock], res[kBlock] = {};
        const float base = r * frequency * tableRatio / rate;
        for (int i = 0; i < c; ++i) {
            const float m = ratioInput(args, i);
            const float now = float((time + double(i) / sampleRate) * sampleRate);
            float l = 0.0f, rr = 0.0f, s = 0.0f;
            for (int k = 0; k < voices; ++k) {
                const Reed& reed = reeds[size_t(k)];
                if (now < reed.delay)
                    continue;
                float& ph = cs.phases[size_t(k)];
                ph = wrap01(ph + base * reed.ratio * drift[size_t(k)] * m);
                const float x = ph * 2048.0f;
                const int xi = std::min(int(x), 2047);
                const float v = reed.gain * (wave[xi] + (x - float(xi)) * (wave[xi + 1] - wave[xi]));
                l += v * reed.gainL;
                rr += v * reed.gainR;
                s += v;
            }
            if (perc) {
                cs.percPhase = wrap01(cs.percPhase + r * frequency * 2.0f * m / rate);
                const float q = percussion * sineAt(cs.percPhase) * 0.6f;
                l += q;
                rr += q;
            }
            noise[i] = (0.4f * std::abs(s) + 0.6f) * env[i] * noiseGain * (2.0f * cs.rng.uniform() - 1.0f);
            cs.lpStateL1 += kappa * (l - cs.lpStateL1);
            cs.lpStateL2 += kappa * (cs.lpStateL1 - cs.lpStateL2);
            cs.lpStateR1 += kappa * (rr - cs.lpStateR1);
            cs.lpStateR2 += kappa * (cs.lpStateR1 - cs.lpStateR2);
            oscL[i] = env[i] * cs.lpStateL2;
            oscR[i] = env[i] * cs.lpStateR2;
        }
        if (noiseGain > 0.0f)
            cs.bank.process(nullptr, noise, res, c, nullptr);
        for (int i = 0; i < c; ++i) {
            float lc = oscL[i] + 0.8f * res[i] + 0.15f * noise[i];
            float rc = oscR[i] + 0.8f * res[i] + 0.15f * noise[i];
            const float ti = float(time + double(i) / sampleRate);
            if (amDepth > 0.0f) {
                const float g = 1.0f - amDepth * (0.5f + 0.5f * sineAt(amRate * ti));
                lc *= g;
                rc *= g;
            }
            if (tremolo > 0.0f) {
                const float s = sineAt(tremolo * ti);
                lc *= 1.0f + 0.3f * s;
                rc *= 1.0f - 0.3f * s;
            }
            if (drive > 0.0f) {
                lc = std::tanh((1.0f + 4.0f * drive) * lc) / (drive + 1.0f);
                rc = std::tanh((1.0f + 4.0f * drive) * rc) / (drive + 1.0f);
            }
            sumL[i] += lc * gl;
            sumR[i] += rc * gr;
        }
        for (float* s : {&cs.lpStateL1, &cs.lpStateL2, &cs.lpStateR1, &cs.lpStateR2})
            if (std::abs(*s) < 1e-20f)
                *s = 0.0f;
    }
    if (perc)
        percussion *= std::exp(-float(c) / (rate * 0.25f));
}

void AcousticEngine::renderFm(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    const float rate = float(sampleRate);
    const float t60 = decayAt(frequency);
    const float i1 = 0.4f + 2.8f * hardness, i2 = 1.6f * hardness;
    for (int j = 0; j < copies; ++j) {
        CopyState& cs = copyState[size_t(j)];
        const float r = copyRatio(args, j);
        float gl, gr;
        panGains(args, j, gl, gr);
        for (int i = 0; i < c; ++i) {
            const float t = float(fmTime + double(i) / sampleRate);
            const float d = ratioInput(args, i) * r * frequency / rate;
            cs.phases[0] = wrap01(cs.phases[0] + d);
            cs.fmPhase1 = wrap01(cs.fmPhase1 + d);
            cs.fmPhase2 = wrap01(cs.fmPhase2 + 14.0f * d);
            const float phi = cs.phases[0] + 0.159f * (0.25f + i1 * std::exp(-t / 0.7f)) * sineAt(cs.fmPhase1)
                + 0.159f * i2 * std::exp(-t / 0.02f) * sineAt(cs.fmPhase2);
            const float y = 0.5f * std::exp(-6.9078f * t / t60) * sineAt(phi);
            sumL[i] += y * gl;
            sumR[i] += y * gr;
        }
    }
    fmTime += double(c) / sampleRate;
}

void AcousticEngine::renderSampled(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    const OrganicsData* now = args.content != nullptr ? args.content->organics.get() : nullptr;
    if (now == nullptr || now->id != instrumentId) {
        zone = -1;
        instrument = nullptr;
        instrumentId = 0;
        return;
    }
    if (zone < 0 || size_t(zone) >= std::min(instrument->zoneSamples.size(), instrument->zoneRootKeys.size()))
        return;
    const SampleData& s = *instrument->zoneSamples[size_t(zone)];
    const float rate = float(sampleRate);
    const float coef = gate ? 1.0f - std::exp(-1.0f / (rate * 0.002f))
                            : 1.0f - std::exp(-6.9f / (rate * std::max(releaseTime, 0.01f)));
    const float target = gate ? 1.0f : 0.0f;
    float env[kBlock];
    for (int i = 0; i < c; ++i) {
        envelope += coef * (target - envelope);
        env[i] = envelope;
    }
    const int frames = zoneFrames(&s);
    const bool stereo = s.numChannels == 2 && int(s.right.size()) >= frames;
    const float* l = s.left.data();
    const float* r = stereo ? s.right.data() : l;
    const bool loop = s.loopStart >= 0 && s.loopStart + 2 < s.loopEnd && s.loopEnd <= frames;
    const double rootHz = 440.0 * std::exp2((double(s.rootNote) - 69.0) / 12.0);
    for (int j = 0; j < copies; ++j) {
        const double step = s.sampleRate * double(frequency) * double(copyRatio(args, j)) / rootHz / sampleRate;
        const float gl = args.copies != nullptr ? args.copies[j].gainL : 1.0f;
        const float gr = args.copies != nullptr ? args.copies[j].gainR : 1.0f;
        double x = samplePos[size_t(j)];
        for (int i = 0; i < c && x < double(frames - 1); ++i) {
            const int i0 = int(x);
            const float f = float(x - double(i0));
            sumL[i] += 0.7f * (l[i0] + f * (l[i0 + 1] - l[i0])) * env[i] * gl;
            sumR[i] += 0.7f * (r[i0] + f * (r[i0 + 1] - r[i0])) * env[i] * gr;
            x += step * double(ratioInput(args, i));
            if (loop && x >= double(s.loopEnd))
                x -= double(s.loopEnd - s.loopStart);
        }
        samplePos[size_t(j)] = x;
    }
}

void AcousticEngine::outputStage(float* sumL, float* sumR, float* left, float* right, int c)
{
    const float rate = float(sampleRate);
    const float mechFall = std::exp(-1.0f / (rate * mechanicsDecay));
    const float e = (velocityGain - 0.7f) * 3.0f * velocityAmount + 6.5f * tone + 3.0f * (dynamics - 0.5f);
    const float up = e <= -120.0f ? 0.0f : std::pow(10.0f, e / 20.0f);
    const float down = e >= 120.0f ? 0.0f : std::pow(10.0f, -e / 20.0f);
    tiltCoef[0] = tiltCoef[1] = 1.0f - std::exp(-2.0f * kPi * 700.0f / rate);
    const float mix =
        clampSafe(recipe.bodyMix * (model == model::Brass && articulation == art::Muted ? 3.0f : 1.0f), 0.0f, 1.0f);
    const bool fades = family != family::Sustained && family != family::Sampled;
    const float releaseFall = std::exp(-6.9078f / (rate * std::max(releaseTime, 0.01f)));
    const float width = (image / 0.67f) * std::clamp(recipe.spread + 0.35f, 0.0f, 1.0f);
    const float dcPole = 1.0f - 75.398f / rate;
    const float fadeF = attackKnob > 0.5f ? 3.0f * (2.0f * attackKnob - 1.0f) * (2.0f * attackKnob - 1.0f) : 0.0f;
    for (int i = 0; i < c; ++i) {
        float l = sumL[i], r = sumR[i];
        if (mechanicsLevel > 1e-5f) {
            const float w = mechanicsFilter.process(2.0f * rng.uniform() - 1.0f);
            l += mechanicsLevel * w;
            r += mechanicsLevel * w;
            mechanicsLevel *= mechFall;
        }
        float* ch[2] = {&l, &r};
        for (int k = 0; k < 2; ++k) {
            float& x = *ch[k];
            tiltState[k] += tiltCoef[k] * (x - tiltState[k]);
            x = tiltState[k] * down + (x - tiltState[k]) * up;
        }
        if (mix > 0.0f) {
            l = l * (1.0f - mix)
                + 1.6f * mix * (bodyL[0].process(l) + 0.7f * bodyL[1].process(l) + 0.45f * bodyL[2].process(l));
            r = r * (1.0f - mix)
                + 1.6f * mix * (bodyR[0].process(r) + 0.7f * bodyR[1].process(r) + 0.45f * bodyR[2].process(r));
        }
        const float ti = float(time + double(i) / sampleRate);
        float g = outputGain;
        if (attackKnob > 0.5f) {
            const float s = std::clamp(ti / fadeF, 0.0f, 1.0f);
            g *= s * s * (3.0f - 2.0f * s);
        } else if (attackKnob < 0.5f) {
            g *= 1.0f + (1.0f - 2.0f * attackKnob) * std::exp(-ti / 0.03f);
        }
        if (startFade < 1.0f) {
            startFade = std::min(startFade + 1.0f / (0.015f * rate), 1.0f);
            g *= startFade;
        }
        if (released && fades)
            releaseEnvelope *= releaseFall;
        g *= releaseEnvelope;
        const float mid = 0.5f * (l + r), side = width * 0.5f * (l - r);
        const float out[2] = {(mid + side) * g, (mid - side) * g};
        float y[2];
        for (int k = 0; k < 2; ++k) {
            y[k] = out[k] - dcIn[k] + dcPole * dcOut[k];
            dcIn[k] = out[k];
            dcOut[k] = std::abs(y[k]) < 1e-20f ? 0.0f : y[k];
        }
        if (std::isnan(y[0]) || std::isnan(y[1])) {
            clearSound();
            active = finishedFlag = true;
            y[0] = y[1] = 0.0f;
        }
        left[i] = std::clamp(y[0], -4.0f, 4.0f);
        right[i] = std::clamp(y[1], -4.0f, 4.0f);
        peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
    }
}

void AcousticEngine::render(const RenderArgs& args, float* left, float* right, int n)
{
    if (n <= 0)
        return;
    if (!active) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        return;
    }
    if (!args.gate)
        gate = false;
    for (int p = 0; p < n;) {
        if (startDelay >= 1) {
            const int k = std::min(startDelay, n - p);
            std::fill(left + p, left + p + k, 0.0f);
            std::fill(right + p, right + p + k, 0.0f);
            startDelay -= k;
            p += k;
            continue;
        }
        RenderArgs at = args;
        if (args.fmRatio != nullptr)
            at.fmRatio = args.fmRatio + p;
        if (controlPos == 0)
            controlStep(at, std::min(kBlock - controlPos, n - p));
        const int c = std::min(kBlock - controlPos, n - p);
        float sumL[kBlock] = {}, sumR[kBlock] = {};
        switch (family) {
        case family::Struck: renderStruck(at, sumL, sumR, c); break;
        case family::Plucked: renderPlucked(at, sumL, sumR, c); break;
        case family::Sustained: renderSustained(at, sumL, sumR, c); break;
        case family::Fm: renderFm(at, sumL, sumR, c); break;
        default: renderSampled(at, sumL, sumR, c); break;
        }
        outputStage(sumL, sumR, left + p, right + p, c);
        for (Biquad* f : {&bodyL[0], &bodyL[1], &bodyL[2], &bodyR[0], &bodyR[1], &bodyR[2], &mechanicsFilter}) {
            if (std::abs(f->s1) < 1e-20f)
                f->s1 = 0.0f;
            if (std::abs(f->s2) < 1e-20f)
                f->s2 = 0.0f;
        }
        if (std::abs(mechanicsLevel) < 1e-20f)
            mechanicsLevel = 0.0f;
        if (std::abs(releaseEnvelope) < 1e-20f)
            releaseEnvelope = 0.0f;
        time += double(c) / sampleRate;
        controlPos = controlPos + c > kBlock - 1 ? 0 : controlPos + c;
        p += c;
    }
}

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
        for (int i = 0; i < numOrganicsArticulations(); ++i)
            m.items.emplace_back(organics::articulationName(i));
        m.def = 0;
        m.knob = -1;
        return d;
    }();
    return desc;
}

std::unique_ptr<Engine> makeAcousticEngine()
{
    return std::make_unique<AcousticEngine>();
}

} // namespace vtl::osc
