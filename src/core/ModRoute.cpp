#include "core/ModRoute.h"

#include <algorithm>
#include <cmath>

namespace vtl {

namespace {

// A number rounding into 0..100 is a stored code (gaps pass unchanged);
// anything else, non-finite values included, is no source. The range is
// checked in double so that huge values never reach the integer conversion.
ModSrc readSource(const Json& j)
{
    if (!(j.isNumber() || j.isBool()) || !std::isfinite(j.num))
        return ModSrc::None;
    const double r = std::round(j.num);
    if (r < 0.0 || r > 100.0)
        return ModSrc::None;
    return ModSrc(int(r));
}

// Clamped in double before narrowing, so huge values saturate.
float readClamped(const Json& j, double fallback, double lo, double hi)
{
    return float(std::clamp(j.finite(fallback), lo, hi));
}

} // namespace

Json ModRoute::toJson() const
{
    Json o = Json::object();
    o["src"] = int(src);
    o["dst"] = dst;
    o["amount"] = double(amount);
    if (curve != 0.0f)
        o["curve"] = double(curve);
    if (!drawn.points.empty())
        o["drawn"] = drawn.toJson();
    o["bipolar"] = bipolar;
    if (aux != ModSrc::None) {
        o["aux"] = int(aux);
        o["auxInvert"] = auxInvert;
        o["auxCurve"] = double(auxCurve);
    }
    o["output"] = double(output);
    if (bypass)
        o["bypass"] = true;
    if (cable)
        o["cable"] = true;
    return o;
}

ModRoute ModRoute::fromJson(const Json& j)
{
    ModRoute r;
    r.src = readSource(j.get("src"));
    r.dst = j.get("dst").s();
    r.amount = readClamped(j.get("amount"), 0.0, -1.0, 1.0);
    r.curve = readClamped(j.get("curve"), 0.0, -1.0, 1.0);
    r.drawn = DrawnCurve::fromJson(j.get("drawn"));
    r.bipolar = j.get("bipolar").flag(modSrcDefaultBipolar(r.src));
    r.aux = readSource(j.get("aux"));
    r.auxInvert = j.get("auxInvert").flag(false);
    r.auxCurve = readClamped(j.get("auxCurve"), 0.0, -1.0, 1.0);
    r.output = readClamped(j.get("output"), 1.0, 0.0, 1.0);
    r.bypass = j.get("bypass").flag(false);
    r.cable = j.get("cable").flag(false);
    return r;
}

} // namespace vtl
