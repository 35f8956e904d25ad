#include "sampler/ChopData.h"

#include <climits>

namespace vtl::chop {

Json LayerData::toJson() const
{
    Json o = Json::object();
    o["samplePath"] = samplePath;
    o["factoryIndex"] = factoryIndex;
    return o;
}

LayerData LayerData::fromJson(const Json& j)
{
    LayerData d;
    d.samplePath = j.get("samplePath").s();
    d.factoryIndex = j.get("factoryIndex").integer(-1, INT_MIN, INT_MAX);
    return d;
}

Json ChopData::toJson() const
{
    Json o = Json::object();
    Json all = Json::array();
    for (const LayerData& layer : layers)
        all.push(layer.toJson());
    o["layers"] = std::move(all);
    o["trigger"] = trigger;
    return o;
}

ChopData ChopData::fromJson(const Json& j)
{
    ChopData d;
    const Json& layers = j.get("layers");
    for (int i = 0; i < kLayers; ++i)
        if (!layers[size_t(i)].isNull())
            d.layers[size_t(i)] = LayerData::fromJson(layers[size_t(i)]);
    d.trigger = j.get("trigger").integer(0, 0, 4);
    return d;
}

} // namespace vtl::chop
