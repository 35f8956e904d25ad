#pragma once

#include "core/Rng.h"
#include "osc/Biquad.h"
#include "osc/Engine.h"
#include "osc/ModeBank.h"
#include "osc/OrganicsRecipe.h"
#include "osc/SourceTable.h"
#include "osc/Waveguide.h"

#include <array>
#include <memory>
#include <vector>

namespace vtl::osc {

namespace acoustic {

// The engine's knob slots; slots 5, 11, 16 and 17 are free.
namespace knob {
enum : int {
    Dynamics = 0,
    Tone = 1,
    Body = 2,
    Vibrato = 3,
    Human = 4,
    Attack = 6,
    Release = 7,
    Sustain = 8,
    Velocity = 9,
    Image = 10,
    Rate = 12,
    Delay = 13,
    Start = 14,
    Noises = 15
};
} // namespace knob

// Instrument models, by their number in the instrument record.
namespace model {
enum : int {
    HammeredString = 0,
    TineKeys = 1,
    ReedKeys = 2,
    FmKeys = 3,
    PluckedString = 4,
    DrawbarOrgan = 5,
    PipeOrgan = 6,
    FreeReed = 7,
    BowedString = 8,
    ReedWind = 9,
    Flute = 10,
    Brass = 11,
    Voice = 12,
    Mallet = 13,
    MultiSample = 14
};
} // namespace model

// How a model is excited.
namespace family {
enum : int { Struck = 0, Plucked = 1, Sustained = 2, Fm = 3, Sampled = 4 };
} // namespace family

// Articulations, in the order of their names.
namespace art {
enum : int {
    Sustain = 0,
    Short = 1,
    Soft = 2,
    Muted = 3,
    Pizzicato = 4,
    Tremolo = 5,
    Harmonics = 6,
    Flutter = 7,
    Growl = 8,
    Roll = 9,
    Swell = 10,
    Percussive = 11,
    Ooh = 12,
    Hum = 13
};
} // namespace art

constexpr int kMaxModes = 100;
constexpr int kMaxReeds = 6;
constexpr int kSpectrumSize = 1023;

// One unison copy's sound state.
struct CopyState {
    ModeBank bank; // struck modes, or the ten breath resonances
    Waveguide stringA;
    Waveguide stringB;
    float pluckRemaining = 0.0f;
    float pluckLength = 1.0f;
    float pluckAmp = 0.0f;
    float pulseWidth = 1.0f;
    float reflectDelay = 1.0f;
    float noiseCoef = 0.0f;
    float noiseState = 0.0f;
    float pulseCoef = 0.0f;
    float pulseState = 0.0f;
    std::array<float, kMaxReeds> phases{}; // entry 0 is also the FM carrier
    float fmPhase1 = 0.0f;
    float fmPhase2 = 0.0f;
    float percPhase = 0.0f;
    float lpStateL1 = 0.0f, lpStateR1 = 0.0f, lpStateL2 = 0.0f, lpStateR2 = 0.0f;
    float buzzLevel = 0.0f;
    Rng rng{1};
};

// One reed or pipe of a sustained note.
struct Reed {
    float ratio = 1.0f;
    float gainL = 1.0f;
    float gainR = 1.0f;
    float gain = 1.0f;
    float delay = 0.0f; // samples after the note start
    float driftPhase = 0.0f;
};

} // namespace acoustic

// The Acoustic engine (type 7): plays a modelled instrument or a multi-sample
// instrument from the oscillator's content. Its fields are open for reading
// by tests; only the engine writes them.
class AcousticEngine final : public Engine {
public:
    EngineType type() const override { return EngineType::Acoustic; }
    void prepare(double rate, int maxBlock, int maxCopies) override;
    void reset() override;
    void noteOn(const NoteStart& start, const RenderArgs& args) override;
    void noteOff() override { gate = false; }
    void render(const RenderArgs& args, float* left, float* right, int n) override;
    bool finished() const override { return finishedFlag; }
    float displayPosition() const override;

    // Decodes the knobs (a non-finite knob reads as its default) and the
    // quantities that follow from them and the recipe.
    void controlKnobs(const RenderArgs& args);
    // The sounding frequency in Hz.
    float pitchNow(const RenderArgs& args) const;
    // Designs the six body band-passes; without force only when the Body
    // scale moved.
    void updateBody(bool force);
    // Retunes every copy's strings at pitchMultiplier times the string pitch.
    void tunePluck(const RenderArgs& args, float pitchMultiplier);
    // Rebuilds the harmonic spectrum and the waveform for a sustained model.
    void buildSpectrum(float frequency);
    // The struck modes for frequency: ratios, decays and amplitudes; gives
    // their number (at most 100).
    int buildModes(float frequency, float* ratios, float* decays, float* amps) const;
    // Pitch-scaled decay time of the struck, plucked and FM models.
    float decayAt(float frequency) const;

    double sampleRate = 48000.0;
    double time = 0.0;
    double fmTime = 0.0;
    int maxCopies = 1;
    int copies = 1;
    int controlPos = 0;
    int silentSteps = 0;
    int model = 0;
    int articulation = 0;
    int voices = 1;
    int modeCount = 0;
    int startDelay = 0;
    int zone = -1;
    int family = 0;
    organics::Recipe recipe;
    const OrganicsData* instrument = nullptr;
    uint64_t instrumentId = 0;
    bool gate = false;
    bool released = false;
    bool active = false;
    bool finishedFlag = true;
    float note = 60.0f;
    float velocity = 0.8f;
    float frequency = 261.63f;
    float stringFrequency = 261.63f;
    float pitchMod = 1.0f;
    float dynamics = 0.5f, tone = 0.0f, body = 0.0f, vibratoCents = 0.0f, attackKnob = 0.5f, releaseKnob = 0.5f,
          sustainKnob = 0.0f, velocityAmount = 1.0f, image = 0.67f, vibratoRate = 5.5f, vibratoDelay = 0.35f,
          startTime = 0.0f;
    float outputGain = 1.0f;
    float hardness = 0.6f;
    float velocityGain = 1.0f;
    float sourceCutoff = 1000.0f;
    std::array<float, acoustic::kMaxReeds> drift{};
    float sustainFactor = 1.0f;
    float releaseTime = 0.3f;
    float humanCents = 0.0f, humanGain = 1.0f, humanBrightness = 0.0f;
    float vibratoPhase = 0.0f;
    float envelope = 0.0f;
    float releaseEnvelope = 1.0f;
    float startFade = 1.0f;
    float repeatTimer = 0.0f;
    float percussion = 1.0f;
    float tableRatio = 1.0f;
    float mechanicsLevel = 0.0f;
    float mechanicsDecay = 0.02f;
    float lastBodyScale = -1.0f;
    float peak = 0.0f;
    float dcOut[2] = {}, dcIn[2] = {};
    std::array<float, acoustic::kMaxModes> modeDecays{};
    std::array<double, kMaxUnison> samplePos{};
    std::array<acoustic::Reed, acoustic::kMaxReeds> reeds{};
    std::array<acoustic::CopyState, kMaxUnison> copyState;
    SourceTable table;
    std::vector<float> spectrum;
    Biquad bodyL[3], bodyR[3];
    Biquad mechanicsFilter;
    float tiltCoef[2] = {}, tiltState[2] = {};
    Rng rng{1};

private:
    void setupStruck(const RenderArgs& args);
    void setupPlucked(const RenderArgs& args);
    void setupSustained(const RenderArgs& args);
    void chooseZone();
    void controlStep(const RenderArgs& args, int remaining);
    void renderStruck(const RenderArgs& args, float* sumL, float* sumR, int c);
    void renderPlucked(const RenderArgs& args, float* sumL, float* sumR, int c);
    void renderSustained(const RenderArgs& args, float* sumL, float* sumR, int c);
    void renderFm(const RenderArgs& args, float* sumL, float* sumR, int c);
    void renderSampled(const RenderArgs& args, float* sumL, float* sumR, int c);
    void outputStage(float* sumL, float* sumR, float* left, float* right, int c);
    void clearSound();
    void panGains(const RenderArgs& args, int copy, float& gl, float& gr) const;
};

// The Acoustic engine's description: "Acoustic", sections "Player" and
// "Mechanics", 14 knobs and the Articulation selector. Built once on first use.
const EngineDesc& acousticDesc();

// A new Acoustic engine. Message thread.
std::unique_ptr<Engine> makeAcousticEngine();

} // namespace vtl::osc
