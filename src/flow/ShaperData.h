#pragma once

#include "core/Json.h"

namespace vtl::flow {

// The card data of one shaper instance, kept in the patch.
struct ShaperData {
    Json toJson() const { return Json::object(); }
    // Never fails.
    static ShaperData fromJson(const Json&) { return {}; }

    bool operator==(const ShaperData&) const = default;
};

} // namespace vtl::flow
