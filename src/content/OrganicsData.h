#pragma once

#include "content/ContentId.h"
#include "content/SampleData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vtl {

// An immutable instrument, shared through shared pointers to const. Models 0
// to 13 are modelled instruments whose params are the 27 recipe values in
// field order; model 14 is a sampled instrument with four params per zone
// (lowest key, highest key, lowest velocity, highest velocity) and one sample,
// root key and top velocity per zone. Modelled instruments leave the zone
// lists empty.
struct OrganicsData {
    uint64_t id = ContentId::next();
    std::string name;
    std::string category; // the category's name
    int32_t model = 0;
    std::vector<float> params;
    std::vector<std::shared_ptr<const SampleData>> zoneSamples;
    std::vector<int32_t> zoneRootKeys;
    std::vector<int32_t> zoneTopVelocities;
};

} // namespace vtl
