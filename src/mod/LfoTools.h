#pragma once

#include "mod/LfoCurves.h"
#include "mod/LfoPattern.h"

#include <cstdint>
#include <vector>

// Editing tools of the drawn LFO shape editor. They work on point lists owned
// by the caller and leave them in normal form unless stated. Message thread.
namespace vtl::mod {

enum class LfoBrush : int {
    Point = 0,
    Line = 1,
    RampUp = 2,
    RampDown = 3,
    Square = 4,
    Triangle = 5,
    Sine = 6,
};

enum class LfoRandomKind : int {
    Flat = 0,  // quantised steps
    Curve = 1, // one bent point per step
    Both = 2,  // each step chooses
};

// Replaces the points with x in a..b (a <= b) by `inserted`, with boundary
// points that keep the curve's values at a and at b (the value leaving b when
// points lie on it). An empty list first becomes the stock Sine points.
void replaceRange(std::vector<LfoPoint>& points, float a, float b, const std::vector<LfoPoint>& inserted);

// Paints from drag end (x0, y0) to (x1, y1). Grid brushes fill every touched
// cell of a grid of `steps` (1..32) and keep at most kMaxPoints points.
// False when the stroke left more than kMaxPoints points (a grid brush's
// list is then cut), so an editor can refuse it.
bool lfoApplyBrush(std::vector<LfoPoint>& points, LfoBrush brush, float x0, float y0, float x1, float y1, int steps);

// A flat level over the cells of a grid of `steps` (1..32) that x0..x1 touches.
void lfoDrawSteps(std::vector<LfoPoint>& points, float x0, float x1, float y, int steps);

// Moves every point to the nearest grid position (each count 2..32).
void lfoSnapToGrid(std::vector<LfoPoint>& points, int xSteps, int ySteps);

// A reproducible random shape of `count` steps (2..32) and, for flat steps,
// `levels` (2..32) levels.
std::vector<LfoPoint> lfoRandomShape(LfoRandomKind kind, uint32_t seed, int count, int levels);

// A drawn pattern named "Wave" tracing one cycle of `samples` with `points`
// (2..128) box-averaged points normalised to 0..1.
LfoPattern lfoPatternFromWave(const float* samples, int count, int points);

} // namespace vtl::mod
