/*
 * Turns chained recipe calls into parameter writes, modulation routes and graph edits on one
 * PresetBuilder. Most setters join a prefix, a 1-based number and a suffix into an id and pass it
 * to set(), which does nothing on a dry designer; code that touches the builder directly has to
 * check dry first, because the pointer is null there. Oscillator and effect calls also record the
 * engine, kind and type, which later knob calls need to convert units, so osc() comes before
 * knob() and fx() before fxKnob(). Card methods wire the note graph, load a preset and then
 * overwrite single values.
 */
#include "presets/Designer.h"

#include "flow/CardPresets.h"
#include "flow/CardSlots.h"
#include "flow/ShapeLibrary.h"
#include "fx/FxRegistry.h"
#include "mod/FilterTypes.h"
#include "mod/LfoLibrary.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace vtl::presets {

namespace {

// Guards appends to the list below. As a function-local static it is constructed on first use,
// which the language makes thread-safe and independent of static initialisation order.
std::mutex& warningsMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::string>& warnings()
{
    static std::vector<std::string> list;
    return list;
}

std::string num(const char* head, int n, const char* tail)
{
    return head + std::to_string(n) + tail;
}

std::string oscId(int o, const std::string& suffix)
{
    return oscPrefix(o) + suffix;
}

// "fx01_" for slot 0 .. "fx48_" for slot 47.
std::string fxPrefix(int s)
{
    // Slot -1 would give "fx00_", so callers that write test the slot first.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "fx%02d_", s + 1);
    return prefix;
}

// Gate for the oscillator setters: an index outside 0..7 turns the call into a no-op that is not
// counted in unknownIds. It also keeps the shift and the array index in osc() within bounds.
bool validOsc(int o)
{
    return o >= 0 && o < 8;
}

// Shared by both knob descriptor types, which only need min, max and toNorm. The value is clamped
// in its own units before the mapping and the result is clamped again after it: on a 0..100 knob,
// 130 is mapped as 100.
template <typename Desc>
float position(const Desc& d, float value)
{
    // Tested first because std::clamp hands NaN straight through.
    if (std::isnan(value))
        return 0.0f;
    // A descriptor may list its ends in descending order, and std::clamp requires the low bound
    // not to exceed the high one.
    const float lo = std::min(d.min, d.max);
    const float hi = std::max(d.min, d.max);
    return std::clamp(d.toNorm(std::clamp(value, lo, hi)), 0.0f, 1.0f);
}

} // namespace

float knobPosition(const osc::KnobDesc& d, float value)
{
    return position(d, value);
}

float knobPosition(const fx::KnobDesc& d, float value)
{
    return position(d, value);
}

int modeDefault(int def)
{
    return std::clamp(def, 0, 63);
}

// Returns the live list without taking the mutex; a concurrent append could reallocate it under
// the reader.
const std::vector<std::string>& designWarnings()
{
    return warnings();
}

// A dry designer leaves the builder null. A full one starts with the same routing value that
// parallel(true) writes, so a recipe has to call parallel(false) to change it.
Designer::Designer(bool isDry) : dry(isDry)
{
    if (dry)
        return;
    builder = std::make_unique<PresetBuilder>(false);
    set("filt_routing", 1.0f);
}

// An unknown id is counted but still handed to the builder, so a misspelt id shows up in
// unknownIds and does not stop the recipe.
Designer& Designer::set(const std::string& id, float value)
{
    if (dry)
        return *this;
    if (params().find(id) < 0)
        ++unknownIds;
    builder->set(id, value);
    return *this;
}

Designer& Designer::setNorm(const std::string& id, float position)
{
    if (dry)
        return *this;
    if (params().find(id) < 0)
        ++unknownIds;
    builder->setNorm(id, position);
    return *this;
}

// An unknown id reads as 0. On a dry designer this is the registry default whatever was set
// before, so a recipe that branches on it can decide differently dry and full.
float Designer::get(const std::string& id) const
{
    const int index = params().find(id);
    if (index < 0)
        return 0.0f;
    if (dry || size_t(index) >= builder->values.size())
        return params().specs[size_t(index)].def;
    return builder->values[size_t(index)];
}

// The type becomes the file's category and the description its comment; styles and nouns are not
// carried over. A dry designer returns a default-constructed file.
PatchFile Designer::finish(const Meta& meta)
{
    if (dry)
        return PatchFile{};
    PatchFile file = builder->build();
    file.name = meta.name;
    file.category = meta.type;
    file.comment = meta.description;
    return file;
}

// The mask and engine are recorded before the dry test, so both kinds of designer agree on which
// oscillators are in use: oscillators 0 and 2 give mask 5. The full path then resets the engine's
// knobs and modes to their defaults, so knob() and mode() calls have to follow this one.
Designer& Designer::osc(int o, osc::EngineType engine, int source, float level)
{
    if (!validOsc(o))
        return *this;
    oscMask |= 1u << o;
    oscEngine[size_t(o)] = int(engine);
    if (dry)
        return *this;
    set(oscId(o, "on"), 1.0f);
    set(oscId(o, "engine"), float(int(engine)));
    set(oscId(o, "source"), float(source));
    set(oscId(o, "level"), level);
    const osc::EngineDesc& desc = osc::engineDesc(engine);
    for (int k = 0; k < osc::kNumEngineKnobs; ++k) {
        const osc::KnobDesc& d = desc.knobs[size_t(k)];
        // A knob without a name is unused by this engine and is stored as 0. The loop counts from
        // 0 but ids count from 1, so k = 0 writes "k1".
        const float v = d.name.empty() ? 0.0f : std::clamp(d.toNorm(d.def), 0.0f, 1.0f);
        set(oscId(o, num("k", k + 1, "")), v);
    }
    for (int m = 0; m < osc::kNumEngineModes; ++m)
        set(oscId(o, num("m", m + 1, "")), float(modeDefault(desc.modes[size_t(m)].def)));
    return *this;
}

// Takes k from 1 and converts the value with the descriptor of the engine that osc() recorded.
// Without an earlier osc() call the record is 0, so the range of engine 0 would be used.
Designer& Designer::knob(int o, int k, float value)
{
    if (dry || !validOsc(o) || k < 1 || k > osc::kNumEngineKnobs)
        return *this;
    const osc::EngineDesc& desc = osc::engineDesc(osc::EngineType(oscEngine[size_t(o)]));
    return set(oscId(o, num("k", k, "")), knobPosition(desc.knobs[size_t(k - 1)], value));
}

Designer& Designer::mode(int o, int m, int value)
{
    return validOsc(o) ? set(oscId(o, num("m", m, "")), float(value)) : *this;
}

Designer& Designer::tune(int o, int oct, int semi, float cent)
{
    if (!validOsc(o))
        return *this;
    return set(oscId(o, "oct"), float(oct)).set(oscId(o, "semi"), float(semi)).set(oscId(o, "cent"), cent);
}

Designer& Designer::unison(int o, int voices, float detune, float width, int stack, float blend)
{
    if (!validOsc(o))
        return *this;
    set(oscId(o, "uniVoices"), float(voices)).set(oscId(o, "uniDetune"), detune).set(oscId(o, "uniWidth"), width);
    return set(oscId(o, "uniStack"), float(stack)).set(oscId(o, "uniBlend"), blend);
}

Designer& Designer::sub(int o, float level, int oct, int shape)
{
    if (!validOsc(o))
        return *this;
    return set(oscId(o, "sub"), level).set(oscId(o, "subOct"), float(oct)).set(oscId(o, "subShape"), float(shape));
}

Designer& Designer::send(int o, float toFilter1, float toFilter2)
{
    return validOsc(o) ? set(oscId(o, "f1"), toFilter1).set(oscId(o, "f2"), toFilter2) : *this;
}

Designer& Designer::pan(int o, float p)
{
    return validOsc(o) ? set(oscId(o, "pan"), p) : *this;
}

Designer& Designer::phase(int o, float ph, float random)
{
    return validOsc(o) ? set(oscId(o, "phase"), ph).set(oscId(o, "rand"), random) : *this;
}

// The three ids share one stem: slot 2 writes "b2Mode", "b2Src" and, for the amount, plain "b2"
// behind the oscillator prefix.
Designer& Designer::blend(int o, int slot, int mode, int sourceOsc, float amount)
{
    if (!validOsc(o))
        return *this;
    const std::string b = oscId(o, num("b", slot, ""));
    return set(b + "Mode", float(mode)).set(b + "Src", float(sourceOsc)).set(b, amount);
}

Designer& Designer::warp2(int o, int mode, float amount)
{
    return validOsc(o) ? set(oscId(o, "warp2Mode"), float(mode)).set(oscId(o, "warp2"), amount) : *this;
}

Designer& Designer::cuts(int o, float low, float high)
{
    return validOsc(o) ? set(oscId(o, "low"), low).set(oscId(o, "high"), high) : *this;
}

Designer& Designer::porta(int o, float amount)
{
    return validOsc(o) ? set(oscId(o, "porta"), amount) : *this;
}

Designer& Designer::noise(int type, float level, float toFilter1, float toFilter2)
{
    set("noise1_on", 1.0f).set("noise1_type", float(type)).set("noise1_level", level);
    return set("noise1_f1", toFilter1).set("noise1_f2", toFilter2);
}

// A null name is looked up as an empty string. A name that is not found falls back to type 1 and
// leaves a warning, so the recipe still yields a patch; the dry test comes first, so a dry run
// reports nothing.
Designer& Designer::filter(int n, const char* typeName, float cut, float res, float drive)
{
    if (dry)
        return *this;
    const std::string name = typeName != nullptr ? typeName : "";
    int type = filter::findType(name);
    if (type < 0) {
        type = 1;
        // The list is shared by designers on any thread. The lock ends with this block, before the
        // parameter writes.
        const std::lock_guard<std::mutex> lock(warningsMutex());
        warnings().push_back("unknown filter type " + name);
    }
    const std::string f = num("f", n, "_");
    return set(f + "type", float(type)).set(f + "cut", cut).set(f + "res", res).set(f + "drive", drive);
}

Designer& Designer::filterMore(int n, float env, float track, float vel, float mix)
{
    const std::string f = num("f", n, "_");
    return set(f + "env", env).set(f + "track", track).set(f + "vel", vel).set(f + "mix", mix);
}

Designer& Designer::filterSends(int n, bool sub, bool noise)
{
    const std::string f = num("f", n, "_");
    return set(f + "sendSub", sub ? 1.0f : 0.0f).set(f + "sendNoise", noise ? 1.0f : 0.0f);
}

Designer& Designer::parallel(bool isParallel)
{
    return set("filt_routing", isParallel ? 1.0f : 0.0f);
}

Designer& Designer::env(int n, float attack, float decay, float sustain, float release, float attackCurve,
                        float decayCurve, float releaseCurve)
{
    const std::string e = num("env", n, "_");
    set(e + "attack", attack).set(e + "decay", decay).set(e + "sustain", sustain).set(e + "release", release);
    return set(e + "aCurve", attackCurve).set(e + "dCurve", decayCurve).set(e + "rCurve", releaseCurve);
}

// Writes the switch together with the time, so a delay of 0 still leaves delayOn set.
Designer& Designer::envDelay(int n, float delay)
{
    const std::string e = num("env", n, "_");
    return set(e + "delayOn", 1.0f).set(e + "delay", delay);
}

Designer& Designer::envLoop(int n, bool loop)
{
    return set(num("env", n, "_loop"), loop ? 1.0f : 0.0f);
}

// Clears sync at the end, so calling this after lfoSync() puts the LFO back on its free rate.
Designer& Designer::lfo(int n, int shape, float rate, float depth, int mode)
{
    const std::string l = num("lfo", n, "_");
    set(l + "shape", float(shape)).set(l + "rate", rate).set(l + "depth", depth).set(l + "mode", float(mode));
    return set(l + "sync", 0.0f);
}

Designer& Designer::lfoSync(int n, int shape, int division, float depth, int mode)
{
    // Has to run first: lfo() writes sync as 0, which would undo the 1 written below.
    lfo(n, shape, 1.0f, depth, mode);
    const std::string l = num("lfo", n, "_");
    return set(l + "sync", 1.0f).set(l + "div", float(division));
}

// Copies a library pattern into slot 0 of the LFO's patch data and selects that slot. The index is
// clamped, so one past the end picks the last pattern.
Designer& Designer::lfoPattern(int n, int libraryIndex)
{
    if (dry || n < 1 || n > PatchData::kLfos)
        return *this;
    const auto& library = mod::lfoLibrary();
    const int i = std::clamp(libraryIndex, 0, int(library.size()) - 1);
    const mod::LfoPattern& pattern = library[size_t(i)].pattern;
    mod::LfoPatchData& data = builder->patch.lfo[size_t(n - 1)];
    data.slots[0] = pattern;
    data.current = 0;
    // Keeps the shape parameter in step with the copied pattern. A later lfo() call on the same
    // LFO would overwrite it.
    return set(num("lfo", n, "_shape"), float(pattern.shape));
}

Designer& Designer::lfoMore(int n, float rise, float delay, float smooth, bool mono)
{
    const std::string l = num("lfo", n, "_");
    return set(l + "rise", rise).set(l + "delay", delay).set(l + "smooth", smooth).set(l + "mono", mono ? 1.0f : 0.0f);
}

// The two switches move together: legato writes voice_mode 2 with voice_always 0, plain mono
// writes 1 with 1.
Designer& Designer::mono(bool legato, float porta)
{
    set("voice_mode", legato ? 2.0f : 1.0f).set("voice_porta", porta);
    return set("voice_always", legato ? 0.0f : 1.0f);
}

Designer& Designer::voices(int count)
{
    return set("voice_count", float(count));
}

Designer& Designer::gain(float decibels)
{
    return set("master_gain", decibels);
}

Designer& Designer::route(ModSrc src, const std::string& id, float amount, bool bipolar)
{
    if (dry)
        return *this;
    if (params().find(id) < 0)
        ++unknownIds;
    builder->route(src, id, amount, bipolar);
    return *this;
}

// Adds the route through route(), so an unknown id is counted there, then sets the second source
// on the new entry.
Designer& Designer::routeAux(ModSrc src, const std::string& id, float amount, ModSrc aux, bool bipolar)
{
    if (dry)
        return *this;
    const size_t before = builder->patch.routes.size();
    route(src, id, amount, bipolar);
    // If the list did not grow, the last entry belongs to an earlier call and must not receive
    // this aux source.
    if (builder->patch.routes.size() > before)
        builder->patch.routes.back().aux = aux;
    return *this;
}

// Counted before the tests, so dry and full runs agree on macroCount; a number out of range is
// counted too.
Designer& Designer::macro(int n, const std::string& name, float value)
{
    ++macroCount;
    if (dry || n < 1 || n > PatchData::kMacros)
        return *this;
    builder->patch.macroNames[size_t(n - 1)] = name;
    return set(num("macro", n, ""), value);
}

Designer& Designer::macroRoute(int n, const std::string& id, float amount)
{
    // Relies on the macro sources being consecutive in ModSrc: n = 3 gives Macro1 + 2.
    return route(ModSrc(int(ModSrc::Macro1) + n - 1), id, amount, false);
}

// A dry designer hands out 0, 1, 2 and so on from its own counter, while a full one takes the slot
// from the builder. Only the dry path advances fxCount; only the full path records kind and type,
// because fxKnob() returns early when dry.
int Designer::fx(fx::Kind kind, int type, uint8_t lit, bool send)
{
    if (dry) {
        if (fxCount >= kSlots)
            return -1;
        return fxCount++;
    }
    const int s = builder->addRackFx(kind, lit, send);
    if (s < 0)
        return -1;
    fxKind[size_t(s)] = int(kind);
    fxType[size_t(s)] = type;
    const std::string x = fxPrefix(s);
    // The card's values form one block that starts at its "kind" parameter. The size test keeps
    // the defaults, written straight into the vector, inside it; kind, type and on are set
    // afterwards so that they have the last word.
    const int first = params().find(x + "kind");
    if (first >= 0 && builder->values.size() >= size_t(first) + fx::kCardValues)
        fx::applyCardDefaults(int(kind), type, builder->values.data() + first);
    set(x + "kind", float(int(kind))).set(x + "type", float(type)).set(x + "on", 1.0f);
    return s;
}

std::string Designer::fxId(int s, int k) const
{
    return fxPrefix(s) + num("p", k, "");
}

// Here k counts from 1, as in the ids, while the descriptor lookup counts from 0. The range shown
// by the descriptor depends on the type as well as the kind, so both are taken from what fx()
// recorded.
Designer& Designer::fxKnob(int s, int k, float value)
{
    if (dry || s < 0 || s >= kSlots)
        return *this;
    const fx::KnobDesc& d = fx::knobDesc(fxKind[size_t(s)], fxType[size_t(s)], k - 1);
    return set(fxId(s, k), knobPosition(d, value));
}

Designer& Designer::fxPill(int s, int p, bool on)
{
    if (s < 0 || s >= kSlots)
        return *this;
    return set(fxPrefix(s) + num("pill", p, ""), on ? 1.0f : 0.0f);
}

Designer& Designer::fxMenu(int s, int m, int value)
{
    if (s < 0 || s >= kSlots)
        return *this;
    return set(fxPrefix(s) + num("menu", m, ""), float(value));
}

// Null when dry, when the card has no parameters in the registry, or when its block would run past
// the vector. The pointer goes into the builder's vector, so fetch it again for each use rather
// than keeping it across calls that might resize it.
float* Designer::cardValues(flow::Card card)
{
    if (dry || builder->values.empty())
        return nullptr;
    const int base = flow::flowParamBase(params(), card, 0);
    if (base < 0 || size_t(base) + size_t(flow::flowParamCount(card)) > builder->values.size())
        return nullptr;
    return builder->values.data() + base;
}

// The preset number is clamped to the list, so a negative one loads the first preset and one too
// large the last.
void Designer::loadCardPreset(flow::Card card, int preset)
{
    float* values = cardValues(card);
    if (values == nullptr)
        return;
    const auto& list = flow::factoryPresets(card);
    const flow::FlowPreset& p = list[size_t(std::clamp(preset, 0, int(list.size()) - 1))];
    PatchData& patch = builder->patch;
    flow::applyPreset(card, p, values, patch.cardRecord(card, 0));
}

// The index is relative to the card's own block. An unknown suffix is dropped without being
// counted, whereas flowSet() goes through set() and counts it.
void Designer::cardWrite(flow::Card card, const std::string& suffix, float value)
{
    float* values = cardValues(card);
    const int at = flow::flowParamIndex(card, suffix);
    if (values != nullptr && at >= 0)
        values[at] = value;
}

// Writes all eight stations, zeros included, so a loaded preset's choice is replaced: mask 5 turns
// on stationA and stationC and turns off the other six. Call it after switchOn().
void Designer::setStations(uint8_t mask)
{
    for (int i = 0; i < 8; ++i)
        cardWrite(flow::Card::Robin, std::string("station") + char('A' + i), (mask >> i) & 1u ? 1.0f : 0.0f);
}

// Node id 0 means not found. An existing node is reused where it stands, so repeated calls do not
// add a second one.
uint32_t Designer::ensureNode(graph::NodeKind kind, float x, float y)
{
    graph::Graph& g = builder->patch.graph;
    const uint32_t found = g.find(kind, 0);
    return found != 0 ? found : g.addNode(kind, 0, x, y);
}

// Moves the chosen sources from the direct MIDI cable to this node. Only bits 0..3 count, and a
// source missing from the graph is skipped: mask 5 rewires sources 0 and 2.
Designer& Designer::connectNotes(uint32_t node, uint8_t mask)
{
    if (dry)
        return *this;
    graph::Graph& g = builder->patch.graph;
    const uint32_t midi = g.find(graph::NodeKind::MidiIn, 0);
    for (int i = 0; i < 4; ++i) {
        if (((mask >> i) & 1u) == 0)
            continue;
        const uint32_t target = g.find(graph::NodeKind::Source, i);
        if (target == 0)
            continue;
        // Without this the source would receive the notes twice, once directly and once through
        // the node.
        g.disconnect(midi, target, graph::CableKind::Note);
        g.connect(node, target, graph::CableKind::Note);
    }
    return *this;
}

Designer& Designer::flowSet(flow::Card card, const std::string& suffix, float value)
{
    return set(flow::flowPrefix(card, 0) + suffix, value);
}

uint32_t Designer::addNoteNode(graph::NodeKind kind, uint32_t from, float y)
{
    graph::Graph& g = builder->patch.graph;
    const uint32_t node = g.addNode(kind, 0, 160.0f, y);
    g.connect(from, node, graph::CableKind::Note);
    return node;
}

void Designer::switchOn(flow::Card card, int preset)
{
    loadCardPreset(card, preset);
    // Follows the preset load, so the preset cannot overwrite what switching the card on writes
    // into the same values.
    flow::addCardToChain(card, cardValues(card));
}

// Notes run from MIDI In through the arp node to the masked sources. A negative rate keeps the
// preset's own; any other is written last, since loading the preset would replace it.
Designer& Designer::arp(int preset, uint8_t mask, int rate)
{
    if (dry)
        return *this;
    const uint32_t midi = builder->patch.graph.find(graph::NodeKind::MidiIn, 0);
    connectNotes(addNoteNode(graph::flowNode(flow::Card::Arp), midi, 520.0f), mask);
    switchOn(flow::Card::Arp, preset);
    if (rate >= 0)
        flowSet(flow::Card::Arp, "rate", float(rate));
    return *this;
}

Designer& Designer::robin(int preset, uint8_t mask)
{
    if (dry)
        return *this;
    const uint32_t midi = builder->patch.graph.find(graph::NodeKind::MidiIn, 0);
    connectNotes(addNoteNode(graph::flowNode(flow::Card::Robin), midi, 680.0f), mask);
    switchOn(flow::Card::Robin, preset);
    setStations(mask);
    return *this;
}

// Puts the two cards in series, MIDI In to Arp to Robin to the sources. Calling arp() and robin()
// one after the other would instead feed both nodes from MIDI In side by side.
Designer& Designer::arpRobin(int arpPreset, int robinPreset, uint8_t mask, int rate)
{
    if (dry)
        return *this;
    const uint32_t midi = builder->patch.graph.find(graph::NodeKind::MidiIn, 0);
    const uint32_t arpNode = addNoteNode(graph::flowNode(flow::Card::Arp), midi, 520.0f);
    connectNotes(addNoteNode(graph::flowNode(flow::Card::Robin), arpNode, 680.0f), mask);
    switchOn(flow::Card::Arp, arpPreset);
    switchOn(flow::Card::Robin, robinPreset);
    setStations(mask);
    if (rate >= 0)
        flowSet(flow::Card::Arp, "rate", float(rate));
    return *this;
}

Designer& Designer::shaper(int preset)
{
    if (dry)
        return *this;
    ensureNode(graph::flowNode(flow::Card::Shaper), 1200.0f, 520.0f);
    switchOn(flow::Card::Shaper, preset);
    // Replaces the trigger mode of all the preset's lanes with 3, the MIDI setting also used in
    // shaperGate().
    for (int lane = 1; lane <= kNumShaperLanes; ++lane)
        cardWrite(flow::Card::Shaper, num("l", lane, "_trig"), 3.0f);
    return *this;
}

// Builds a single volume lane from a named library shape instead of loading a preset; the other
// lanes are not touched here.
Designer& Designer::shaperGate(const std::string& shape, int rate, float depth)
{
    if (dry)
        return *this;
    ensureNode(graph::flowNode(flow::Card::Shaper), 1200.0f, 520.0f);
    flow::addCardToChain(flow::Card::Shaper, cardValues(flow::Card::Shaper));
    // The curve lives in the patch record while the lane's settings are parameters, so the lane is
    // turned on in both places. Index 0 here is "l1_" in the ids.
    flow::ShaperLane& lane = builder->patch.shaper[0].slots[0].lanes[0];
    flow::makeLibraryShape(shape, lane, 7);
    lane.on = true;
    cardWrite(flow::Card::Shaper, "l1_kind", 0.0f); // volume
    cardWrite(flow::Card::Shaper, "l1_on", 1.0f);
    cardWrite(flow::Card::Shaper, "l1_depth", depth);
    cardWrite(flow::Card::Shaper, "l1_rate", float(rate));
    cardWrite(flow::Card::Shaper, "l1_trig", 3.0f); // MIDI
    return *this;
}

// A negative chance or mix keeps the preset's value, while 0 is a real setting and is written. The
// overrides follow the preset load, which would otherwise replace them.
Designer& Designer::glitch(int preset, float chance, float mix)
{
    if (dry)
        return *this;
    ensureNode(graph::flowNode(flow::Card::Glitch), 1200.0f, 680.0f);
    switchOn(flow::Card::Glitch, preset);
    cardWrite(flow::Card::Glitch, "clock", 0.0f); // free-running: plays without a transport
    if (chance >= 0.0f)
        cardWrite(flow::Card::Glitch, "chance", chance);
    if (mix >= 0.0f)
        cardWrite(flow::Card::Glitch, "mix", mix);
    return *this;
}

} // namespace vtl::presets
