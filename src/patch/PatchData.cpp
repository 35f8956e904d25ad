/*
 * Converts the patch record and its parts to and from JSON, and binds the parameter ids in it to
 * registry indices. Reading starts from the build's default record and replaces the sections it
 * finds, so a partial object still gives a whole record. MIDI links come out of reading unbound,
 * so resolve() has to run against the parameter table before their indices are used.
 */
#include "patch/PatchData.h"

#include "core/Params.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace vtl {

namespace {

// The slot number of an "fx" key, read the way atoi reads it (spaces, sign,
// leading digits; no digits read as 0) but without overflow: -1 outside 0..47.
int slotOfKey(const std::string& key)
{
    size_t i = 0;
    // The cast matters: passing a negative char to isspace is undefined.
    while (i < key.size() && std::isspace(static_cast<unsigned char>(key[i])))
        ++i;
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-'))
        negative = key[i++] == '-';
    int value = 0;
    // Growth stops at four digits, so value never exceeds 9999 and cannot overflow: "12345" stays
    // at 1234, which is still out of range.
    for (; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i)
        if (value < 1000)
            value = value * 10 + (key[i] - '0');
    if (negative)
        value = -value;
    // "-3" is refused, while "-0" and a key without digits both select slot 0.
    return value >= 0 && value < PatchData::kFxSlots ? value : -1;
}

Json linkToJson(const MidiLink& link)
{
    Json o = Json::object();
    o["cc"] = link.cc;
    o["ch"] = link.ch;
    o["param"] = link.param;
    o["min"] = double(link.min);
    o["max"] = double(link.max);
    return o;
}

MidiLink linkFromJson(const Json& j)
{
    MidiLink link;
    // The full int range is let through so that a bad controller number is not narrowed into a
    // valid one here; PatchData::fromJson drops the link instead.
    link.cc = j.get("cc").integer(-1, INT_MIN, INT_MAX);
    link.ch = j.get("ch").integer(-1, INT_MIN, INT_MAX);
    link.param = j.get("param").s();
    link.min = j.get("min").finiteFloat(0.0f);
    link.max = j.get("max").finiteFloat(1.0f);
    return link;
}

// Element i replaces item i only when it is an object.
template <typename T, size_t N, typename Read>
void readObjects(const Json& j, std::array<T, N>& items, Read read)
{
    // Positions are kept: [null, {...}] leaves item 0 as it was and reads item 1. Elements past N
    // are ignored.
    for (size_t i = 0; i < N; ++i)
        if (j[i].isObject())
            items[i] = read(j[i]);
}

} // namespace

Json OscPatchData::toJson() const
{
    Json o = Json::object();
    // Name and frames are stored only beside a path, so without one a frame length other than 2048
    // does not survive saving and loading.
    if (!path.empty()) {
        o["path"] = path;
        o["name"] = name;
        o["frames"] = frames;
    }
    if (!blend.empty())
        o["blend"] = blend;
    if (!warpCurve.points.empty())
        o["warpCurve"] = warpCurve.toJson();
    if (!warp2Curve.points.empty())
        o["warp2Curve"] = warp2Curve.toJson();
    if (waterfall)
        o["waterfall"] = true;
    // Zero is a real value and is written; a negative one is left out, and reading then restores
    // -1.
    if (strike >= 0)
        o["strike"] = strike;
    return o;
}

OscPatchData OscPatchData::fromJson(const Json& j)
{
    OscPatchData d;
    d.path = j.get("path").s();
    d.name = j.get("name").s();
    d.frames = j.get("frames").integer(2048, 256, 2048);
    d.blend = j.get("blend").s();
    d.warpCurve = DrawnCurve::fromJson(j.get("warpCurve"));
    d.warp2Curve = DrawnCurve::fromJson(j.get("warp2Curve"));
    d.waterfall = j.get("waterfall").flag(false);
    d.strike = j.get("strike").integer(-1, -1, INT_MAX);
    return d;
}

Json NoisePatchData::toJson() const
{
    Json o = Json::object();
    if (!path.empty())
        o["path"] = path;
    return o;
}

NoisePatchData NoisePatchData::fromJson(const Json& j)
{
    return {j.get("path").s()};
}

// The result refers to a record inside this object, so it must not outlive it.
flow::CardRecord PatchData::cardRecord(flow::Card card, int instance)
{
    const size_t k = size_t(std::clamp(instance, 0, kFlowInstances - 1));
    switch (flow::kCards[flow::cardIndex(card)]) {
    case flow::Card::Arp: return &arp[k];
    case flow::Card::Shaper: return &shaper[k];
    case flow::Card::Glitch: return &glitch[k];
    case flow::Card::Robin: break;
    }
    return &robin;
}

flow::ConstCardRecord PatchData::cardRecord(flow::Card card, int instance) const
{
    return const_cast<PatchData&>(*this).cardRecord(card, instance); // read through the const record only
}

PatchData PatchData::makeDefault(bool effectBuild)
{
    PatchData d;
    d.graph = graph::Graph::makeDefault(effectBuild);
    // Sets the kind explicitly, whatever a fresh FxInstanceData starts with.
    for (fx::FxInstanceData& slot : d.fx)
        slot.kind = 0;
    return d;
}

// Works from the stored ids each time, so it can run again after edits or with another table,
// though routes already dropped do not come back.
void PatchData::resolve(const ParamTable& table)
{
    // The test also stores dstIndex, so the routes that remain are bound in the same pass.
    std::erase_if(routes, [&](ModRoute& r) {
        r.dstIndex = table.find(r.dst);
        return r.dstIndex < 0 || r.src == ModSrc::None;
    });
    // Unlike routes, links to unknown parameters stay in the list and are still saved, so check
    // for a negative index before using one.
    for (MidiLink& link : midiMap)
        link.index = table.find(link.param);
    for (int s = 0; s < kFxSlots; ++s)
        for (std::vector<int32_t>& band : fx[size_t(s)].bands)
            std::erase(band, s);
}

Json PatchData::toJson() const
{
    Json o = Json::object();
    Json r = Json::array();
    for (const ModRoute& route : routes)
        r.push(route.toJson());
    o["routes"] = std::move(r);
    Json names = Json::array();
    for (const std::string& n : macroNames)
        names.push(n);
    o["macroNames"] = std::move(names);
    o["graph"] = graph.toJson();
    o["env"] = env.toJson();
    o["lfo"] = Json::fromRecords(lfo);
    o["shaper"] = Json::fromRecords(shaper);
    o["arp"] = Json::fromRecords(arp);
    o["glitch"] = Json::fromRecords(glitch);
    o["robin"] = robin.toJson();
    o["randomizer"] = randomizer.toJson();
    Json slots = Json::object();
    // Only slots with an Effect node in the graph are saved, keyed by slot number: a lone node
    // with instance 3 gives {"3": ...}. Settings left in other slots are lost on reload.
    for (int s = 0; s < kFxSlots; ++s)
        if (graph.find(graph::NodeKind::Effect, s) != 0)
            slots[std::to_string(s)] = fx[size_t(s)].toJson();
    o["fx"] = std::move(slots);
    o["chop"] = chop.toJson();
    o["osc"] = Json::fromRecords(osc);
    o["noise"] = Json::fromRecords(noise);
    Json links = Json::array();
    for (const MidiLink& link : midiMap)
        links.push(linkToJson(link));
    o["midiMap"] = std::move(links);
    // Left out at their defaults; reading takes absence as false here and as 0 for synSlots.
    if (lockMatrix)
        o["lockMatrix"] = true;
    if (synSlots != 0)
        o["synSlots"] = int(synSlots);
    o["ui"] = ui;
    return o;
}

PatchData PatchData::fromJson(const Json& j, bool effectBuild)
{
    PatchData d = makeDefault(effectBuild);
    if (!j.isObject())
        return d;

    // Routes are taken unfiltered here; resolve() removes the unusable ones once a table is at
    // hand.
    for (const Json& item : j.get("routes").items())
        d.routes.push_back(ModRoute::fromJson(item));
    for (size_t i = 0; i < size_t(kMacros); ++i)
        d.macroNames[i] = j.get("macroNames")[i].s();
    if (j.has("graph"))
        d.graph = graph::Graph::fromJson(j.get("graph"), effectBuild);
    if (j.has("env"))
        d.env = mod::EnvPatchData::fromJson(j.get("env"));
    readObjects(j.get("lfo"), d.lfo, mod::LfoPatchData::fromJson);
    readObjects(j.get("shaper"), d.shaper, flow::ShaperData::fromJson);
    readObjects(j.get("arp"), d.arp, flow::ArpData::fromJson);
    readObjects(j.get("glitch"), d.glitch, flow::GlitchData::fromJson);
    if (j.has("robin"))
        d.robin = flow::RobinData::fromJson(j.get("robin"));
    if (j.has("randomizer"))
        d.randomizer = flow::RandomizerData::fromJson(j.get("randomizer"));
    // Different spellings can name one slot: "7" and "07" both reach slot 7, and the later member
    // wins. Keys outside the slot range are skipped.
    for (const auto& [key, value] : j.get("fx").members()) {
        const int s = slotOfKey(key);
        if (s >= 0)
            d.fx[size_t(s)] = fx::FxInstanceData::fromJson(value);
    }
    if (j.has("chop"))
        d.chop = chop::ChopData::fromJson(j.get("chop"));
    readObjects(j.get("osc"), d.osc, OscPatchData::fromJson);
    readObjects(j.get("noise"), d.noise, NoisePatchData::fromJson);
    for (const Json& item : j.get("midiMap").items()) {
        MidiLink link = linkFromJson(item);
        // Checked after reading because linkFromJson accepts any number; a link without a
        // controller carries -1 and fails here.
        if (link.cc >= 0 && link.cc <= 127 && !link.param.empty())
            d.midiMap.push_back(std::move(link));
    }
    d.lockMatrix = j.get("lockMatrix").flag(false);
    d.synSlots = uint8_t(j.get("synSlots").integer(0, 0, 3));
    // Anything but an object is ignored, so ui remains the empty object set by default.
    if (j.get("ui").isObject())
        d.ui = j.get("ui");
    return d;
}

std::string macroDisplayName(const PatchData& patch, int index)
{
    if (index >= 0 && index < PatchData::kMacros && !patch.macroNames[size_t(index)].empty())
        return patch.macroNames[size_t(index)];
    // An index outside the macros still gets a numbered name. Widening before the addition keeps
    // INT_MAX from overflowing.
    return "Macro " + std::to_string(int64_t(index) + 1);
}

} // namespace vtl
