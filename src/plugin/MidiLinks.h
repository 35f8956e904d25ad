#pragma once

#include "patch/PatchData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vtl {
class ParamTable;
struct ParamSpec;
} // namespace vtl

namespace vtl::plugin {

// How a MIDI-linked controller takes over a parameter that sits elsewhere
// (the setting knobPickup).
enum class PickupMode {
    Jump = 0,   // the parameter jumps to the controller at once
    PickUp = 1, // nothing moves until the controller reaches or crosses the parameter
    Scale = 2,  // the parameter moves towards the controller's end proportionally
};

// 0 and 1 as they stand; any other setting acts as Scale.
PickupMode pickupMode(int setting);

// The pickup state of one (controller, parameter) pair.
struct Pickup {
    float prev = -1.0f; // previous controller value, -1 none yet
    float sent = -1.0f; // last position sent to the parameter, -1 none yet
    bool engaged = false;
};

// One controller value through one link.
struct LinkStep {
    bool apply = false; // the parameter is to take `plain`
    float plain = 0.0f;
};

// Where the parameter's current plain value lies in the link's range (its
// normalised position, skew applied, mapped onto low..high). For a range of
// width 1e-6 or less the controller value `v` itself.
float linkTarget(const MidiLink& link, const ParamSpec& spec, float current, float v);

// The plain value of position `o` in the link's range: low + o x span,
// clamped to 0..1, through the parameter's skew and range, snapped to its
// step and kept within its range.
float linkPlain(const MidiLink& link, const ParamSpec& spec, float o);

// Moves one record by controller value `v` (0..1) and says what the parameter
// takes. `current` is the parameter's plain value before the step.
LinkStep driveLink(Pickup& record, const MidiLink& link, const ParamSpec& spec, float current, float v,
                   PickupMode mode);

// The pickup records of one processor, kept for its lifetime (loading a
// preset does not reset them) and never removed. Message thread (the timer).
class MidiLinkPickup {
public:
    // MIDI Learn completion for controller `cc` and parameter `param`, both 0
    // or more: true when the link is to be added (cc below 128, param below
    // `count`); its record then starts engaged, so the new link drives its
    // parameter from the first controller value on.
    bool completeLearn(int cc, int param, int count);

    // Drives every link of controller `cc` with a registry index of 0 or more,
    // in list order. `current(i)` gives parameter i's plain value;
    // `apply(i, plain)` sets it.
    void drive(int cc, float v, PickupMode mode, const std::vector<MidiLink>& links, const ParamTable& table,
               const std::function<float(int)>& current, const std::function<void(int, float)>& apply);

    // The record of a pair, created on first use as {-1, -1, not engaged}.
    Pickup& record(int cc, int param);
    size_t size() const { return records_.size(); }

private:
    static uint64_t key(int cc, int param);

    std::map<uint64_t, Pickup> records_;
};

} // namespace vtl::plugin
