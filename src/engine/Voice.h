#pragma once

#include "core/Counts.h"
#include "engine/Glide.h"
#include "engine/VoiceContext.h"
#include "mod/Envelope.h"
#include "mod/FilterParams.h"
#include "mod/FilterUnit.h"
#include "mod/Lfo.h"
#include "mod/NoiseLayer.h"
#include "osc/OscFrame.h"
#include "osc/Oscillator.h"
#include "patch/Graph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vtl {

struct DestGroup;
struct PatchSnapshot;

// One note of the engine: pitch glides, 32 envelopes, 10 LFOs, modulation
// sources and per-voice parameter values, eight oscillators (one engine
// instance each, taken from the snapshot's engine sets by the voice's index),
// two noise layers and two filters. The engine owns 40, prepares them off the
// audio thread and never reallocates them; everything else runs on the audio
// thread and neither allocates nor locks. State is public: the note path
// writes the humanise values, cost, alt and expression, and the engine's
// effect triggers drive voice 0's envelopes and random table directly.
class Voice {
public:
    static constexpr int kOscillators = kNumOscillators;
    static constexpr int kEnvelopes = kNumEnvelopes;
    static constexpr int kLfos = kNumLfos;
    static constexpr int kNoiseLayers = kNumNoiseLayers;
    static constexpr int kFilters = kNumFilters;
    static constexpr int kSources = VoiceContext::kSources;
    static constexpr int kRandom = kNumRouteSlots; // one per route slot
    static constexpr int kVoiceSlots = 1024;       // per-voice destinations that take part
    static constexpr int kRouteSlots = kNumRouteSlots;
    static constexpr int kNoiseValues = 64;
    static constexpr int kChunk = kControlGrid;
    // Buses the voice adds into: the oscillators', graph::Sub, graph::Noise
    // and Noise2, graph::Filter1 and Filter2.
    static constexpr int kBuses = graph::Filter2 + 1;
    static_assert(graph::Noise2 == graph::Noise + 1, "noise layer n adds into graph::Noise + n");

    // A level that moves linearly over one control period.
    struct Ramp {
        float start = 0.0f;
        float target = 0.0f;
        uint8_t initialised = 0;

        // Value after `done` samples of the period (clamped to 32).
        float at(int done) const noexcept
        {
            return start + (target - start) * float(done < kChunk ? done : kChunk) / float(kChunk);
        }
        // at(counter + 1 + j) into out[j] for j < n, in passes that vectorise.
        void fill(int counter, float* out, int n) const noexcept
        {
            if (steady()) {
                std::fill_n(out, std::max(n, 0), start + 0.0f);
                return;
            }
            const float diff = target - start;
            const int moving = std::clamp(kChunk - 1 - counter, 0, std::max(n, 0)); // counter + 1 + j < 32
            for (int j = 0; j < moving; ++j)
                out[j] = start + diff * float(counter + 1 + j) / float(kChunk);
            const float end = at(kChunk);
            for (int j = moving; j < n; ++j)
                out[j] = end;
        }
        // From the current value (counter c) to v, or straight to v when new.
        void retarget(float v, int counter) noexcept;
        // retarget(v, any counter) would leave the ramp as it is: it rests
        // at v, which is not -0 (start + 0 would make it +0).
        bool holds(float v) const noexcept
        {
            return initialised && steady() && std::bit_cast<uint32_t>(v) == std::bit_cast<uint32_t>(start)
                && std::bit_cast<uint32_t>(v) != 0x80000000u;
        }
        bool open() const noexcept { return start > 0.0f || target > 0.0f; }
        // Start and target are one finite value: every value of the period
        // is start + 0 (the step adds +0).
        bool steady() const noexcept
        {
            return std::bit_cast<uint32_t>(start) == std::bit_cast<uint32_t>(target) && std::isfinite(start);
        }
    };
    // Direct level, send to filter 1, send to filter 2.
    struct Ramps {
        Ramp direct, send1, send2;

        // Retargets the three; returns whether they hold the values (a
        // retarget to the same values would change nothing).
        bool retarget(float d, float s1, float s2, int counter) noexcept
        {
            direct.retarget(d, counter);
            send1.retarget(s1, counter);
            send2.retarget(s2, counter);
            return direct.holds(d) && send1.holds(s1) && send2.holds(s2);
        }

        void uninitialise() noexcept;
    };

    struct Humanise {
        float level = 1.0f;    // gain factor
        float pan = 0.0f;      // offset
        float detune = 0.0f;   // cents
        float position = 0.0f; // wavetable-position offset
    };

    int32_t index = 0; // 0..39; also picks the instance in each engine set
    uint8_t active = 0;
    uint8_t released = 0;
    uint8_t sustained = 0;
    int32_t note = 60;
    int32_t channel = 0;
    int32_t lane = 0;
    int16_t noteId = -1;
    float velocity = 0.8f;
    uint8_t oscMask = 255;
    uint64_t age = 0;
    float mpeBend = 0.0f; // -1..1
    float pressure = 0.0f;
    float slide = 0.0f;
    float alt = 0.0f;
    float fadeGain = 1.0f;
    float fadeRate = 0.0f; // per sample; 0: not fading
    // Set while the voice ends on the patch played before a patch change
    // (a panic faded it as the change came): render(), control(),
    // restoreOverrides() and release() then use this context, not the one
    // they are handed. start() and kill() clear it.
    const VoiceContext* endsOn = nullptr;
    uint32_t seed = 1;
    Humanise humanise;
    int32_t cost = 1;
    Glide pitchGlide;
    std::array<Glide, kOscillators> oscGlides;
    std::array<float, kSources> sources{};
    uint8_t sourcesStale = 0; // the last control step had no route and left sources as they were
    std::array<float, kRandom> randomTable{};
    std::array<float, kVoiceSlots> voiceValues{};
    std::array<float, kRouteSlots> routeValues{};
    double sampleRate = 48000.0;

    // An engine of an earlier snapshot that still sounds in this voice, with
    // the content it played from there. The engine keeps that snapshot alive
    // while any voice holds one (SynthEngine::snapshotsInUseFrom).
    struct Held {
        osc::Engine* engine = nullptr;
        const osc::EngineContent* content = nullptr;
        int32_t type = 0;      // its EngineType
        uint64_t sequence = 0; // of the snapshot it came from
    };
    // How long a restarted engine fades in while the one it replaces fades out.
    static constexpr float kRestartFadeMs = 4.0f;

    std::array<osc::Oscillator, kOscillators> oscillators;
    std::array<osc::FrameParams, kOscillators> frames;
    std::array<uint64_t, kOscillators> engineSetIds{}; // serial of the set holding this voice's note
    std::array<uint8_t, kOscillators> started{};
    uint8_t switched = 0;       // bit k: engine set k came with a patch change while the note sounded
    uint8_t restartWaiting = 0; // a start of a switched set was refused since restartSince
    uint32_t restartSince = 0;  // the restart budget's block of the first refusal
    // While oscillator k waits for its restart: the engine the note sounded
    // on, played by oscillators[k] until the new one starts. Both kinds of
    // hold end when k goes off or the voice ends.
    std::array<Held, kOscillators> waitingOn{};
    // After a restart: the replaced engine, fading out in its own host while
    // the new one fades in; a further restart of k waits until it is gone.
    std::array<Held, kOscillators> leaving{};
    std::array<osc::Oscillator, kOscillators> leavingHosts;
    std::array<int32_t, kOscillators> restartFade{}; // samples of k's fade done; restartFadeLength: none running
    int32_t restartFadeLength = 192;                 // kRestartFadeMs at the prepared rate

    std::array<mod::Envelope, kEnvelopes> envelopes; // 0: amplitude
    std::array<mod::EnvParams, kEnvelopes> envParams;
    std::array<mod::Lfo, kLfos> lfos;
    std::array<mod::LfoParams, kLfos> lfoParams;
    static_assert(kLfos == 10, "lfoValues lists one 0.5 per LFO");
    std::array<float, kLfos> lfoValues{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

    std::array<noise::NoiseLayer, kNoiseLayers> noise;
    std::array<std::array<float, kNoiseValues>, kNoiseLayers> noiseValues{};
    std::array<uint8_t, kNoiseLayers> noiseOn{};
    std::array<uint8_t, kNoiseLayers> noisePresent{};

    std::array<filter::FilterUnit, kFilters> filters;
    std::array<filter::Params, kFilters> filterParams;
    // What the last control step read for each filter's parameters, made
    // into filterParams on the first run after it: the parameters' values
    // and an index into them (-1 where the registry has none).
    struct FilterInputs {
        static constexpr int kFields = int(sizeof(filter::ParamIndex) / sizeof(int32_t));
        static_assert(sizeof(filter::ParamIndex) == kFields * sizeof(int32_t), "ParamIndex holds int32_t only");
        filter::ParamIndex index;
        std::array<float, kFields> values{};
        float pitch = 0.0f;
        float env = 0.0f;
        float velocity = 0.0f;
        int32_t quality = 1;
    };
    std::array<FilterInputs, kFilters> filterInputs{};
    std::array<uint8_t, kFilters> filterParamsDue{};
    std::array<uint8_t, kFilters> subSend{};
    std::array<float, kFilters> filterMeter{};
    std::array<float, kFilters> filterPeak{};

    // What the control step derived from the values alone, kept while they
    // stay: the context's values serial, values and snapshot, the voice's own
    // override values and its humanise values. A bit that is set marks a
    // setting as made for them; start(), kill() and a change clear them all.
    struct Derived {
        uint64_t serial = 0; // ctx.valuesSerial they were made for; 0: none
        const float* values = nullptr;
        const PatchSnapshot* snapshot = nullptr;
        Humanise humanise;
        uint32_t envelopes = 0; // bit e: envParams[e]
        uint32_t envHeld = 0;   // bit e: envelopes[e] held with envParams[e] while in the sustain stage
        uint8_t frames = 0;     // bit k: frames[k] (less its per-step fields) and frameTerms[k]
        uint8_t noise = 0;      // bit n: layer n's noiseOn, noisePresent, noiseValues and noiseSends
        uint8_t filters = 0;    // bit f: filterInputs[f].values and .index, subSend[f]
        uint8_t audible = 0;    // bit k: audible[k] of an oscillator that is on
        int16_t oscSet = -1;    // the oscillators on with those they read as blend sources; -1: not made
        uint8_t oscHeld = 0;    // bit k: oscRamps[k] hold the levels of frames[k]
        uint8_t noiseHeld = 0;  // bit n: noiseRamps[n] hold the levels of noiseSends[n]
    };
    Derived derived;
    // The values an oscillator's per-step frame fields read.
    struct FrameTerms {
        int32_t octave = 0;
        int32_t semitones = 0;
        float cent = 0.0f;
        float coarse = 0.0f;
        uint8_t porta = 0;
        uint8_t velocityLevel = 0; // the kind scales its level by velocity
    };
    std::array<FrameTerms, kOscillators> frameTerms{};
    std::array<std::array<float, 2>, kNoiseLayers> noiseSends{}; // to filter 1, filter 2

    std::array<Ramps, kOscillators> oscRamps;
    std::array<Ramps, kNoiseLayers> noiseRamps;
    int32_t rampCounter = 0;   // samples rendered since the last control step, 0..32
    uint32_t writtenBuses = 0; // bit b: the last render() added into bus b
    static_assert(kBuses <= 32, "writtenBuses holds one bit per bus");

    std::array<uint8_t, kOscillators> enabled{}; // rendered this step
    std::array<uint8_t, kOscillators> audible{}; // mixed into the buses
    // Bit k: oscillator k is off and at rest (not enabled, not audible, ramps
    // uninitialised, oscMono[k] cleared); only the control step's on path
    // changes that.
    uint8_t oscResting = 0;
    std::array<float, kOscillators> oscVelocity{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float noiseVelocity = 1.0f;

    // Render scratch, one control period each.
    float amp[kChunk] = {};
    float oscLeft[kChunk] = {};
    float oscRight[kChunk] = {};
    float oscSub[kChunk] = {};
    float oscMono[kOscillators][kChunk] = {}; // kept for later oscillators' blend slots
    uint8_t oscMonoZero = 0;                  // bit k: oscMono[k] was cleared and not written since
    float noiseLeft[kNoiseLayers][kChunk] = {};
    float noiseRight[kNoiseLayers][kChunk] = {};
    float noiseMono[kNoiseLayers][kChunk] = {};
    uint8_t noiseMonoZero = 0;               // bit n: noiseMono[n] was cleared and not written since
    float filterLeft[kFilters][kChunk] = {}; // input, filtered in place
    float filterRight[kFilters][kChunk] = {};
    uint8_t filterZero = 0;               // bit f: filterLeft[f] and filterRight[f] were cleared and not written since
    float lfoBuffers[kLfos][kChunk] = {}; // bipolar LFO values for blend slots

    // Message thread (allocates in the filters): prepares every member for
    // the rate, LFO i with base seed i + 1, the noise generators like
    // `colours` (prepared at the same rate), then kill().
    void prepare(double rate, const noise::ColourGen& colours);
    // Silences the voice at once.
    void kill() noexcept;
    // Starts a note. glideFrom: pitch to glide from, NaN for none; glideTime
    // in seconds. A legato start keeps envelopes, LFOs and noise running and
    // only retargets the glides and note data.
    void start(const VoiceContext& ctx, int32_t note, float velocity, int32_t channel, int32_t lane, int16_t noteId,
               uint8_t oscMask, uint64_t age, uint32_t seed, float glideFrom, float glideTime, float glideCurve,
               bool legato) noexcept;
    // Releases envelopes, LFOs and the engine notes; once per note.
    void release(const VoiceContext& ctx) noexcept;
    // Fades an active voice out over `ms` (at least 1 ms); a running fade
    // keeps the faster rate.
    void beginFade(double rate, float ms) noexcept;
    // Forgets engine notes whose set the new snapshot replaced or dropped;
    // a replaced engine the note sounds on (found in `previous`, the snapshot
    // adopted before, which must still live) keeps sounding until the new
    // one starts. An oscillator that is off sounds nothing, so holds nothing.
    void snapshotChanged(const PatchSnapshot* previous, const PatchSnapshot* snapshot) noexcept;
    // Starts the note on oscillator k's instance unless it already has it;
    // a set that came with a patch change while the note sounded waits for
    // the block's restart budget and for the end of k's last restart fade
    // (started[k] stays 0), then fades in over the engine it replaces. The
    // snapshot must hold engine set k.
    void playEngine(const VoiceContext& ctx, int k) noexcept;
    // Whether an engine of an earlier snapshot still sounds here.
    bool holdsEarlierEngines() const noexcept;
    // The sequence of the oldest snapshot whose engine still sounds here; 0: none.
    uint64_t oldestHeld() const noexcept;
    void noteOnEnvelopes(bool legato) noexcept;
    void noteOffEnvelopes() noexcept;
    // Playback position 0..1 of oscillator k's engine instance, 0 without one.
    float displayPosition(const PatchSnapshot* snapshot, int k) const noexcept;

    // Control step (every 32 samples).
    void updateSources(const VoiceContext& ctx) noexcept;
    float routeSource(uint16_t code, int routeIndex) const noexcept;
    float destOffset(const VoiceContext& ctx, const DestGroup& group, bool record) noexcept;
    void applyOverrides(const VoiceContext& ctx) const noexcept;
    void restoreOverrides(const VoiceContext& ctx) const noexcept;
    // advance false computes the state without moving anything forward.
    void control(const VoiceContext& ctx, bool advance) noexcept;
    void computeFrame(const VoiceContext& ctx, int k) noexcept;

    // Adds min(count, 32) samples into the buses' buffers from `offset` on
    // (left[b], right[b]: bus b's 32-sample buffers, 13 buses). Returns
    // whether the voice still sounds.
    bool render(const VoiceContext& ctx, float* const* left, float* const* right, int offset, int count) noexcept;

private:
    void uninitialiseRamps() noexcept;
    // Drops the engines kept from earlier snapshots and any restart fade.
    void dropRestarts() noexcept;
    // The same for oscillator k alone.
    void dropRestart(int k) noexcept;
    // Fades oscillator k's new output (oscLeft, oscRight, oscSub, oscMono[k])
    // in and adds the leaving engine's, fading out.
    void crossfadeRestart(const VoiceContext& ctx, int k, const osc::BlendInputs& blend, int n) noexcept;
    osc::Engine* engineFor(const PatchSnapshot* snapshot, int k) const noexcept;
    float value(const VoiceContext& ctx, int32_t index, float fallback) const noexcept
    {
        return index >= 0 && ctx.values != nullptr ? ctx.values[index] : fallback;
    }
    // Keeps `derived` when its inputs did not move (overridesMoved: a
    // per-voice value changed this step), clears it otherwise.
    void checkDerived(const VoiceContext& ctx, bool overridesMoved) noexcept;
    void frameFromValues(const VoiceContext& ctx, int k) noexcept;
    void controlOscillators(const VoiceContext& ctx) noexcept;
    void controlNoise(const VoiceContext& ctx) noexcept;
    void controlFilters(const VoiceContext& ctx) noexcept;
    void renderNoise(const VoiceContext& ctx, int layer, float* const* left, float* const* right, int offset, int n,
                     bool hasInput[kFilters]) noexcept;
    void renderOscillator(const VoiceContext& ctx, int k, float* const* left, float* const* right, int offset, int n,
                          bool hasInput[kFilters]) noexcept;
    // Filters the input in place, clears non-finite samples, sets the peak.
    void runFilter(int f, int n) noexcept;
    void filterToBus(int f, float* left, float* right, int n) noexcept;
    void decayFilter(int f) noexcept;
};

} // namespace vtl
