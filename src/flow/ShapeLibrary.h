#pragma once

#include "flow/LaneDesc.h"
#include "flow/ShapePoints.h"
#include "flow/ShaperData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Named Shaper lane shapes, seeded random shapes and the default shape of
// each lane kind. The two name libraries are built once on first use
// (thread-safe) and read-only after; everything else is stateless. Message
// thread, except that defaultShape may also serve preparation.
namespace vtl::flow {

struct ShapeGroup {
    std::string name;                // menu title
    std::vector<std::string> shapes; // shape names in menu order
};

// The time library (for TIME lanes: "Speed", "Stutter", "Tape") or the
// general one ("Basic", "Gates", "Curves", "Steps").
const std::vector<ShapeGroup>& shapeLibrary(bool timeLane);

// Replaces the lane's points with the shape named exactly `name` from either
// library and names the lane after it; the on flag stays. `seed` matters only
// for "Random steps", "Random curve" and "Random gate". An unknown name
// returns false and leaves the lane alone.
bool makeLibraryShape(const std::string& name, ShaperLane& lane, uint32_t seed);

// A reproducible random shape of `count` (2..64) steps: kind 0 flat steps,
// 1 bent points, 2 either per step (other kinds are clamped). Names the lane
// "Random flat", "Random curve" or "Random both"; the on flag stays.
void randomShape(ShaperLane& lane, int kind, int count, uint32_t seed);

// The shape an unset lane of the kind plays and shows: VOL eight half-width
// gates, TIME flat at 1, REP a gate from 0.5 to 0.75, others one raised-cosine hump.
std::vector<float> defaultShape(LaneKind kind);

// Building blocks of the library; all points have bend 0.
namespace shapes {

// One step per character, 'x' a gate high for the first `duty` of its step,
// anything else low. Repeated points are dropped.
std::vector<Pt> gatePattern(std::string_view pattern, float duty);
// `count` gates.
std::vector<Pt> repeatGate(int count, float duty);
// steps + 1 samples of f at x = i / steps, clamped to 0..1.
std::vector<Pt> sampled(double (*f)(double), int steps);
// steps + 1 points at x = i / steps of 1 - lag(p), p = x at most 0.999999.
std::vector<Pt> tapeSampler(double (*lag)(double), int steps);

struct StutterRun {
    float start;
    float end;
    float step;
};
// Stairs that fall by one step length per step and restart in every run; a
// run without a positive step adds nothing.
std::vector<Pt> stutter(const std::vector<StutterRun>& runs);

} // namespace shapes

} // namespace vtl::flow
