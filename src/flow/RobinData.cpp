/*
 * Converts RobinData to and from a JSON object, field by field; reading starts from the defaults.
 */
#include "flow/RobinData.h"

#include "core/Counts.h"
#include "flow/CardJson.h"

namespace vtl::flow {

Json RobinData::toJson() const
{
    Json o = Json::object();
    o["order"] = intsJson(order);
    o["current"] = current;
    o["chain"] = intsJson(chain);
    Json all = Json::array();
    // Empty slots are written too, because a slot's place in the array is its index.
    for (const std::vector<float>& slot : slots)
        all.push(floatsJson(slot));
    o["slots"] = std::move(all);
    return o;
}

RobinData RobinData::fromJson(const Json& j)
{
    RobinData d;
    const Json& order = j.get("order");
    if (order.isArray())
        for (const Json& s : order.items())
            d.order.push_back(s.integer(0, 0, kNumRobinStations - 1));
    d.current = readSlotIndex(j.get("current"));
    // Needs current read first: readChain takes it as an argument.
    d.chain = readChain(j.get("chain"), d.current);
    const Json& slots = j.get("slots");
    // Entries past the twelfth are ignored.
    if (slots.isArray())
        for (size_t i = 0; i < size_t(kSlots) && i < slots.size(); ++i)
            d.slots[i] = readFloats(slots[i]);
    return d;
}

} // namespace vtl::flow
