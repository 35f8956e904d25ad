#pragma once

#include "core/Json.h"

namespace vtl::flow {

// The card data of one arpeggiator instance, kept in the patch.
struct ArpData {
    Json toJson() const { return Json::object(); }
    // Never fails.
    static ArpData fromJson(const Json&) { return {}; }

    bool operator==(const ArpData&) const = default;
};

} // namespace vtl::flow
