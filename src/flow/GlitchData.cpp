/*
 * Turns glitch slots and the card data that holds them into JSON and back, with the slots going
 * through the shared card helpers and the seed handled here.
 */
#include "flow/GlitchData.h"

#include "core/Numeric.h"

namespace vtl::flow {

Json GlitchSlot::toJson() const
{
    Json o = Json::object();
    Json on = Json::array();
    for (bool b : fx)
        on.push(b);
    o["fx"] = std::move(on);
    // Empty vectors are left out, so a slot without stored values writes only its switches.
    if (!extra.empty())
        o["extra"] = floatsJson(extra);
    if (!knobs.empty())
        o["knobs"] = floatsJson(knobs);
    return o;
}

GlitchSlot GlitchSlot::fromJson(const Json& j)
{
    GlitchSlot s;
    const Json& fx = j.get("fx");
    for (size_t i = 0; i < s.fx.size(); ++i)
        s.fx[i] = fx[i].flag(false);
    s.extra = readFloats(j.get("extra"));
    s.knobs = readFloats(j.get("knobs"));
    return s;
}

Json GlitchData::toJson() const
{
    Json o = Json::object();
    writeCardSlots(o, *this);
    o["seed"] = seed;
    return o;
}

GlitchData GlitchData::fromJson(const Json& j)
{
    GlitchData d;
    readCardSlots(j, d);
    d.seed = saturateU32(j.get("seed").number(1.0));
    return d;
}

} // namespace vtl::flow
