#pragma once

namespace vtl::osc {

// Two-sample polynomial step residual at phase q (0..1) for the increment d:
// subtract it from a rising saw (or add it at a pulse's rising edge).
template <typename T>
inline T polyBlep(T q, T d)
{
    if (q < d) {
        const T t = q / d;
        return T(2) * t - t * t - T(1);
    }
    if (q > T(1) - d) {
        const T t = (q - T(1)) / d;
        return t * t + T(2) * t + T(1);
    }
    return T(0);
}

} // namespace vtl::osc
