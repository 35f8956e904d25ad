#pragma once

#include <cmath>

// Decibels to linear gain. Two roundings are in use and kept apart by name:
// every render and stored table depends on the one its caller has always used.
// Safe on the audio thread.
namespace vtl {

// 10^(db / 20) through exp, 0 at -120 dB or below: the effects' control paths.
inline float dbToGain(float db) noexcept
{
    return db <= -120.0f ? 0.0f : std::exp(db * 0.11512925f);
}

// 10^(db / 20) through std::pow, in the argument's precision.
template <typename T>
inline T dbToGainPow(T db) noexcept
{
    return std::pow(T(10), db / T(20));
}

// 10^(db / 40), the square root of the gain: the amplitude of shelf and peak
// filters. Through std::pow, in the argument's precision.
template <typename T>
inline T dbToRootGainPow(T db) noexcept
{
    return std::pow(T(10), db / T(40));
}

} // namespace vtl
