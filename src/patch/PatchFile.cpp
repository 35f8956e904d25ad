/*
 * Turns a whole patch into its JSON form and back. Parameter values are keyed by id instead of
 * position, so a file stays readable when registry indices change. Reading fills a temporary,
 * resolves it against the table and only then moves it to the caller.
 */
#include "patch/PatchFile.h"

#include "core/Numeric.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>

namespace vtl {

namespace {

constexpr const char* kFormat = "vantile-patch";
constexpr int kVersion = 1;

} // namespace

Json PatchFile::toJson(const ParamTable& table) const
{
    Json o = Json::object();
    o["format"] = kFormat;
    o["version"] = kVersion;
    Json& meta = o["meta"];
    meta["name"] = name;
    meta["author"] = author;
    meta["category"] = category;
    meta["comment"] = comment;
    Json& params = o["params"];
    params = Json::object();
    // The shorter length bounds the loop, so a value vector that does not match the table is never
    // read past its end.
    const size_t count = std::min(size_t(table.size()), values.size());
    for (size_t i = 0; i < count; ++i)
        params[table.specs[i].id] = double(values[i]);
    o["patch"] = patch.toJson();
    return o;
}

bool PatchFile::fromJson(const Json& j, const ParamTable& table, bool effectBuild, PatchFile& out)
{
    if (!j.isObject() || j.get("format").s() != kFormat)
        return false;
    const Json& version = j.get("version");
    // Rounds first: 1.4 passes as 1, while 1.5 becomes 2 and is refused. A missing or non-numeric
    // version is accepted.
    if ((version.isNumber() || version.isBool()) && std::round(version.num) > double(kVersion))
        return false;

    PatchFile f;
    const Json& meta = j.get("meta");
    f.name = meta.get("name").s();
    f.author = meta.get("author").s();
    f.category = meta.get("category").s();
    f.comment = meta.get("comment").s();
    // Defaults go in first, so parameters the file lacks or gives unusably keep them.
    f.values = table.defaults();
    for (const auto& [id, value] : j.get("params").members()) {
        const int index = table.find(id);
        // Not-a-number is treated as absent; the clamp is done in double so
        // huge values saturate at the range ends.
        if (index < 0 || !value.isNumber() || std::isnan(value.num))
            continue;
        const ParamSpec& spec = table.specs[size_t(index)];
        f.values[size_t(index)] = float(clampUnordered(value.num, double(spec.min), double(spec.max)));
    }
    f.patch = PatchData::fromJson(j.get("patch"), effectBuild);
    f.patch.resolve(table);
    out = std::move(f);
    return true;
}

} // namespace vtl
