/*
 * Converts dice settings to JSON and back, names the enum values for display and picks a random
 * preset index. Reading repairs what it can: the two bit sets are masked to their known bits, and
 * the two levels are clamped to 0..4.
 */
#include "flow/DiceSettings.h"

#include <algorithm>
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
    // width must stay below 32 for the shift. Bits above the mask are dropped, not clamped: 130.9
    // with width 7 floors to 130 and gives 2.
    return uint32_t(d) & ((1u << width) - 1u);
}

template <size_t N>
const char* clampedName(const char* const (&names)[N], int32_t v)
{
    return names[std::clamp(v, int32_t(0), int32_t(N - 1))];
}

} // namespace

const char* aimName(Aim aim)
{
    // The order must follow the enum, since its number is the index.
    static constexpr const char* kNames[] = {"Keys", "Pads", "Bass", "Leads", "Plucks", "Textures", "Drums"};
    return clampedName(kNames, int32_t(aim));
}

const char* dicePartName(DicePart part)
{
    static constexpr const char* kNames[] = {"Oscillators", "Filters", "Envelopes", "Effects", "LFOs"};
    return clampedName(kNames, int32_t(part));
}

const char* cpuCapName(CpuCap cap)
{
    static constexpr const char* kNames[] = {"auto", "30%", "40%", "50%", "off"};
    return clampedName(kNames, int32_t(cap));
}

int randomPresetIndex(int n, int current, Rng& rng)
{
    if (n <= 0)
        return -1;
    if (n == 1)
        return 0;
    const bool counts = current >= 0 && current < n;
    const uint64_t m = uint64_t(counts ? n - 1 : n);
    // Draws among the allowed places and steps over current: with n = 5 and current = 2, draws
    // 0..3 become 0, 1, 3, 4.
    const int f = int(rng.next() % m);
    return counts && f >= current ? f + 1 : f;
}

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
