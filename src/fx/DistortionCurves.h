#pragma once

#include "content/WavetableData.h"

// Table builders of the Distortion: the drawn transfer curve, the stock
// wavetables the Table type scans and the default harmonic bars. The curve
// card of the editor draws with bakeCurve too, so its table format is shared.
namespace vtl::fx::dist {

constexpr int kCurveSize = 1025;    // entry i is the curve at t = 2i / 1024 - 1
constexpr int kMaxCurvePoints = 64; // valid points beyond these are ignored
constexpr int kFrames = 16;
constexpr int kFrameSize = WavetableData::kFrameSize; // the Table type scans wavetable frames
constexpr int kTableSize = kFrames * kFrameSize;      // frame f at offset 2048 f
constexpr int kBars = 16;                             // index k: harmonic k + 1

// Bakes `count` triples (x, y, bend) into out[kCurveSize]. Non-finite
// triples are skipped, x clamped to -1..1, y to -1.5..1.5 and bend to -1..1;
// a symmetric curve takes only points with x >= 0 and mirrors them into an
// odd curve. Fewer than two valid points give the default curve, copied from
// a table built on the first call. Allocates nothing; safe on any thread.
void bakeCurve(const float* points, int count, bool symmetric, float* out) noexcept;

// The two stock wavetables, 16 frames of 2048 samples each, peak-normalised
// per frame. Built on first use (message thread), immutable afterwards.
const float* stockTable();
const float* stockTable2();

// The default bar sets a and b (kBars values each) of a Harmonics character;
// values outside 0..6 give the last character's. Safe on any thread.
void defaultBars(int character, float* a, float* b) noexcept;

} // namespace vtl::fx::dist
