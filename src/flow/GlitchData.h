#pragma once

#include "core/Json.h"

namespace vtl::flow {

// The card data of one glitch instance, kept in the patch.
struct GlitchData {
    Json toJson() const { return Json::object(); }
    // Never fails.
    static GlitchData fromJson(const Json&) { return {}; }

    bool operator==(const GlitchData&) const = default;
};

} // namespace vtl::flow
