#pragma once

#include "core/Counts.h"
#include "core/EventList.h"
#include "engine/Voice.h"
#include "flow/Arp.h"
#include "flow/Robin.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vtl {

struct BlockWork;
struct EngineIds;
struct HostTime;
struct LiveState;
struct PatchSnapshot;
class VoiceBank;

// The note path of a chunk: host events through the arpeggiators and the
// Robin into one queue sorted by offset, and each queued event applied at its
// offset (held notes, voice modes, glide, controllers, the preview note).
// Audio thread, except prepare().
class NotePath {
public:
    static constexpr int kLanes = 7;
    static constexpr int kPreviewLane = 6;
    static constexpr int kRobinLane = 5;
    static constexpr uint8_t kHostLane = 255;
    static constexpr int kQueueCapacity = 2048;
    static constexpr int kMaxHeld = kMaxHeldNotes;
    static constexpr int kChannels = 16;

    // One queued event and the lane it came through (0 host notes, 1..4
    // arpeggiators, 5 Robin, 6 preview, 255 host controllers). For notes the
    // event's tag is the oscillator mask.
    struct Tagged {
        NoteEvent event;
        uint8_t lane = kHostLane;
    };

    // One held note of a lane.
    struct Held {
        int32_t note = 60;
        int32_t channel = 0;
        int16_t noteId = -1;
        float velocity = 0.0f; // after the velocity curve
        uint8_t mask = 0xFF;
    };

    // What the note path reads and drives; the engine keeps it current.
    struct Inputs {
        const EngineIds& ids;
        const PatchSnapshot* const& snapshot; // the adopted snapshot, or null
        const std::vector<float>& control;    // control values: voice settings
        const std::vector<float>& module;     // module values: the flow cards' knobs
        VoiceBank& voices;
        VoiceContext& context;
        mod::Lfo* lfos; // the global LFOs, restarted by note starts
        BlockWork& work;
        const double& sampleRate;
        bool effect;
    };

    explicit NotePath(const Inputs& in);
    NotePath(const NotePath&) = delete;
    NotePath& operator=(const NotePath&) = delete;

    void prepare(double sampleRate);
    // As constructed: no note held or remembered, controllers at rest, the
    // note seed, the preview and the flow cards back at their start.
    void reset() noexcept;
    // Panic: every voice fades and no note stays held.
    void panic() noexcept;
    // After a stop fade: nothing held, the preview ended.
    void cut() noexcept;

    // A preview request's word (see SynthEngine::requestPreview) and a stop,
    // taken by the next build().
    void preview(uint64_t word) noexcept { previewWord_ = word; }
    void stopPreview() noexcept { previewStopPending_ = true; }
    bool previewSounding() const noexcept { return previewSounding_; }
    void setChopArmed(bool armed) noexcept { chopArmed_ = armed; }

    // Builds the chunk's queue from its n frames of host events.
    void build(const EventList& events, int n, const HostTime& time) noexcept;
    int queued() const noexcept { return queueCount_; }
    const Tagged& at(int i) const noexcept { return queue_[size_t(i)]; }
    // Applies queued event i.
    void apply(int i) noexcept { applyEvent(queue_[size_t(i)]); }
    // The chunk's accepted host notes, sustain pedal and all-notes-off.
    const EventList& samplerInput() const noexcept { return samplerInput_; }

    // Events dropped for want of room since construction.
    void countDropped(size_t n) noexcept { droppedEvents_ += uint32_t(n); }
    uint32_t dropped() const noexcept { return droppedEvents_; }

    float modWheel() const noexcept { return modWheel_; }
    float channelPressure() const noexcept { return channelPressure_; }
    float pitchBend() const noexcept { return pitchBend_; } // -1..1
    // Notes held in the effect build.
    int effectNotes() const noexcept { return fxNoteCount_; }
    // An onset of the effect build's voice: new random values, LFOs
    // restarted, the alternation flipped.
    void effectOnset(Voice& v) noexcept;
    // Arpeggiator k is on a step.
    bool arpPlaying(int k) const noexcept { return arps_[size_t(k)].currentStep() >= 0; }

    void publish(LiveState& live) const noexcept;

private:
    bool queue(const NoteEvent& e, uint8_t lane) noexcept;
    void applyEvent(const Tagged& tagged) noexcept;
    float noteOn(const NoteEvent& e, int lane, uint8_t mask) noexcept;
    void noteOff(const NoteEvent& e, int lane) noexcept;
    Voice& allocateVoice(int cost) noexcept;
    void startVoice(Voice& v, const Held& held, int lane, bool legato, float glideFrom, float glideSeconds) noexcept;
    void retriggerLfos(uint32_t seed, Voice* voice) noexcept;
    int noteCost(uint8_t mask) const noexcept;
    float curveVelocity(float velocity) const noexcept;
    float portaSeconds(int lane, int note, bool held) const noexcept;
    float legatoSeconds(int lane, int note) const noexcept;
    void clearHeld(bool forgetMonoVoices) noexcept;
    void fadeAllVoices() noexcept;
    int voiceMode() const noexcept;
    float value(int32_t index, float fallback) const noexcept
    {
        return index >= 0 && size_t(index) < in_.control.size() ? in_.control[size_t(index)] : fallback;
    }

    Inputs in_;

    std::array<Tagged, kQueueCapacity> queue_{};
    int queueCount_ = 0;
    DropCursor queueCursor_;
    bool queueReleaseLost_ = false;
    uint32_t droppedEvents_ = 0;
    EventList samplerInput_;
    std::array<EventList, kLanes> lanes_; // 0 input, 1..4 arpeggiators, 5 Robin out, 6 Robin in
    std::array<flow::Arp, kNumArps> arps_;
    // Whether arpeggiator k ran in the last chunk (fed and registered).
    std::array<bool, kNumArps> arpFed_{};
    flow::Robin robin_;
    std::array<flow::Robin::Humanize, 128> robinHumanize_{};
    bool robinOn_ = false; // the Robin ran in this chunk and distributes

    std::array<std::array<Held, kMaxHeld>, kLanes> held_{};
    std::array<int, kLanes> heldCount_{};
    std::array<int, kLanes> monoVoice_{};
    std::array<float, kLanes> lastNote_{};
    Voice::Humanise humanise_;
    float alt_ = 0.0f;
    static constexpr uint32_t kFirstNoteSeed = 0x1234567u;
    uint32_t noteSeed_ = kFirstNoteSeed;
    float pitchBend_ = 0.0f;
    float modWheel_ = 0.0f;
    float channelPressure_ = 0.0f;
    bool sustain_ = false;
    std::array<float, kChannels> channelBend_{};
    std::array<float, kChannels> channelPressures_{};
    std::array<float, kChannels> channelSlide_{};
    int fxNoteCount_ = 0;
    bool chopArmed_ = false;

    uint64_t previewWord_ = 0;
    bool previewStopPending_ = false;
    bool previewSounding_ = false;
    int previewNote_ = 60;
    int64_t previewRemaining_ = 0;
};

} // namespace vtl
