#pragma once

#include "fx/FxKind.h"

#include <array>
#include <string>
#include <vector>

namespace vtl::fx {

constexpr int kNumKnobs = 12;

// One effect knob: the plain meaning of a slot's normalised knob value. An
// empty name marks a knob the kind does not use.
struct KnobDesc {
    std::string name;
    std::string tip;
    std::string unit; // also selects the display format
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;  // plain default
    float skew = 1.0f; // exponent between normalised and plain value; 1 is linear
    bool flag = false; // centred knob; display only
};

// One type of a kind, with the choices of menu 1 while it is selected.
struct TypeDesc {
    std::string name;
    std::string group;
    std::vector<std::string> options;
};

// The static description of one effect kind: the one place of its types,
// knobs p1..p12, pills and menus. Built once on first use, immutable after.
struct KindDesc {
    Kind kind = Kind::Reverb;
    std::vector<TypeDesc> types; // menu order
    std::array<KnobDesc, kNumKnobs> knobs;
    std::array<std::string, 3> pillNames; // empty: pill unused
    std::array<std::string, 2> menuNames;
    std::vector<std::string> menu2Options;
    bool hasBack = false; // the kind's card has a back side
};

} // namespace vtl::fx
