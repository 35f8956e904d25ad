#pragma once

#include "core/Counts.h"
#include "core/EventList.h"
#include "core/HostTime.h"
#include "core/NoteEvent.h"
#include "core/Rng.h"
#include "flow/RobinData.h"

#include <array>
#include <cstdint>

namespace vtl::flow {

// The round-robin distributor of the note path: hands each note-on to one
// station (oscillator A..H) of a rotation, or to the whole rotation, writes
// the station mask into the event's tag and a humanise record per note
// number, and may start notes late, delaying their note-offs to match.
// Audio thread only; fixed-size state, no lock, no allocation.
class Robin {
public:
    static constexpr int kParams = 36;
    static constexpr int kStations = kNumRobinStations;
    static constexpr int kChannels = 16;
    static constexpr int kNotes = 128;
    static constexpr int kMaxPending = 256;
    static constexpr uint64_t kRngStart = 0xC33D8239391D6FA8ull;

    // Positions of the parameters in the block.
    enum Param : int {
        On = 0,
        Mix = 1,
        StationA = 2, // .. StationH = 9
        AFirst = 10,
        Retrig = 11,
        Vary = 12,
        Drift = 13,
        Wobble = 14,
        Level = 15,
        Pan = 16,
        After = 17,
        Mode = 18,
        Legato = 19,
        Steal = 20,
        SameKey = 21,
        Glide = 22,
        Overlap = 23,
        Fade = 24,
        Order1 = 25, // .. Order8 = 32
        Times = 33,
        Reset = 34,
        Run = 35
    };

    enum OrderMode : int { Cycle = 0, Shuffle = 1, Random = 2, Pong = 3 };

    // What the engine applies to the voice of one distributed note.
    struct Humanize {
        float level = 0.0f;   // dB
        float pan = 0.0f;     // -1..1, added to the voice's pan
        float delay = 0.0f;   // seconds; the Robin applies it itself
        float detune = 0.0f;  // cents
        float glide = 0.0f;   // ms; 0 = none
        float overlap = 1.0f; // 0..1; 0.999 and above: released notes ring on
        float fade = 2000.0f; // ms added to overlap * 4000 for those notes
        bool retrig = false;  // Legato voice mode plays as Mono
    };

    static constexpr std::array<float, kStations> kPhase{0.011631439f, 2.5056722f,  0.21138225f, 5.2229095f,
                                                         3.9562485f,   0.74392188f, 0.96514773f, 1.9852581f};
    static constexpr std::array<float, kStations> kRate{0.069132090f, 0.15603340f, 0.12555312f,  0.12870565f,
                                                        0.082512856f, 0.13803455f, 0.066288613f, 0.12011230f};
    static constexpr std::array<float, kStations> kLeanLevel{0.6f, -0.9f, 0.2f, -0.4f, 1.0f, -0.1f, 0.8f, -0.7f};
    static constexpr std::array<float, kStations> kLeanPan{-0.8f, 0.7f, -0.3f, 0.9f, -0.6f, 0.4f, -1.0f, 0.1f};

    Robin() noexcept;

    // Prepare-time thread, audio stopped.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;
    // reset(), and the generator starts over: what follows plays as from a
    // new instance.
    void restart() noexcept;

    // The 36 values that play: `params` itself, or `out` filled from the
    // slot the chain points at (on and mix stay live).
    const float* effective(const float* params, const RobinData& data, float* out) const noexcept;
    // Writes the rotation to `out` (8 ints) and returns its length, 1..8.
    int buildRotation(const float* p, int* out) const noexcept;
    // Advances the rotation and returns the station of the next note-on.
    int pick(const float* p, const int* rotation, int n) noexcept;
    void restartRotation(const float* p, const int* rotation, int n) noexcept;

    // One chunk: `events` (sorted by offset) is rewritten in place, sorted
    // again; `humanize` (128 records, or null) receives a record per
    // distributed note-on.
    void process(const float* params, const RobinData& data, EventList& events, Humanize* humanize, int frames,
                 const HostTime& time) noexcept;
    // The same without a host: the chunk ends after the last event, the
    // transport is stopped and no note-on is started late.
    void process(const float* params, const RobinData& data, EventList& events, Humanize* humanize) noexcept;

    // Written by the caller before each process().
    uint8_t stationMask = 0xFF;
    bool voicesFull = false;

    int station() const noexcept { return station_; }
    int nextStation() const noexcept { return nextStation_; }
    int noteCount() const noexcept { return noteCount_; }
    int rotationLength() const noexcept { return rotationLength_; }
    int position() const noexcept { return position_; }
    int cycles() const noexcept { return cycles_; }
    int chainPos() const noexcept { return chainPos_; }
    int pendingCount() const noexcept { return pendingCount_; }
    int heldCount() const noexcept { return heldCount_; }
    int64_t clock() const noexcept { return clock_; }
    uint64_t rngState() const noexcept { return rng_.state(); }

private:
    void emit(EventList& out, NoteEvent e, int64_t offset) noexcept;
    // Emits an event due at clock time `due`, or keeps it for a later chunk.
    void emitAt(EventList& out, const NoteEvent& e, int64_t due, int frames) noexcept;
    bool barRestart(bool flag, int offset, const HostTime& time) noexcept;
    void completeCycle() noexcept;
    void predictNext(const int* rotation, int n) noexcept;

    int station_ = 0;
    int nextStation_ = 1;
    double sampleRate_ = 48000.0;
    int noteCount_ = 0;
    int rotationLength_ = 0;
    int mode_ = Cycle;
    int position_ = -1;
    int direction_ = 1;
    int repeatsLeft_ = 0;
    int cycles_ = 0;
    int chainPos_ = 0;
    std::array<int, kStations> shuffle_{};
    int shuffleCount_ = 0;
    int shufflePos_ = 0;
    std::array<std::array<int, kNotes>, kChannels> stationOf_{};
    std::array<std::array<bool, kNotes>, kChannels> held_{};
    int heldCount_ = 0;
    int64_t clock_ = 0;
    int64_t lastNoteTime_ = -1;
    // Start of the last bar tested, in quarter notes.
    double lastBar_ = 0.0;
    bool barKnown_ = false;
    std::array<float, kStations> phase_ = kPhase;
    std::array<float, kStations> rate_ = kRate;
    Rng rng_ = Rng::withState(kRngStart);
    std::array<NoteEvent, kMaxPending> pending_{};
    std::array<int64_t, kMaxPending> pendingTime_{};
    int pendingCount_ = 0;
    std::array<std::array<int32_t, kNotes>, kChannels> delay_{};
    std::array<std::array<int64_t, kNotes>, kChannels> lastOff_{};
    int prevRotationLength_ = -1;
    bool allowDelays_ = true;
    EventList input_;
};

} // namespace vtl::flow
