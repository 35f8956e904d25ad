#pragma once

#include <limits>
#include <numbers>

// Figures that many tests share.
namespace vtl::test {

inline constexpr double kRate = 48000.0; // the sample rate most tests run at
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kSqrt2 = std::numbers::sqrt2;
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace vtl::test
