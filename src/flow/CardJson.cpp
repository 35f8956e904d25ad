/*
 * Reads slot indices, slot chains and float lists from JSON, replacing unusable values instead of
 * failing, and writes integer lists back.
 */
#include "flow/CardJson.h"

#include <algorithm>

namespace vtl::flow {

int32_t readSlotIndex(const Json& j)
{
    return j.integer(0, 0, kCardSlots - 1);
}

std::vector<int32_t> readChain(const Json& j, int32_t current)
{
    std::vector<int32_t> chain;
    if (j.isArray())
        for (const Json& e : j.items()) {
            if (int(chain.size()) >= kMaxChain)
                break;
            chain.push_back(readSlotIndex(e));
        }
    // Leaves the chain with at least one entry, so current must have been read before this call.
    if (chain.empty())
        chain.push_back(current);
    return chain;
}

Json intsJson(const std::vector<int32_t>& values)
{
    Json a = Json::array();
    for (int32_t v : values)
        a.push(v);
    return a;
}

std::vector<float> readFloats(const Json& j, size_t maxCount)
{
    std::vector<float> out;
    if (!j.isArray())
        return out;
    // Capping the count first also bounds the memory reserved.
    const size_t n = std::min(j.size(), maxCount);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back(j[i].finiteFloat(0.0f));
    return out;
}

} // namespace vtl::flow
