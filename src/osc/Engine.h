#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vtl {

struct BlockWork;
struct BuildBudget;
struct HostTime;
struct WavetableData;
struct SampleData;
struct ResynthData;
struct OrganicsData;

namespace osc {

// The sound-engine kinds. Any value outside 1..7 acts as Wavetable
// (name, description and factory).
enum class EngineType : int32_t {
    Wavetable = 0,
    Sample = 1,
    Granular = 2,
    Fm = 3,
    Resynth = 4,
    Harmonic = 5,
    Modal = 6,
    Acoustic = 7,
};

constexpr int kNumEngineTypes = 8;
constexpr int kNumEngineKnobs = 18;
constexpr int kNumEngineModes = 6;
constexpr int kMaxUnison = 16;

// One unison copy as laid out by the oscillator.
struct UnisonCopy {
    float ratio = 1.0f; // frequency multiplier (detune and stack transposition)
    float gainL = 1.0f; // level weight, normalisation and pan law included
    float gainR = 1.0f;
    float phase = 0.0f; // start phase in cycles, 0..1
};

// What one oscillator plays. Copies share the content objects; the two curves
// (65 values each) are borrowed and outlive the record.
struct EngineContent {
    std::shared_ptr<const WavetableData> wavetable; // null or empty: the built-in sine
    std::shared_ptr<const SampleData> sample;
    std::shared_ptr<const SampleData> blendSample;
    std::shared_ptr<const ResynthData> resynth;
    std::shared_ptr<const OrganicsData> organics;
    const float* warpCurve = nullptr;
    const float* warp2Curve = nullptr;
};

// Handed to an engine at note start.
struct NoteStart {
    float note = 60.0f;     // pitch in semitones, all offsets included
    float velocity = 0.0f;  // 0..1
    float phase = 0.0f;     // start phase in cycles
    float phaseRand = 0.0f; // start-phase randomness 0..1
    uint32_t seed = 0;      // per-note seed of this oscillator
    int32_t copyCount = 1;  // unison copies laid out, 1..16
    bool legato = false;    // continue the sounding note's state
};

// Handed to an engine at note start and for every rendered chunk. Pointers
// are borrowed for the call; a null per-sample input means no modulation.
struct RenderArgs {
    double sampleRate = 48000.0;
    float frequency = 440.0f;       // tuning * 2^((pitch - 69) / 12)
    const float* knobs = nullptr;   // 18 normalised knob values, may be null
    const int32_t* modes = nullptr; // 6 mode values, may be null
    int32_t warp2Mode = 0;
    float warp2 = 0.0f;   // 0..1
    float lowCut = 0.0f;  // lowest harmonic kept, 0: none
    float highCut = 0.0f; // highest harmonic kept, 0: none
    const UnisonCopy* copies = nullptr;
    int32_t copyCount = 0;
    const float* fmRatio = nullptr;    // per-sample frequency multiplier (null: 1)
    const float* pmOffset = nullptr;   // per-sample phase offset in cycles (null: 0)
    const float* warpOffset = nullptr; // per-sample warp amount offset (null: 0)
    float velocity = 0.0f;
    float expression = 0.0f; // the voice's pressure, 0..1
    bool gate = false;       // key held
    const HostTime* hostTime = nullptr;
    const EngineContent* content = nullptr;
    int32_t quality = 1;           // 0..2; below 1 no oversampling
    BlockWork* work = nullptr;     // the synth engine's work counts (null: not counted)
    BuildBudget* builds = nullptr; // rebuilds left in this block (null: no limit)
};

// One engine knob. Parameters store the normalised position; the description
// gives its plain meaning.
struct KnobDesc {
    std::string name; // empty: free slot
    std::string tip;
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;
    float skew = 1.0f;
    std::string unit; // also selects the display format
    bool bipolar = false;

    float toPlain(float n) const;
    float toNorm(float v) const;
    // Display text of a plain value, at most 47 characters.
    std::string format(float v) const;
};

// One mode selector, offered in the context menu of knob `knob`.
struct ModeDesc {
    std::string name; // empty: free slot
    std::vector<std::string> items;
    int32_t def = 0;
    int32_t knob = -1;
};

// The content a kind reads from the patch's content set.
enum class SourceContent : uint8_t {
    Wavetable, // a user or factory wavetable
    Sample,    // a user or factory sample, and a user blend sample
    Resynth,   // a sample and its resynthesis analysis
    Strike,    // a user sample, or a factory strike sample when one is named
    Organics,  // a factory instrument
};

// What a voice does for a kind beyond running its engine.
struct VoiceHooks {
    int32_t humaniseKnob = -1; // the knob the humanise position nudges; -1 none
    bool velocityLevel = true; // velocity scales the level; false: the engine plays velocity itself
    int32_t attackKnob = -1;   // the knob a long envelope 1 attack lifts; -1 none
    int32_t releaseKnob = -1;  // the knob a long envelope 1 release lifts; -1 none
};

// The static description of one engine kind.
struct EngineDesc {
    EngineType type = EngineType::Wavetable;
    std::string name;
    std::vector<std::string> sections;
    std::array<KnobDesc, kNumEngineKnobs> knobs;
    std::array<ModeDesc, kNumEngineModes> modes;
    // The engine applies the oscillator's warp 2 itself; the oscillator then
    // skips its own shaper.
    bool warp2Inside = false;

    // What readers outside the engine ask of it. Every kind sets each of
    // these in its own file (EngineDescTest fails on one left empty).
    std::optional<SourceContent> content;
    std::optional<float> cpuWeight; // the dice's cost of one voice; the Wavetable is 1
    std::optional<VoiceHooks> voice;
};

// The interface of every sound engine: one instance per voice and oscillator.
// prepare runs off the audio thread; the rest runs on the audio thread and
// never allocates or locks.
class Engine {
public:
    virtual ~Engine() = default;

    virtual EngineType type() const = 0;
    // maxBlock: the largest count render gets; maxCopies: the largest unison count.
    virtual void prepare(double sampleRate, int maxBlock, int maxCopies) = 0;
    // Silence; keeps the rate.
    virtual void reset() = 0;
    virtual void noteOn(const NoteStart& start, const RenderArgs& args) = 0;
    virtual void noteOff() {}
    // Writes (does not add) count samples of stereo output.
    virtual void render(const RenderArgs& args, float* left, float* right, int count) = 0;
    // True once the note has died away.
    virtual bool finished() const { return false; }
    // 0..1, for display.
    virtual float displayPosition() const = 0;
};

// One engine kind: the registry holds one row per EngineType, in type order
// (EngineRegistry.cpp). Adding a kind is its file pair plus its row.
struct EngineRow {
    EngineType type;
    const char* name;                  // engineName
    const EngineDesc& (*desc)();       // process-wide, built on first use
    std::unique_ptr<Engine> (*make)(); // message thread; never null
};

// The registry's rows, kNumEngineTypes of them, row i of type i.
std::span<const EngineRow> engineRows();

// The lookups read the row of t; any value outside 1..7 reads row 0
// (Wavetable). A kind without an engine of its own yet has the Wavetable
// description and factory in its row.
const char* engineName(EngineType t);
// The process-wide description of kind t.
const EngineDesc& engineDesc(EngineType t);
// A new engine of kind t (message thread); never null.
std::unique_ptr<Engine> makeEngine(EngineType t);

} // namespace osc
} // namespace vtl
