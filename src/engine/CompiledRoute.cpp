/*
 * Bakes modulation routes into lookup tables and turns their source values into parameter offsets.
 * compileRoute clamps the amounts and fills both curves; groupOffset then reads each route's
 * sources, shapes them through routeOffset and adds up the results. applyGroupOffset finally moves
 * a parameter's base value by that sum. Nothing here keeps state, so a group's routes must be
 * compiled before it is summed.
 */
#include "engine/CompiledRoute.h"

#include "core/BendCurve.h"
#include "core/ModRoute.h"
#include "core/Numeric.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>

namespace vtl {

namespace {

constexpr int kLast = CompiledRoute::kTableSize - 1; // 64

// Going through int16_t turns a code of -1 into 0xFFFF, which equals kNoSource.
uint16_t codeBits(ModSrc s)
{
    return uint16_t(int16_t(s));
}

} // namespace

void powerCurveTable(float c, float* table)
{
    if (c == 0.0f) {
        for (int k = 0; k < kLast; ++k)
            table[k] = float(k) / float(kLast);
    } else {
        // For c = 1/3 the exponent is 1/2, so entry 16 becomes sqrt(0.25) = 0.5.
        const double p = bendExponentRecip(double(c));
        table[0] = 0.0f;
        for (int k = 1; k < kLast; ++k)
            table[k] = float(std::pow(double(k) / kLast, p));
    }
    table[kLast] = 1.0f;
}

float curveLookup(const float* table, float t) noexcept
{
    const float u = t > 0.0f ? std::min(t, 1.0f) * float(kLast) : 0.0f; // NaN reads as 0
    const int i = int(u);
    // At t = 1 the index is 64 and table[i + 1] would lie past the end.
    if (i >= kLast)
        return table[kLast];
    return table[i] + (table[i + 1] - table[i]) * (u - float(i));
}

CompiledRoute compileRoute(const ModRoute& route, int routeIndex)
{
    CompiledRoute c;
    c.src = codeBits(route.src);
    c.aux = codeBits(route.aux);
    c.dst = route.dstIndex;
    c.index = routeIndex;
    c.amount = clampSafe(route.amount, -1.0f, 1.0f);
    c.output = clampSafe(route.output, 0.0f, 1.0f);
    c.bipolar = route.bipolar ? 1 : 0;
    c.auxInvert = route.auxInvert ? 1 : 0;
    c.drawn = route.drawn.points.empty() ? 0 : 1;
    if (c.drawn)
        route.drawn.bake(c.curve);
    else
        powerCurveTable(route.curve, c.curve);
    powerCurveTable(route.auxCurve, c.auxTable);
    return c;
}

float routeOffset(const CompiledRoute& route, float x, float a) noexcept
{
    float s;
    if (!route.bipolar) {
        s = curveLookup(route.curve, x);
    } else if (route.drawn) {
        s = 2.0f * curveLookup(route.curve, x) - 1.0f;
    } else {
        // The power curve mirrored around the centre.
        const float b = 2.0f * x - 1.0f;
        // x = 0.25 gives b = -0.5 and so minus the curve at 0.5; x = 0.5 gives 0.
        s = b < 0.0f ? -curveLookup(route.curve, std::min(-b, 1.0f)) : curveLookup(route.curve, std::min(b, 1.0f));
    }
    float f = 1.0f;
    if (route.aux != CompiledRoute::kNoSource)
        f = curveLookup(route.auxTable, route.auxInvert ? 1.0f - a : a);
    return route.output * (f * (s * route.amount));
}

float routeSourceValue(uint16_t code, int slot, const float* sources, const float* random) noexcept
{
    if (code == uint16_t(ModSrc::Random))
        return random[slot & (kNumRouteSlots - 1)];
    if (code <= 100)
        return sources[code];
    return 0.0f;
}

float groupOffset(const DestGroup& group, const CompiledRoute* routes, const float* sources, const float* random,
                  float* live) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < group.count; ++i) {
        const CompiledRoute& r = routes[group.first + i];
        const float x = routeSourceValue(r.src, r.slot(), sources, random);
        const float a = r.aux == CompiledRoute::kNoSource ? 0.0f : routeSourceValue(r.aux, r.slot(), sources, random);
        const float o = routeOffset(r, x, a);
        // Routes whose indices differ by 256 share a slot: the later one overwrites the live
        // value, while the sum counts both.
        if (live)
            live[r.slot()] = o;
        sum += o;
    }
    return sum;
}

float applyGroupOffset(const ParamSpec& spec, float v, float offset) noexcept
{
    const float lo = spec.min;
    const float hi = spec.max;
    const float k = spec.skew;
    float n = 0.0f;
    // An empty range keeps n at 0, which avoids a division by zero.
    if (lo < hi)
        n = skewPosition(clampSafe((v - lo) / (hi - lo), 0.0f, 1.0f), k);
    // Where the skew leaves positions unchanged, v = 50 in 0..200 with offset 0.5 gives 0.75, so
    // 150 before snapping.
    const float m = unskewPositionExpLog(clampSafe(n + offset, 0.0f, 1.0f), k);
    return snapToStep(lo + (hi - lo) * m, lo, spec.step);
}

} // namespace vtl
