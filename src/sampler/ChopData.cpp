/*
 * Converts the chop sampler's patch record to and from JSON, one level at a time: the record holds
 * layers, a layer holds its slices and the settings for the whole sample. Reading starts from
 * default-constructed structs and replaces what the JSON supplies, with numbers forced into range
 * field by field. Relations between fields, such as start against end, are not checked here. The
 * key strings form the stored format, so the writer and reader of each level have to use the same
 * ones.
 */
#include "sampler/ChopData.h"

#include <algorithm>
#include <climits>

namespace vtl::chop {

namespace {

// A number field: absent, of another kind or not finite gives `def`; then
// the clamp, in double so that huge values saturate.
float number(const Json& j, const char* key, float def, float lo, float hi)
{
    // A volume of 3.5, for example, comes back as 2, and a missing one as 1.
    return float(std::clamp(j.get(key).finite(double(def)), double(lo), double(hi)));
}

Json sliceToJson(const ChopSlice& s)
{
    // A new ChopSlice field needs a line here and one in sliceFromJson(), otherwise it is lost
    // when a patch is saved and loaded.
    Json o = Json::object();
    o["start"] = s.start;
    o["end"] = s.end;
    o["pitch"] = double(s.pitch);
    o["fine"] = double(s.fine);
    o["attack"] = double(s.attack);
    o["decay"] = double(s.decay);
    o["sustain"] = double(s.sustain);
    o["release"] = double(s.release);
    o["volume"] = double(s.volume);
    o["stretch"] = double(s.stretch);
    o["stretchMode"] = s.stretchMode;
    o["reverse"] = s.reverse;
    o["pingPong"] = s.pingPong;
    o["ppRate"] = double(s.ppRate);
    o["key"] = s.key;
    return o;
}

ChopSlice sliceFromJson(const Json& j)
{
    ChopSlice s;
    // Start and end are limited separately, so a slice whose start is not below its end is
    // accepted; ChopSlice gives that case a meaning of its own.
    s.start = j.get("start").integer(0, 0, INT_MAX);
    s.end = j.get("end").integer(0, 0, INT_MAX);
    // The fallbacks repeat the member defaults of ChopSlice, so a missing field gives the same
    // slice as a fresh one. Change both together.
    s.pitch = number(j, "pitch", 0.0f, -12.0f, 12.0f);
    s.fine = number(j, "fine", 0.0f, -50.0f, 50.0f);
    s.attack = number(j, "attack", 0.002f, 0.0f, 2.0f);
    s.decay = number(j, "decay", 0.0f, 0.0f, 2.0f);
    s.sustain = number(j, "sustain", 1.0f, 0.0f, 1.0f);
    s.release = number(j, "release", 0.05f, 0.001f, 5.0f);
    s.volume = number(j, "volume", 1.0f, 0.0f, 2.0f);
    s.stretch = number(j, "stretch", 1.0f, 0.1f, 15.0f);
    s.stretchMode = j.get("stretchMode").integer(0, 0, 3);
    s.reverse = j.get("reverse").flag(false);
    s.pingPong = j.get("pingPong").flag(false);
    s.ppRate = number(j, "ppRate", 1.0f, 0.1f, 8.0f);
    // Any result below -1 becomes -1, so a negative key has just one meaning: the note follows
    // from the slice's index.
    s.key = std::max(j.get("key").integer(-1, INT_MIN, 127), -1);
    return s;
}

} // namespace

Json LayerData::toJson() const
{
    Json o = Json::object();
    // Only references to the audio are written, by path, name and factory index; the sample itself
    // is not part of the record.
    o["samplePath"] = samplePath;
    o["sampleName"] = sampleName;
    o["factoryIndex"] = factoryIndex;
    o["sliced"] = sliced;
    o["loop"] = loop;
    o["bpm"] = double(bpm);
    o["bpmLocked"] = bpmLocked;
    o["detectedBpm"] = double(detectedBpm);
    o["whole"] = sliceToJson(whole);
    Json all = Json::array();
    for (const ChopSlice& s : slices)
        all.push(sliceToJson(s));
    o["slices"] = std::move(all);
    return o;
}

LayerData LayerData::fromJson(const Json& j)
{
    LayerData d;
    if (j.get("samplePath").isString())
        d.samplePath = j.get("samplePath").s();
    if (j.get("sampleName").isString())
        d.sampleName = j.get("sampleName").s();
    d.factoryIndex = j.get("factoryIndex").integer(-1, INT_MIN, INT_MAX);
    d.sliced = j.get("sliced").flag(true);
    d.loop = j.get("loop").flag(false);
    d.bpmLocked = j.get("bpmLocked").flag(false);
    d.bpm = number(j, "bpm", 120.0f, 20.0f, 999.0f);
    d.detectedBpm = number(j, "detectedBpm", 0.0f, 0.0f, 999.0f);
    if (j.isObject() && j.has("whole"))
        d.whole = sliceFromJson(j.get("whole"));
    const Json& slices = j.get("slices");
    if (slices.isArray()) {
        d.slices.reserve(slices.size());
        // Each item gives one slice in the stored order. Since slice i is chop i, dropping or
        // sorting items would move chops to other notes.
        for (const Json& s : slices.items())
            d.slices.push_back(sliceFromJson(s));
    }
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
    // Runs over the fixed number of layers, whatever the array holds: further entries are ignored,
    // and a null one leaves its layer at the defaults.
    for (int i = 0; i < kLayers; ++i)
        if (!layers[size_t(i)].isNull())
            d.layers[size_t(i)] = LayerData::fromJson(layers[size_t(i)]);
    d.trigger = j.get("trigger").integer(0, 0, 4);
    return d;
}

} // namespace vtl::chop
