#include "flow/RobinData.h"

namespace vtl::flow {

Json RobinData::toJson() const
{
    Json o = Json::object();
    Json ord = Json::array();
    for (int32_t s : order)
        ord.push(s);
    o["order"] = std::move(ord);
    o["current"] = current;
    Json ch = Json::array();
    for (int32_t s : chain)
        ch.push(s);
    o["chain"] = std::move(ch);
    Json all = Json::array();
    for (const std::vector<float>& slot : slots)
        all.push(Json::fromFloats(slot.data(), slot.size()));
    o["slots"] = std::move(all);
    return o;
}

RobinData RobinData::fromJson(const Json& j)
{
    RobinData d;
    const Json& order = j.get("order");
    if (order.isArray())
        for (const Json& s : order.items())
            d.order.push_back(s.integer(0, 0, 7));
    d.current = j.get("current").integer(0, 0, kSlots - 1);
    d.chain.clear();
    const Json& chain = j.get("chain");
    if (chain.isArray())
        for (const Json& s : chain.items()) {
            if (int(d.chain.size()) >= kMaxChain)
                break;
            d.chain.push_back(s.integer(0, 0, kSlots - 1));
        }
    if (d.chain.empty())
        d.chain.push_back(d.current);
    const Json& slots = j.get("slots");
    if (slots.isArray())
        for (size_t i = 0; i < size_t(kSlots) && i < slots.size(); ++i) {
            const Json& slot = slots[i];
            if (!slot.isArray())
                continue;
            d.slots[i].reserve(slot.size());
            for (const Json& v : slot.items())
                d.slots[i].push_back(v.finiteFloat(0.0f));
        }
    return d;
}

} // namespace vtl::flow
