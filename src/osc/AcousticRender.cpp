/*
 * Produces the audio of a running note. render cuts the buffer into chunks of at most kBlock
 * samples, runs controlStep at the start of each control period, lets the renderer for the note's
 * family add into two temporary sums and passes these to outputStage. controlStep refreshes pitch,
 * filters and damping, which then hold for the whole period. outputStage records the peak level,
 * and controlStep uses it to decide when the note has finished. The note clock advances after both
 * stages, so they see the same time within a chunk.
 */
#include "osc/AcousticEngine.h"

#include "content/OrganicsData.h"
#include "core/BlockWork.h"
#include "core/Decibels.h"
#include "osc/AcousticCommon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

using namespace acoustic;

// Pans by key with constant power: note 64 is central, and at a spread of 1 the sides are reached
// 40 keys away. Note 84 gives about 0.54 left and 1.31 right, whose squares add up to 2. Gains of
// the copy are applied on top.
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

// Updates everything that changes slower than the audio. remaining is the number of valid fmRatio
// entries, which is less than kBlock when the buffer ends sooner.
void AcousticEngine::controlStep(const RenderArgs& args, int remaining)
{
    controlKnobs(args);
    // The phase moves by a whole period at once. One subtraction is enough as long as the vibrato
    // makes less than one cycle per period.
    vibratoPhase += vibratoRate * float(kBlock) / float(sampleRate);
    if (vibratoPhase >= 1.0f)
        vibratoPhase -= 1.0f;
    frequency = pitchNow(args);

    // Runs once per note, at the first control step after the gate falls. Three models get a
    // key-up noise here, at half the strength of the key-down noise and with a shorter decay.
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

    // Filters and resonators follow the average of the modulation over the chunk, whereas the
    // oscillators read it sample by sample through ratioInput.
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
        // Low-pass cutoff as a multiple of the note frequency. Brass opens with the square of the
        // envelope: at hardness 0.5 it goes from 1.2 through about 4 at half level to 12.2 at
        // full. The drawbar value leaves the filter at its upper limit for ordinary notes.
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
        // Slow pitch drift of about 2 cents either way, at a slightly different rate for each
        // voice so that they do not move together. A single voice stays steady.
        for (int k = 0; k < kMaxReeds; ++k)
            drift[size_t(k)] = voices < 2
                ? 1.0f
                : 1.0f + 0.0012f * sineAt(reeds[size_t(k)].driftPhase + (0.37f * float(k) + 4.6f) * float(time));
        // Rebuilds when the pitch has risen more than 2 percent past what the table was built for.
        // The headroom added by the build keeps this from happening at each step, and a falling
        // pitch keeps the existing table.
        if (frequency * pitchMod * tableRatio > 1.02f * table.builtFor) {
            float top = 1.0f;
            for (int c = 0; c < copies; ++c)
                top = std::max(top, copyRatio(args, c));
            buildSpectrum(std::max(pitchMod, 1.0f) * frequency * top * std::exp2((recipe.detuneCents + 60.0f) / 1200.0f)
                          * 1.03f);
        }
        for (int c = 0; c < copies; ++c) {
            ModeBank& bank = copyState[size_t(c)].bank;
            if (bank.update(sampleRate, frequency * copyRatio(args, c) * pitchMod, false) && args.work != nullptr)
                ++args.work->modeUpdates;
            bank.flush();
        }
    } else if (family == family::Plucked) {
        // Must be refreshed before tunePluck, which reads it.
        stringFrequency = frequency * (articulation == art::Harmonics ? 2.0f : 1.0f);
        tunePluck(args, pitchMod);
        // Plucks again about 12 times a second while the key is held, rounded up to whole control
        // periods. The strings are not cleared, so earlier plucks ring on underneath.
        if (articulation == art::Tremolo && gate) {
            repeatTimer += float(kBlock) / rate;
            if (repeatTimer >= 1.0f / 12.0f) {
                repeatTimer = 0.0f;
                const float b = hardness;
                for (int j = 0; j < copies; ++j) {
                    CopyState& c = copyState[size_t(j)];
                    const float p = c.stringA.period;
                    // These are the excitation formulas of setupPlucked without the muted and
                    // harmonics factors, which do not apply to Tremolo. Changes to one need to be
                    // made in the other.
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
        // One factor scales the decay of every mode after release. A release of 0.3 s on a first
        // mode of 6 s gives 0.05, and the limit of 1 means a release cannot lengthen the sound.
        float damp = 1.0f;
        if (!gate) {
            const float d0 = std::max(modeDecays[0], 0.05f);
            const float byRelease = std::min(releaseTime / d0, 1.0f);
            // Strings above note 88 ring on after release, as on a piano without dampers there. A
            // mallet also rings on when the release time is longer than the recipe's own.
            if (model == model::HammeredString)
                damp = note > 88.0f ? 1.0f : byRelease;
            else if (!(model == model::Mallet && releaseTime > recipe.release))
                damp = byRelease;
        }
        for (int j = 0; j < copies; ++j) {
            ModeBank& bank = copyState[size_t(j)].bank;
            bank.decayScale = damp;
            if (bank.update(sampleRate, frequency * copyRatio(args, j) * pitchMod, false) && args.work != nullptr)
                ++args.work->modeUpdates;
            bank.flush();
        }
        // Strikes again about 14 times a second at a level between 0.55 and 0.9. The energy is
        // added to the ringing state, so the roll builds up without gaps.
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

    // A held sustained or sampled note may be silent without ending. Others finish after more than
    // 0.1 s below the threshold in a row, and any louder period restarts the count. The first 0.05
    // s are exempt, so a slow start does not count as silence.
    const bool holds = gate && (family == family::Sustained || family == family::Sampled);
    if (!holds && peak < 3e-5f && time > 0.05) {
        ++silentSteps;
        if (kBlock * silentSteps > int(0.1 * sampleRate))
            finishedFlag = true;
    } else {
        silentSteps = 0;
    }
    // Reset here so that the next step judges only the samples rendered in between.
    peak = 0.0f;
}

// Lets the banks ring from the energy put in by the strike and shapes the result by model. Noise
// feeds the modes only for a held Swell.
void AcousticEngine::renderStruck(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    const bool swell = articulation == art::Swell && gate;
    const float v = recipe.drive * (hardness + 0.4f);
    for (int j = 0; j < copies; ++j) {
        CopyState& cs = copyState[size_t(j)];
        // noise stays unfilled without a swell, and the bank then gets a null pointer in its
        // place.
        float work[kBlock] = {}, noise[kBlock];
        if (swell)
            for (int i = 0; i < c; ++i)
                noise[i] = (2.0f * cs.rng.uniform() - 1.0f) * 0.5f;
        cs.bank.process(nullptr, swell ? noise : nullptr, work, c, nullptr);
        for (int i = 0; i < c; ++i) {
            float& x = work[i];
            // This curve treats both halves of the wave alike and adds odd harmonics that grow
            // with level, while the reed curve below is lopsided and adds even ones too.
            if (model == model::TineKeys) {
                x += 2.0f * v * x * std::abs(x);
            } else if (model == model::ReedKeys) {
                // The clamp keeps the divisor between 0.4 and 1.6, so positive peaks gain at most
                // 2.5 times and a division by zero cannot occur.
                x = x / (1.0f - clampSafe(1.5f * v * x, -0.6f, 0.6f));
            } else if (v > 0.0f) {
                // A follower with a memory of about 100 samples makes the buzz rise and fade with
                // the tone.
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
    // The electric keyboards have tremolo only with the Tremolo articulation, and it moves the
    // sound between the channels. Other models also take it from the recipe, as a shared dip in
    // level down to 0.6.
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

// Drives both strings with a short excitation while pluckRemaining lasts; after that the input is
// zero and the strings ring by themselves.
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
                // A raised cosine that starts and ends at zero and reaches 1 at half the width,
                // because sineAt counts in cycles and the offset of 0.25 makes it a cosine.
                const float a = e < w ? 0.5f - 0.5f * sineAt(e / w + 0.25f) : 0.0f;
                const float er = e - cs.reflectDelay;
                const float b = er >= 0.0f && er < w ? 0.5f - 0.5f * sineAt(er / w + 0.25f) : 0.0f;
                // The inverted reflection b is subtracted. Multiplying by p / w keeps the area of
                // the pulse the same, so a narrow pulse is brighter without being weaker.
                cs.pulseState += cs.pulseCoef * ((a - b) * p / w * 0.12f - cs.pulseState);
                cs.noiseState += cs.noiseCoef * ((2.0f * cs.rng.uniform() - 1.0f) - cs.noiseState);
                x = cs.pluckAmp * (2.0f * cs.pulseState + 0.05f * cs.noiseState);
                cs.pluckRemaining -= 1.0f;
            }
            float y = cs.stringA.tick(x);
            if (two)
                y += g2 * cs.stringB.tick(x);
            // Limits the output to 1 / (1 + drive), while the gain in front grows faster than the
            // divisor, so quiet parts get louder.
            if (drive > 0.0f)
                y = std::tanh((1.0f + 3.0f * drive) * y) / (drive + 1.0f);
            sumL[i] += 0.5f * y * gl;
            sumR[i] += 0.5f * y * gr;
        }
    }
}

// Plays the shared wavetable once per voice and copy, filters it, adds breath noise and applies
// the articulation. The amplitude envelope is computed once for the chunk and used by all copies.
void AcousticEngine::renderSustained(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    const float rate = float(sampleRate);
    float env[kBlock];
    // Short begins its release after 0.15 s even with the key held.
    const bool holding = gate && !(articulation == art::Short && time > 0.15);
    float tau, target;
    if (holding) {
        // A knob value of 0.5 or more keeps the recipe's attack and 0.25 halves it, with a floor
        // of 5 percent. The range above 0.5 is handled as a fade in outputStage.
        tau = (articulation == art::Swell ? 12.0f : 1.0f) * std::max(recipe.attack, 0.002f)
            * (attackKnob < 0.5f ? std::max(2.0f * attackKnob, 0.05f) : 1.0f);
        target = 1.0f;
    } else {
        // A fall of 60 dB takes 6.9 time constants, so the division makes releaseTime the time to
        // reach a thousandth.
        tau = std::max(releaseTime, 0.01f) / 6.9f;
        target = 0.0f;
    }
    const float step = 1.0f - std::exp(-1.0f / (rate * tau));
    for (int i = 0; i < c; ++i) {
        envelope += step * (target - envelope);
        env[i] = envelope;
    }
    // Tiny remainders are zeroed so that they do not turn into slow denormal arithmetic.
    if (std::abs(envelope) < 1e-20f)
        envelope = 0.0f;

    // The articulation selects level modulation: the drawbar organ gets a faster stereo tremolo,
    // the others pulse at 11, 22 or 33 Hz, and Flutter also doubles the breath.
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
        // Coefficient shared by two one-pole stages in series on each channel. The cutoff follows
        // the copy's own pitch.
        const float kappa = 1.0f - std::exp(-2.0f * kPi * std::max(sourceCutoff * r, 1.0f) / rate);
        float oscL[kBlock], oscR[kBlock], noise[kBlock], res[kBlock] = {};
        // Table cycles per sample. For 440 Hz at 48 kHz and a table ratio of 0.5 this is about
        // 0.0046.
        const float base = r * frequency * tableRatio / rate;
        for (int i = 0; i < c; ++i) {
            const float m = ratioInput(args, i);
            const float now = float((time + double(i) / sampleRate) * sampleRate);
            float l = 0.0f, rr = 0.0f, s = 0.0f;
            for (int k = 0; k < voices; ++k) {
                const Reed& reed = reeds[size_t(k)];
                // A voice whose start offset has not passed adds nothing, and its phase does not
                // move.
                if (now < reed.delay)
                    continue;
                float& ph = cs.phases[size_t(k)];
                ph = wrap01(ph + base * reed.ratio * drift[size_t(k)] * m);
                const float x = ph * 2048.0f;
                // The min guards against a phase that rounds up to 1. Interpolation reads xi + 1,
                // so the table needs 2049 entries.
                const int xi = std::min(int(x), 2047);
                const float v = reed.gain * (wave[xi] + (x - float(xi)) * (wave[xi + 1] - wave[xi]));
                l += v * reed.gainL;
                rr += v * reed.gainR;
                s += v;
            }
            // The percussion sounds at twice the note frequency and bypasses the wavetable but not
            // the filter or the envelope.
            if (perc) {
                cs.percPhase = wrap01(cs.percPhase + r * frequency * 2.0f * m / rate);
                const float q = percussion * sineAt(cs.percPhase) * 0.6f;
                l += q;
                rr += q;
            }
            // Breath noise swells with the waveform, from 0.6 of its level at a zero crossing, so
            // it blends with the tone.
            noise[i] = (0.4f * std::abs(s) + 0.6f) * env[i] * noiseGain * (2.0f * cs.rng.uniform() - 1.0f);
            cs.lpStateL1 += kappa * (l - cs.lpStateL1);
            cs.lpStateL2 += kappa * (cs.lpStateL1 - cs.lpStateL2);
            cs.lpStateR1 += kappa * (rr - cs.lpStateR1);
            cs.lpStateR2 += kappa * (cs.lpStateR1 - cs.lpStateR2);
            oscL[i] = env[i] * cs.lpStateL2;
            oscR[i] = env[i] * cs.lpStateR2;
        }
        // res is zero from its declaration, so skipping the bank leaves silence rather than old
        // data.
        if (noiseGain > 0.0f)
            cs.bank.process(nullptr, noise, res, c, nullptr);
        for (int i = 0; i < c; ++i) {
            float lc = oscL[i] + 0.8f * res[i] + 0.15f * noise[i];
            float rc = oscR[i] + 0.8f * res[i] + 0.15f * noise[i];
            const float ti = float(time + double(i) / sampleRate);
            if (amDepth > 0.0f) {
                // The gain swings between 1 and 1 - amDepth, so a depth of 0.75 dips to a quarter.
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
    // Decays after the loop because all copies share the level; inside it, more copies would
    // shorten the percussion.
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
            // The factor 0.159 is about 1 / (2 pi) and turns an index in radians into cycles. The
            // sum is not wrapped, so sineAt has to accept values outside 0 to 1.
            const float phi = cs.phases[0] + 0.159f * (0.25f + i1 * std::exp(-t / 0.7f)) * sineAt(cs.fmPhase1)
                + 0.159f * i2 * std::exp(-t / 0.02f) * sineAt(cs.fmPhase2);
            const float y = 0.5f * std::exp(-6.9078f * t / t60) * sineAt(phi);
            sumL[i] += y * gl;
            sumR[i] += y * gr;
        }
    }
    // Advanced after the loop so that every copy sees the same decay. Kept apart from time because
    // it begins at startTime.
    fmTime += double(c) / sampleRate;
}

void AcousticEngine::renderSampled(const RenderArgs& args, float* sumL, float* sumR, int c)
{
    // Compares the current instrument with the stored id before instrument is used. After a change
    // the voice lets go of its pointer and zone and adds nothing more.
    const OrganicsData* now = args.content != nullptr ? args.content->organics.get() : nullptr;
    if (now == nullptr || now->id != instrumentId) {
        zone = -1;
        instrument = nullptr;
        instrumentId = 0;
        return;
    }
    // zone is tested first, so a dropped instrument is not followed.
    if (zone < 0 || size_t(zone) >= std::min(instrument->zoneSamples.size(), instrument->zoneRootKeys.size()))
        return;
    const SampleData& s = *instrument->zoneSamples[size_t(zone)];
    const float rate = float(sampleRate);
    // The gate opens with a time constant of 2 ms against clicks, and the release reaches -60 dB
    // after releaseTime.
    const float coef = gate ? 1.0f - std::exp(-1.0f / (rate * 0.002f))
                            : 1.0f - std::exp(-6.9f / (rate * std::max(releaseTime, 0.01f)));
    const float target = gate ? 1.0f : 0.0f;
    float env[kBlock];
    for (int i = 0; i < c; ++i) {
        envelope += coef * (target - envelope);
        env[i] = envelope;
    }
    const int frames = zoneFrames(&s);
    // Stereo needs a right channel as long as the left; otherwise the left one feeds both sides.
    const bool stereo = s.numChannels == 2 && int(s.right.size()) >= frames;
    const float* l = s.left.data();
    const float* r = stereo ? s.right.data() : l;
    const bool loop = s.loopStart >= 0 && s.loopStart + 2 < s.loopEnd && s.loopEnd <= frames;
    const double rootHz = 440.0 * std::exp2((double(s.rootNote) - 69.0) / 12.0);
    for (int j = 0; j < copies; ++j) {
        // Source frames per output sample. A 44.1 kHz sample rooted at 440 Hz and played at 880 Hz
        // into 48 kHz gives 1.8375. The pitch comes from the sample's own root note, while
        // zoneRootKeys serve only to choose the zone.
        const double step = s.sampleRate * double(frequency) * double(copyRatio(args, j)) / rootHz / sampleRate;
        const float gl = args.copies != nullptr ? args.copies[j].gainL : 1.0f;
        const float gr = args.copies != nullptr ? args.copies[j].gainR : 1.0f;
        double x = samplePos[size_t(j)];
        // Stops before the last frame, because interpolation reads i0 + 1.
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

// Shared finish for all families: key noise, tone tilt, body resonance, fades, stereo width, DC
// removal and limiting. The filters carry state between chunks, so the samples have to arrive in
// order and once each.
void AcousticEngine::outputStage(float* sumL, float* sumR, float* left, float* right, int c)
{
    const float rate = float(sampleRate);
    const float mechFall = std::exp(-1.0f / (rate * mechanicsDecay));
    // Tilt in dB, combined from velocity, tone and dynamics. Lows are scaled by down and highs by
    // up around 700 Hz, so a value of 6 halves the lows and doubles the highs.
    const float e = (velocityGain - 0.7f) * 3.0f * velocityAmount + 6.5f * tone + 3.0f * (dynamics - 0.5f);
    const float up = e <= -120.0f ? 0.0f : dbToGainPow(e);
    const float down = e >= 120.0f ? 0.0f : dbToGainPow(-e);
    tiltCoef[0] = tiltCoef[1] = 1.0f - std::exp(-2.0f * kPi * 700.0f / rate);
    const float mix =
        clampSafe(recipe.bodyMix * (model == model::Brass && articulation == art::Muted ? 3.0f : 1.0f), 0.0f, 1.0f);
    // Sustained and sampled notes already release through their own envelope; fading them here too
    // would apply the release twice.
    const bool fades = family != family::Sustained && family != family::Sampled;
    const float releaseFall = std::exp(-6.9078f / (rate * std::max(releaseTime, 0.01f)));
    const float width = (image / 0.67f) * std::clamp(recipe.spread + 0.35f, 0.0f, 1.0f);
    const float dcPole = 1.0f - 75.398f / rate;
    // Fade time in seconds, which grows with the square of the upper half of the knob: 0.75 gives
    // 0.75 s and 1 gives 3 s.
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
            // The filter state is the low part, and what remains of the input is the high part.
            // With both gains at 1 they add up to the original.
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
        // Above the middle the note fades in along a smooth curve. Below it the onset is boosted
        // instead, up to double at knob 0, and the boost dies away within about 0.1 s. fadeF is
        // positive in the first case, so the division holds.
        if (attackKnob > 0.5f) {
            const float s = std::clamp(ti / fadeF, 0.0f, 1.0f);
            g *= s * s * (3.0f - 2.0f * s);
        } else if (attackKnob < 0.5f) {
            g *= 1.0f + (1.0f - 2.0f * attackKnob) * std::exp(-ti / 0.03f);
        }
        // Ramps over 15 ms, and only for notes begun part way in; noteOn sets startFade to 1 for
        // the rest.
        if (startFade < 1.0f) {
            startFade = std::min(startFade + 1.0f / (0.015f * rate), 1.0f);
            g *= startFade;
        }
        if (released && fades)
            releaseEnvelope *= releaseFall;
        g *= releaseEnvelope;
        // A width of 1 returns the original channels, 0 gives mono and more than 1 widens.
        const float mid = 0.5f * (l + r), side = width * 0.5f * (l - r);
        const float out[2] = {(mid + side) * g, (mid - side) * g};
        float y[2];
        for (int k = 0; k < 2; ++k) {
            // Removes DC by passing on the change of the input plus a slowly decaying share of the
            // previous output.
            y[k] = out[k] - dcIn[k] + dcPole * dcOut[k];
            dcIn[k] = out[k];
            dcOut[k] = std::abs(y[k]) < 1e-20f ? 0.0f : y[k];
        }
        // Must come before the clamp and the peak. A NaN would otherwise stay in the recursive
        // filters and spoil all later samples, so the state is cleared and the note is marked as
        // finished.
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

// Writes exactly n samples to both outputs, with silence for an inactive voice. Chunks end at the
// buffer end or at the control period, whichever comes first.
void AcousticEngine::render(const RenderArgs& args, float* left, float* right, int n)
{
    if (n <= 0)
        return;
    if (!active) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        return;
    }
    // The gate can only fall here; noteOn alone raises it again.
    if (!args.gate)
        gate = false;
    for (int p = 0; p < n;) {
        // During the humanised delay neither time nor controlPos moves, so attack and decay begin
        // when the sound does.
        if (startDelay >= 1) {
            const int k = std::min(startDelay, n - p);
            std::fill(left + p, left + p + k, 0.0f);
            std::fill(right + p, right + p + k, 0.0f);
            startDelay -= k;
            p += k;
            continue;
        }
        RenderArgs at = args;
        // The modulation pointer is moved along, so index 0 is the first sample of the chunk.
        if (args.fmRatio != nullptr)
            at.fmRatio = args.fmRatio + p;
        // Control periods are counted from the note, not the buffer. A period cut by the buffer
        // end continues in the next call without another control step.
        if (controlPos == 0)
            controlStep(at, std::min(kBlock - controlPos, n - p));
        const int c = std::min(kBlock - controlPos, n - p);
        // Cleared for each chunk, because the renderers add to the sums and may return without
        // writing.
        float sumL[kBlock] = {}, sumR[kBlock] = {};
        switch (family) {
        case family::Struck: renderStruck(at, sumL, sumR, c); break;
        case family::Plucked: renderPlucked(at, sumL, sumR, c); break;
        case family::Sustained: renderSustained(at, sumL, sumR, c); break;
        case family::Fm: renderFm(at, sumL, sumR, c); break;
        default: renderSampled(at, sumL, sumR, c); break;
        }
        outputStage(sumL, sumR, left + p, right + p, c);
        // The filter states are flushed once per chunk, which keeps denormals out of the tail
        // without a test per sample.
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

} // namespace vtl::osc
