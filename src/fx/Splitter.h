#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Splitter kind's description: types "Low / High" .. "Left / Right" with
// the slopes "6 dB" .. "48 dB", four front knobs, the back knobs of the first
// type, pills "Mute", "Solo" and "Flip", menus "Slope" and "Solo Mode".
// Built once on first use.
const KindDesc& SplitterDesc();
// Types 0..4 give knobs 5..12 their own band roles; null otherwise.
const KindVariant* SplitterVariant(int type);
// A new, unprepared Splitter. Message thread.
std::unique_ptr<Effect> makeSplitter();

namespace splitter {

// The three crossover frequencies of a frequency split: the lowest point f1
// and the spacing in octaves at sample rate sr.
struct Points {
    float f1, f2, f3;
};
Points crossoverPoints(float f1, float octaves, float sr) noexcept;

} // namespace splitter

} // namespace vtl::fx
