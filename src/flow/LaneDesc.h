#pragma once

#include <array>
#include <string>
#include <vector>

// The eighteen kinds of Shaper lane and what the rest of the system needs to
// show and set up a lane of each kind. The descriptors are built once, on
// first use (parameter registration touches them before audio starts), and
// are read-only afterwards: any thread may read them.
namespace vtl::flow {

// The value stored in a lane's "kind" parameter.
enum class LaneKind : int {
    Vol = 0,
    Time = 1,
    Filt = 2,
    Pan = 3,
    Rep = 4,
    Drive = 5,
    Phase = 6,
    Crush = 7,
    Verb = 8,
    Delay = 9,
    Chorus = 10,
    Width = 11,
    Multi = 12,
    Tape = 13,
    Grain = 14,
    Shift = 15,
    Noise = 16,
    Flange = 17,
};

constexpr int kNumLaneKinds = 18;
constexpr int kLaneKnobs = 4;

// One of a lane's four knobs ("k1" .. "k4").
struct LaneKnob {
    const char* name;
    const char* tip;
    float defaultValue; // on the 0..100 scale of the lane knob parameters
    bool bipolar;       // neutral in the middle: drawn from the centre
};

struct LaneDesc {
    LaneKind kind;
    const char* tag;  // short upper-case label: "VOL"
    const char* name; // display name: "Volume"
    const char* help; // one sentence
    std::array<LaneKnob, kLaneKnobs> knobs;
    const char* mode1Name; // title of the "m1" menu; null when the kind has none
    std::vector<std::string> mode1;
    const char* mode2Name; // title of the "m2" menu; null when none
    std::vector<std::string> mode2;
    // Options of the "type" menu; empty for FILT, whose menu is laneTypeNames.
    std::vector<std::string> types;
    int defaultType;    // "type" of a lane that takes the kind
    float defaultDepth; // "depth" (0..100) of a lane that takes the kind
};

// The kind's descriptor; kinds below VOL give VOL, above FLANGE give FLANGE.
const LaneDesc& laneDesc(LaneKind kind);

// Options of the kind's type menu: for FILT the lane's default filter
// followed by the filter catalogue's types 1 onwards; otherwise a copy of the
// (clamped) kind's `types`.
std::vector<std::string> laneTypeNames(LaneKind kind);

} // namespace vtl::flow
