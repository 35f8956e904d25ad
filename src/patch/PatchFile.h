#pragma once

#include "core/Json.h"
#include "patch/PatchData.h"

#include <string>
#include <vector>

namespace vtl {

class ParamTable;

// A whole patch: the unit of presets, patch loads and the saved state. Its
// file form is the ".vantile" JSON object {"format": "vantile-patch",
// "version": 1, "meta", "params", "patch"}.
struct PatchFile {
    std::string name;
    std::string author;
    std::string category;
    std::string comment;
    std::vector<float> values; // registry order, each in the parameter's own units
    PatchData patch;

    Json toJson(const ParamTable& table) const;
    // False (and `out` untouched) for a non-object, a wrong "format" or a
    // newer "version"; everything else is repaired section by section. The
    // result is resolved against `table`.
    static bool fromJson(const Json& j, const ParamTable& table, bool effectBuild, PatchFile& out);
};

} // namespace vtl
