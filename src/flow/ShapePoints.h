#pragma once

#include "core/DrawnCurve.h"

#include <vector>

// The point lists in which the shape library and the lane editing tools build
// Shaper lane shapes. A lane stores them as flat (x, y, bend) float triples.
namespace vtl::flow {

// A point of a shape: the breakpoint of drawn curves.
using Pt = CurvePoint;

// The flat triples of the points, in order.
std::vector<float> pack(const std::vector<Pt>& points);
// The complete triples of a flat list; a trailing partial triple is ignored.
std::vector<Pt> unpack(const std::vector<float>& flat);

// Stable sort by x (equal x keep their order, so vertical jumps survive), at
// least two points, first x 0, last x 1, x and y clamped to 0..1 and bends to
// -1..1. Nothing is merged. An empty list becomes a flat line at 0.5; NaN
// coordinates read as 0.
void normalise(std::vector<Pt>& points);

} // namespace vtl::flow
