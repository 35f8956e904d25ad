#pragma once

#include "mod/LfoCurves.h"
#include "mod/LfoPattern.h"

#include <functional>
#include <string>
#include <vector>

// The factory LFO library: 70 named patterns in five groups, generated on
// first use and read-only afterwards. Message thread; the first call from any
// thread is safe (function-local statics).
namespace vtl::mod {

struct LfoLibraryEntry {
    std::string name; // equal to pattern.name
    std::string group;
    LfoPattern pattern;
};

// "Basic", "Rhythmic", "Breakbeat", "IDM", "Sidechain".
const std::vector<std::string>& lfoLibraryGroups();
// The entries, group by group in the order of lfoLibraryGroups().
const std::vector<LfoLibraryEntry>& lfoLibrary();

// The shape name of a stock or special pattern; for drawn points the name of
// the first library entry whose curve it follows within 0.002 at 128
// positions, else "Custom".
std::string lfoEarnedName(const LfoPattern& pattern);

// The constructors the library is built from. All points are plain.
namespace lfolib {

// One character per step: "x" a full hit, "1".."9" a hit at digit/9, anything
// else a rest. A hit is high for the first `duty` of its step. Flat runs are
// compacted.
std::vector<LfoPoint> gate(const char* stepString, float duty);

// A sidechain dip per beat to 1 - depth (after an attack ramp of `attack`
// beats), held for `hold` beats and recovering along a bend of `curve`;
// rotated forward in time by `shift` when it is above zero.
std::vector<LfoPoint> pump(int beats, float depth, float curve, float hold, float attack, float shift);

// Equal-width flat steps, compacted.
std::vector<LfoPoint> steps(const std::vector<float>& levels);

// count + 1 evenly spaced samples of f, clamped to 0..1.
std::vector<LfoPoint> sampled(int count, const std::function<float(float)>& f);

// A drawn pattern of the points in normal form, at most kMaxPoints of them.
LfoPattern custom(std::vector<LfoPoint> points, std::string name);

} // namespace lfolib

} // namespace vtl::mod
