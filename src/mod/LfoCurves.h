#pragma once

#include <cstdint>
#include <vector>

namespace vtl::mod {

// LFO shape numbers; also the option order of the "Shape" parameter.
enum class LfoShape : int {
    Sine = 0,
    Tri = 1,
    Saw = 2,
    SawDown = 3,
    Square = 4,
    SampleHold = 5,
    Rand = 6,
    Custom = 7,
    Path = 8,
    Lorenz = 9,
    Rossler = 10,
};

// One breakpoint of a drawn curve. `bend` shapes the segment that starts at
// this point; the sources are modulation source codes (-1 none).
struct LfoPoint {
    float x = 0.0f;
    float y = 0.5f;
    float bend = 0.0f;
    int16_t xSource = -1;
    int16_t ySource = -1;
    float xAmount = 0.0f;
    float yAmount = 0.0f;

    bool operator==(const LfoPoint&) const = default;
};

// A point without modulation.
inline LfoPoint plainPoint(float x, float y, float bend = 0.0f) noexcept
{
    LfoPoint p;
    p.x = x;
    p.y = y;
    p.bend = bend;
    return p;
}

// Evaluation: pure, allocation free, safe on the audio thread.
float lfoStockValue(LfoShape shape, float x) noexcept;
float lfoPointsEval(const LfoPoint* points, int count, float x) noexcept;

// List tools (message thread; they allocate).
std::vector<LfoPoint> lfoStockPoints(LfoShape shape);
// The stock Sine points, fitted once on first use (thread-safe) and kept.
const std::vector<LfoPoint>& lfoSinePoints();
std::vector<float> lfoDefaultPath();
void lfoFlipVertical(std::vector<LfoPoint>& points);
void lfoFlipHorizontal(std::vector<LfoPoint>& points);
std::vector<float> lfoPointsToTriples(const std::vector<LfoPoint>& points);
std::vector<LfoPoint> lfoPointsFromTriples(const std::vector<float>& triples);

// Clean-ups shared by the shape library and the shape editing tools.
// Normal form: at least two points, stably sorted by x, first x 0, last x 1.
void pinEnds(std::vector<LfoPoint>& points);
// Removes the interior points of flat, unbent, unmodulated runs.
void compact(std::vector<LfoPoint>& points);
// Stable sort by x ascending.
void sortPoints(std::vector<LfoPoint>& points);

} // namespace vtl::mod
