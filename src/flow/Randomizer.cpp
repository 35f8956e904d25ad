#include "flow/Randomizer.h"

#include "core/Numeric.h"

namespace vtl::flow {

Json RandomizerData::toJson() const
{
    Json o = Json::object();
    Json t = Json::array();
    for (uint32_t v : targets)
        t.push(v);
    o["targets"] = std::move(t);
    o["reach"] = int(reach);
    return o;
}

RandomizerData RandomizerData::fromJson(const Json& j)
{
    RandomizerData d;
    const Json& targets = j.get("targets");
    if (targets.isArray())
        for (const Json& v : targets.items())
            d.targets.push_back(saturateU32(v.number(0.0)));
    d.reach = Reach(j.get("reach").integer(int(Reach::Medium), 0, 4));
    return d;
}

} // namespace vtl::flow
