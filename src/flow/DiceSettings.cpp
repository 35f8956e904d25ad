#include "flow/DiceSettings.h"

#include <cmath>

namespace vtl::flow {

namespace {

// The value floored at 0 and taken as an unsigned 32-bit number (saturating,
// so huge or non-finite values never reach an undefined conversion), then masked.
uint32_t bits(const Json& v, unsigned width)
{
    if (!(v.isBool() || v.isNumber()) || std::isnan(v.num))
        return 0;
    const double d = std::floor(std::fmin(std::fmax(v.num, 0.0), 4294967295.0));
    return uint32_t(d) & ((1u << width) - 1u);
}

} // namespace

Json DiceSettings::toJson() const
{
    Json o = Json::object();
    o["aims"] = aims;
    o["only"] = only;
    o["reach"] = reach;
    o["cpu"] = cpu;
    return o;
}

DiceSettings DiceSettings::fromJson(const Json& j)
{
    DiceSettings d;
    d.aims = bits(j.get("aims"), 7);
    d.only = bits(j.get("only"), 5);
    d.reach = j.get("reach").integer(1, 0, 4);
    d.cpu = j.get("cpu").integer(0, 0, 4);
    return d;
}

} // namespace vtl::flow
