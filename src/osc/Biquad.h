#pragma once

namespace vtl::osc {

// One second-order section: coefficients already divided by a0, and the two
// states of the transposed direct form II. A fresh section passes the signal.
struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    // One sample through the section.
    float process(float x)
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace vtl::osc
