#pragma once

#include "core/Counts.h"
#include "core/EventList.h"
#include "core/HostTime.h"
#include "core/NoteEvent.h"
#include "flow/ArpData.h"

#include <array>
#include <cstdint>

namespace vtl::flow {

// The arpeggiator: turns held keys into a stream of stepped notes, chunk by
// chunk on the audio thread. Fixed-size state; nothing locks or allocates.
class Arp {
public:
    static constexpr int kParams = 39;
    static constexpr int kMaxHeld = kMaxHeldNotes;
    static constexpr int kMaxSounding = 64;
    static constexpr int kMaxPending = 128;
    static constexpr int kRecentInfo = 64;
    static constexpr int kIds = 4096;
    static constexpr uint64_t kRngStart = 0xED27E4AEFAA79923ull;

    // Positions of the parameters in the instance's block.
    enum Param : int {
        On,
        Mix,
        PitchRange,
        PitchCurve,
        PitchQuant,
        PitchSlide,
        GateLength,
        GateCurve,
        GateRandom,
        GateSlide,
        VelRange,
        VelCurve,
        VelRandom,
        VelFloor,
        OctRange,
        OctBias,
        OctRandom,
        OctSpread,
        RollCount,
        RollDecay,
        RollCurve,
        RollAmount,
        ChanceAmount,
        ChanceBias,
        ChanceSeed,
        ChanceDrift,
        WaveDepth,
        WaveCurve,
        WaveSlide,
        WaveRandom,
        Rate,
        Direction,
        Octaves,
        Latch,
        Sorted,
        Swing,
        Roll,
        Timbre,
        Glide
    };

    struct Held {
        uint8_t note = 0;
        uint8_t channel = 0;
        float velocity = 0.0f;
        uint32_t order = 0;
    };

    struct Sounding {
        uint8_t note = 0;
        uint8_t channel = 0;
        int16_t id = -1;
        int64_t offTime = 0;
    };

    // What a voice needs to know about one of this Arp's notes.
    struct NoteInfo {
        int16_t id = -1;
        bool glide = false;
        float glideMs = 0.0f;
        float wave = 0.0f; // -1..1
    };

    struct Pending {
        int64_t time = 0;
        int64_t offTime = 0;
        NoteEvent event{};
        NoteInfo info{};
    };

    Arp() noexcept;

    void prepare(double sampleRate) noexcept;
    // Clears the play state; the generator, ids and press order carry on.
    void reset() noexcept;
    // reset(), and the generator, ids and press order start over: what
    // follows plays as from a new instance (the id base stays).
    void restart() noexcept;

    // Runs one chunk: `values` holds the instance's 39 parameter values,
    // `in` the chunk's note-ons and note-offs in offset order.
    void process(const float* values, const ArpData& data, const EventList& in, EventList& out, int frames,
                 const HostTime& time) noexcept;

    // The info of a recent note-on; id -1 when the id is not among them.
    NoteInfo noteInfo(int16_t id) const noexcept;

    int16_t newId() noexcept;
    void schedule(int64_t time, int64_t offTime, const NoteEvent& event, const NoteInfo& info) noexcept;
    // Ends every sounding note at `offset` and drops what is pending.
    void allOff(EventList& out, int offset) noexcept;
    void emitDue(EventList& out, int f) noexcept;
    void startClock(int64_t now, double position, bool synced) noexcept;
    // Plays one step.
    void fireStep(const float* values, const ArpData& data, int64_t now, int64_t stepLen) noexcept;

    void setIdBase(uint16_t base) noexcept { idBase_ = base; }
    uint16_t idBase() const noexcept { return idBase_; }

    int currentStep() const noexcept { return currentStep_; }
    int currentSlot() const noexcept { return currentSlot_; }
    bool running() const noexcept { return running_; }
    int heldCount() const noexcept { return heldCount_; }
    int soundingCount() const noexcept { return soundingCount_; }
    int pendingCount() const noexcept { return pendingCount_; }
    uint64_t rngState() const noexcept { return rngState_; }
    float waveValue() const noexcept { return waveValue_; }
    double samplesPerStep() const noexcept { return samplesPerStep_; }
    const std::array<float, 64>& chanceTable() const noexcept { return chanceTable_; }
    int loopCount() const noexcept { return loopCount_; }

    // Seed of the drift generator for one pattern cycle: the signed 32-bit
    // value, wrapping instead of overflowing.
    static int32_t driftSeed(int loopCount, int tableSeed) noexcept;

private:
    // Where a step falls: the slot, its pattern and the step within it.
    struct StepPlace {
        int slot = 0;
        const ArpPattern* pattern = nullptr;
        int stepIndex = 0;
    };

    // The note a step plays and how.
    struct StepNote {
        int note = 0;
        uint8_t channel = 0;
        float velocity = 0.0f;
        float gate = 0.0f; // fraction of the step
        bool held = false; // slide or tie: the note lasts past the step
        int count = 1;     // sub-notes
        bool glide = false;
        float glideMs = 0.0f;
    };

    // The steps of fireStep(), in order.
    StepPlace nextStepPlace(const float* live, const ArpData& data) noexcept;
    void driftChanceTable(const float* live) noexcept;
    static const float* stepKnobs(const float* live, const ArpData& data, int slot,
                                  std::array<float, kParams>& stored) noexcept;
    void refreshChanceTable(const float* v) noexcept;
    float stepWave(const float* v, const ArpStep& step) noexcept;
    std::array<Held, kMaxHeld> heldInOrder(const float* v) const noexcept;
    void walk(const float* v) noexcept;
    int pitchTarget(const float* v, const ArpStep& step, int base) noexcept;
    int nearestHeldPitch(int target) const noexcept;
    int octaveShift(const float* v, const ArpStep& step, int stepIndex) noexcept;
    float stepVelocity(const float* v, const ArpStep& step, float heldVelocity, float mix) noexcept;
    float stepGate(const float* v, const ArpStep& step) noexcept;
    int rollCount(const float* v, const ArpStep& step) noexcept;
    void scheduleSubNotes(const float* v, const StepNote& s, int64_t stepStart, int64_t stepLen) noexcept;

    void handleEvent(const NoteEvent& e, int f, EventList& out, bool on, bool suppressDry, float dryScale,
                     double position, bool playing) noexcept;
    float draw() noexcept;
    uint64_t drawRaw() noexcept;

    double sampleRate_ = 48000.0;

    std::array<Held, kMaxHeld> held_{};
    int heldCount_ = 0;
    int keysDown_ = 0;
    uint32_t orderCounter_ = 0;
    bool latched_ = false;

    std::array<Sounding, kMaxSounding> sounding_{};
    int soundingCount_ = 0;
    std::array<Pending, kMaxPending> pending_{};
    int pendingCount_ = 0;
    std::array<NoteInfo, kRecentInfo> recentInfo_{};
    int recentIndex_ = 0;
    std::array<std::array<bool, 128>, 16> passedNotes_{};

    int64_t sampleClock_ = 0;
    bool running_ = false;
    bool lastPlaying_ = false;
    bool synced_ = false;
    int64_t lastStep_ = 0;
    double nextTime_ = 0.0;
    double quartersPerStep_ = 0.25;
    double samplesPerStep_ = 6000.0;
    bool wasOn_ = false;

    int64_t stepCounter_ = 0;
    int chainPos_ = 0;
    int arpPos_ = 0;
    int arpDir_ = 1;
    std::array<float, 64> chanceTable_{};
    int tableSeed_ = -1;
    int loopCount_ = 0;
    uint64_t rngState_ = kRngStart;
    uint16_t idBase_ = 16384;
    int idCounter_ = 0;
    float waveValue_ = 0.0f;
    int currentStep_ = -1;
    int currentSlot_ = 0;
    int lastNote_ = -1;
    bool slideNext_ = false;
};

} // namespace vtl::flow
