#pragma once

#include "core/Rng.h"
#include "osc/AirExciter.h"
#include "osc/BlendMixer.h"
#include "osc/Engine.h"
#include "osc/SampleRegion.h"

#include <array>
#include <memory>
#include <vector>

namespace vtl {
struct SampleData;
}

namespace vtl::osc {

namespace sample {

// The description's knob slots.
enum Knob : int {
    kScan,
    kStretch,
    kFormant,
    kSpray,
    kXFade,
    kAir,
    kMorph,
    kAttack,
    kBody,
    kBreath,
    kSculpt,
    kShuffle,
    kStart,
    kEnd,
    kLoopStart,
    kLoopEnd,
    kFadeIn,
    kFadeOut,
};

// The description's mode slots.
enum Mode : int { kPlayback, kStretchMode, kFormantMode, kInterpolation, kFadeCurve, kSnap };

enum Playback : int { kOneShot, kForward, kReverse, kPingPong, kTailed };
enum StretchMode : int { kTones, kBeats, kTexture };
enum FormantMode : int { kNormal, kInverted, kCrossFormant, kSpectralTilt };

// The rate a sample counts as: its own when positive and finite, else 48 kHz;
// at most 384 kHz.
double safeRate(double rate);

} // namespace sample

// The Sample engine's description: "Sample", sections "Sample" and "Blend",
// eighteen knobs from "Scan" to "Fade Out" and six selectors; the oscillator
// applies warp 2. Built once on first use.
const EngineDesc& sampleDesc();

// A new Sample engine (engine type 1). Message thread.
std::unique_ptr<Engine> makeSampleEngine();

// Renders the blend of two samples at `rate` into a new stereo sample: both
// play once from their start at the first one's root key. knobs: six
// normalised blend values (Morph, Attack, Body, Breath, Sculpt, Shuffle), or
// null for the defaults. Allocates: not for the audio thread.
std::shared_ptr<const SampleData> renderSampleBlend(const SampleData& first, const SampleData& second,
                                                    const float* knobs, double rate);

namespace smp {

// Plain knob values and mode indices of the render arguments through a
// description: missing arrays read the defaults, a non-finite knob reads its
// default, modes are clamped to their lists.
class KnobReader {
public:
    KnobReader(const EngineDesc& desc, const RenderArgs& args) : d(desc), a(args) {}

    float plain(int k) const;
    int mode(int m) const;

private:
    const EngineDesc& d;
    const RenderArgs& a;
};

} // namespace smp

// One or two samples per oscillator, every unison copy played by a grain
// player that moves pitch, time and formants independently; the two sounds
// are blended band by band, then tilted and given "Air".
class SampleEngine final : public Engine {
public:
    static constexpr int kCopies = kMaxUnison;
    static constexpr int kChunk = 4096;
    static constexpr int kGrains = 6;

    // One sound.
    struct Layer {
        const SampleData* sample = nullptr; // null: silent
        const float* left = nullptr;
        const float* right = nullptr; // == left for mono
        int frames = 0;
        smp::Region region;
        double period = 1.0;   // frames of one cycle of the root key
        double step = 1.0;     // sample frames per output sample at the note
        double rate = 48000.0; // the sample's rate as the engine counts it
        // Zero-crossing snap cache: the requested loop and the crossings found
        // for it (-1: none).
        int snapAskStart = -1, snapAskEnd = -1, snapStart = -1, snapEnd = -1;
    };

    struct Grain {
        double pos = 0.0;  // read position in sample frames, unwrapped
        double step = 0.0; // frames per output sample, signed
        float phase = 0.0f;
        float phaseInc = 0.0f;
        bool active = false;
    };

    // A transient search over [from, to) of a layer, run block by block only
    // as far as it is asked to, with findOnset's result over the whole range.
    struct OnsetScan {
        int next = 0, end = 0;               // the next onset block's first frame; the range's end
        double e1 = 0.0, e2 = 0.0, e3 = 0.0; // energies of the three blocks before `next`
        double base = 0.0;                   // added to the frame found
        double found = -1.0;                 // base + the transient's frame; -1: none (so far)
        bool open = false;                   // blocks remain to be searched
    };

    // The playback state of one unison copy of one layer.
    struct CopyState {
        std::array<Grain, kGrains> grains{};
        double position = 0.0; // scan position in frames, unwrapped
        double hopAccum = 0.0;
        bool looping = false;
        double offset = 0.0; // region offset after leaving the loop
        bool onsetInit = false, afterOnset = false, holding = false;
        // Whether afterOnset still waits for `ahead`, the search begun at the first grain.
        bool afterOnsetFromAhead = false;
        double searchedTo = 0.0;
        OnsetScan ahead; // the next transient within a second ahead of the last one found
        Rng rng{1};
    };

    SampleEngine();
    ~SampleEngine() override;

    EngineType type() const override { return EngineType::Sample; }
    void prepare(double sampleRate, int maxBlock, int maxCopies) override;
    void reset() override;
    void noteOn(const NoteStart& start, const RenderArgs& args) override;
    void render(const RenderArgs& args, float* left, float* right, int count) override;
    bool finished() const override { return !started || done; }
    float displayPosition() const override { return display; }

    // Reads the settings and both layers from the arguments.
    void configure(const RenderArgs& args);
    void configureLayer(Layer& layer, const SampleData* s, const smp::KnobReader& knobs, double frequency);

    // The first transient in [from, to) of the layer's first channel: at is
    // the first frame of the onset block reaching a quarter of its peak.
    // Searches and frames read are added to `counts` (when not null).
    static bool findOnset(const Layer& layer, double from, double to, double& at, BlockWork* counts = nullptr);
    // findOnset in steps: begin sets the range up, advance searches the
    // blocks that start at or before frame `until` - base (all for infinity).
    static void beginOnsetScan(const Layer& layer, double from, double to, double base, OnsetScan& scan,
                               BlockWork* counts = nullptr);
    static void advanceOnsetScan(const Layer& layer, OnsetScan& scan, double until, BlockWork* counts = nullptr);
    // The candidate around `around` (within radius frames) whose 32 values at
    // stride d best match the 32 values at refAt; `around` when the reference
    // is silent.
    static double similarStart(const Layer& layer, double refAt, double around, double d, int radius);

    const Layer& layer(int i) const { return layers[size_t(i)]; }
    const CopyState& copy(int layerIndex, int k) const { return copies[size_t(layerIndex)][size_t(k)]; }
    int direction() const { return dir; }
    double scanSpeed() const { return speed; }
    double formantRatio() const { return formant; }
    bool pitchSynchronous() const { return pitchSync; }
    float tiltAmount() const { return tilt; }

private:
    // How one copy places its grains in the current chunk.
    struct Scheme {
        double hop = 1.0;      // output samples between grains
        double grainLen = 2.0; // output samples
        float taper = 0.5f;    // 0.5: Hann; else raised-cosine edges of this share
        double jitter = 0.0;   // frames
        bool lock = false;     // Beats transient lock
        double g = 1.0;        // grain step, signed
        double scanStep = 1.0;
        double stride = 2.0; // similarity comparison stride
        int radius = 0;      // similarity search radius
    };

    Scheme schemeOf(const Layer& layer, float unisonRatio) const;
    template <int Type>
    void renderCopy(const Layer& layer, CopyState& c, const Scheme& sc, const float* ratio, bool held, float gL,
                    float gR, float* outL, float* outR, int n);
    bool playedOut(const Layer& layer, const CopyState& c) const;
    void clearCopies();
    void renderChunk(const RenderArgs& args, const float* ratio, float* left, float* right, int n);

    double rate = 48000.0;
    std::array<Layer, 2> layers;
    std::array<std::array<CopyState, kCopies>, 2> copies;
    std::vector<float> work[4]; // first L, first R, second L, second R
    AirExciter airFx;
    float tiltLow[2] = {};
    float tiltCoef = 0.9f;
    BlendMixer blend;
    bool started = false;
    BlockWork* workCounts = nullptr; // from the arguments of the last call
    bool done = false;
    int64_t sinceStart = 0;
    float display = 0.0f;
    int dir = 1;
    double speed = 1.0;
    double formant = 1.0;
    bool pitchSync = true;
    bool crossFormant = false;
    int stretchMode = sample::kTones;
    int interpolation = 2;
    float tilt = 0.0f;
    float air = 0.0f;
    float formantSemitones = 0.0f;
};

} // namespace vtl::osc
