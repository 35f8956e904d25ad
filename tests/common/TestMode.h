#pragma once

// Heavy sweeps run in a short mode unless VTL_FULL=1 is in the environment:
// they take one seeded item from each group of items that run the same code
// (a table kind, a category) instead of every item.

#include "core/Rng.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace vtl::test {

inline bool fullMode()
{
    const char* v = std::getenv("VTL_FULL");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// The candidates in the full mode; otherwise one candidate per distinct
// group(candidate), drawn with the seed, in the candidates' order.
template <typename GroupOf>
std::vector<int> sweepIndices(const std::vector<int>& candidates, uint64_t seed, GroupOf group)
{
    if (fullMode())
        return candidates;
    std::map<decltype(group(0)), std::vector<int>> members;
    for (int i : candidates)
        members[group(i)].push_back(i);
    Rng rng(seed);
    std::vector<int> picked;
    for (const auto& entry : members)
        picked.push_back(entry.second[size_t(rng.below(entry.second.size()))]);
    std::vector<int> out;
    for (int i : candidates)
        if (std::find(picked.begin(), picked.end(), i) != picked.end())
            out.push_back(i);
    return out;
}

} // namespace vtl::test
