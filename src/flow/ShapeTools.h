#pragma once

#include "flow/ShaperData.h"

#include <vector>

// Editing tools of the Shaper lane screen. Each reads the lane's points in
// normalised form (an empty lane reads as the VOL default shape), changes
// them and writes the lane once; none touches the on flag. Indices count the
// points of that normalised list. Message thread.
namespace vtl::flow {

enum class Brush : int {
    Point = 0,
    Line = 1,
    RampUp = 2,
    RampDown = 3,
    Square = 4,
    Triangle = 5,
    Sine = 6,
    FreeDraw = 7,
};

// "Point" .. "Free draw"; values out of range give the nearer end.
const char* brushName(Brush brush);

// Stamps the brush over from..to (either order, clamped to 0..1) at `height`
// (clamped to 0..1), joining the shape outside at its previous values; names
// the lane "Custom". Point and FreeDraw brushes and ranges under 0.0001 do nothing.
void stampBrush(ShaperLane& lane, Brush brush, float from, float to, float height);

// Sets the point nearest in list order within the tolerance (grid / 4, or
// 0.004 without a grid) to y, or adds one; x snaps to the grid when grid > 0.
// Names the lane "Custom".
void freeDraw(ShaperLane& lane, float x, float y, float grid);

// Mirrors the values top to bottom (bends negated, so curves mirror exactly).
void flipVertical(ShaperLane& lane);
// Mirrors the shape in time; bent segments become 16 straight pieces.
void flipHorizontal(ShaperLane& lane);
// A flat line at 1 named "Unity", or at 0.5 named "Flat".
void clearShape(ShaperLane& lane, bool unity);
// Removes the listed points; the end points and unknown indices stay.
void removePoints(ShaperLane& lane, const std::vector<int>& indices);
// Sets the listed points' bends to 0.
void straightenPoints(ShaperLane& lane, const std::vector<int>& indices);
// Moves every x to the nearest multiple of 1 / steps; nothing below 1 step.
void snapPoints(ShaperLane& lane, int steps);
// points + 1 (points 2..256) samples of the signal, linearly interpolated and
// scaled so its lowest value is 0 and its highest 1; named "Wave". Nothing
// without samples or with fewer than 2; non-finite samples read as 0.
void shapeFromWave(ShaperLane& lane, const float* samples, int count, int points);

} // namespace vtl::flow
