/*
 * Converts a slot's effect data to and from a JSON object. Writing leaves out empty members and
 * reading turns absent ones back into empty ones, so both directions agree on what a missing key
 * means.
 */
#include "fx/FxInstanceData.h"

#include "fx/FxKind.h"

namespace vtl::fx {

namespace {

// One float per element of an array, or per member of an object (as 0).
// Non-finite and out-of-float-range numbers read as 0, as the writer would
// have written them.
std::vector<float> readFloats(const Json& j)
{
    // Sizing by the element count first keeps every position, so a bad number becomes a 0 in place
    // and does not shift the ones after it.
    std::vector<float> out(j.size(), 0.0f);
    if (j.isArray())
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = j[i].finiteFloat(0.0f);
    return out;
}

} // namespace

Json FxInstanceData::toJson() const
{
    Json o = Json::object();
    o["kind"] = kind;
    if (!bands.empty()) {
        Json all = Json::array();
        for (const std::vector<int32_t>& band : bands) {
            Json b = Json::array();
            for (int32_t slot : band)
                b.push(slot);
            all.push(std::move(b));
        }
        o["bands"] = std::move(all);
    }
    if (!ir.empty())
        o["ir"] = ir;
    if (!curve.empty())
        o["curve"] = Json::fromFloats(curve.data(), curve.size());
    if (!extra.empty())
        o["extra"] = Json::fromFloats(extra.data(), extra.size());
    return o;
}

FxInstanceData FxInstanceData::fromJson(const Json& j)
{
    FxInstanceData d;
    d.kind = j.get("kind").integer(0, 0, kNumKinds - 1);
    const Json& bands = j.get("bands");
    if (bands.isArray()) {
        d.bands.reserve(bands.size());
        for (const Json& band : bands.items()) {
            std::vector<int32_t> slots;
            if (band.isArray()) {
                slots.reserve(band.size());
                // A slot number beyond the range is clamped, not dropped, so the band keeps its
                // length and order.
                for (const Json& slot : band.items())
                    slots.push_back(slot.integer(0, 0, kNumSlots - 1));
            }
            // An entry that is not an array still adds an empty band, which keeps later bands at
            // their index.
            d.bands.push_back(std::move(slots));
        }
    }
    d.ir = j.get("ir").s();
    d.curve = readFloats(j.get("curve"));
    d.extra = readFloats(j.get("extra"));
    return d;
}

} // namespace vtl::fx
