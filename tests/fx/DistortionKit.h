#pragma once

#include "FxTestKit.h"

#include "fx/DistortionEffect.h"

#include <cmath>
#include <memory>

namespace vtl::fx::test {

constexpr int kDistortion = int(Kind::Distortion);

// A Distortion card of a type with a character and a quality.
inline SlotParams card(int type, int character = 0, int quality = 0)
{
    SlotParams s = SlotParams::card(kDistortion, type);
    s.params.menu1 = character;
    s.params.menu2 = quality;
    return s;
}

// Sets knob k (0..11) of the slot to a plain value under the slot's type.
inline void setPlain(SlotParams& s, int k, float plain)
{
    s.knobs[size_t(k)] = knobDesc(kDistortion, s.params.type, k).toNorm(plain);
}

// A prepared Distortion at 48 kHz whose control step has taken the slot's settings.
inline std::unique_ptr<Distortion> configured(const SlotParams& s)
{
    warmTables();
    auto fx = std::make_unique<Distortion>();
    fx->prepare(48000.0, 4096);
    fx->configure(s.params);
    return fx;
}

// x / (|x|^p + 1)^(1/p) in double.
inline double powClipRef(double x, double p)
{
    return x / std::pow(std::pow(std::abs(x), p) + 1.0, 1.0 / p);
}

} // namespace vtl::fx::test
