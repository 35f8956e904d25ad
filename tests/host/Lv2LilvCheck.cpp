// Loads the "Vantile FX" LV2 bundle with lilv (no framework hosting code), runs
// stereo audio and MIDI through instances, moves the state of one into the
// others and checks that the effect passes its input as its patch says and the
// state survives. Reads the bundle's description as a host does: the plug-in
// class, the declared parameters (ids and order) and the labels of every
// choice, against the parameter registry. With a look-ahead limiter as its
// start-up patch, an instance reports the limiter's latency on its latency port.
// Dense MIDI plays in time order whatever order the input holds it in, and a
// run of 135 kB of notes allocates nothing.
// Usage: vtl_lv2_lilv_check <bundle folder> <plug-in URI>
#include "HostParameterOrder.h"
#include "Lv2Host.h"
#include "Lv2State.h"
#include "common/AllocationCounter.h"
#include "core/ModSrc.h"
#include "flow/FlowParams.h"
#include "fx/FxKind.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"
#include "presets/FactoryPresets.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <serd/serd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vtl::lv2host;

constexpr uint32_t kBlock = 256;
int failures = 0, passes = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    (ok ? passes : failures) += 1;
}

// Writes a sequence into the atom input: a MIDI note event at `frame`, and a
// patch:Set of `property` to `value` when a property is given.
void fillInput(Host& host, Ports& ports, uint32_t frame, uint8_t status, uint8_t note, const char* property = nullptr,
               float value = 0.0f)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &host.map);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(ports.atomIn.data()), ports.atomIn.size() * 8);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_frame_time(&forge, frame);
    const uint8_t message[3] = {status, note, 100};
    lv2_atom_forge_atom(&forge, 3, host.map.map(host.map.handle, LV2_MIDI__MidiEvent));
    lv2_atom_forge_write(&forge, message, 3);
    if (property != nullptr) {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, host.map.map(host.map.handle, LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, host.map.map(host.map.handle, LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, host.map.map(host.map.handle, property));
        lv2_atom_forge_key(&forge, host.map.map(host.map.handle, LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

// Plays `blocks` runs of `frames` (at most kBlock) of noise with MIDI notes,
// which start no voice in the effect build; returns the largest difference
// between output and input, infinite for a non-finite sample. The first run
// can carry a patch:Set of `property`.
float play(LilvInstance* instance, Host& host, Ports& ports, uint32_t seed, int blocks = 64, uint32_t frames = kBlock,
           const char* property = nullptr, float value = 0.0f)
{
    const LV2_URID chunkType = host.map.map(host.map.handle, LV2_ATOM__Chunk);
    uint32_t state = seed;
    float worst = 0.0f;
    for (int block = 0; block < blocks; ++block) {
        for (uint32_t idx : ports.audioIns)
            for (float& v : ports.audio[idx]) {
                state = state * 1664525u + 1013904223u;
                v = float(state >> 8) / float(1 << 23) - 1.0f;
            }
        fillInput(host, ports, uint32_t(block) % frames, block % 8 < 4 ? 0x90 : 0x80, uint8_t(60 + block % 12),
                  block == 0 ? property : nullptr, value);

        auto* out = reinterpret_cast<LV2_Atom*>(ports.atomOut.data());
        out->size = uint32_t(ports.atomOut.size() * 8 - sizeof(LV2_Atom));
        out->type = chunkType;

        lilv_instance_run(instance, frames);
        for (size_t ch = 0; ch < ports.audioOuts.size() && ch < ports.audioIns.size(); ++ch)
            for (uint32_t i = 0; i < frames; ++i) {
                const float y = ports.audio[ports.audioOuts[ch]][i];
                const float x = ports.audio[ports.audioIns[ch]][i];
                worst = std::isfinite(y) ? std::max(worst, std::abs(y - x)) : INFINITY;
            }
    }
    return worst;
}

// The objects of every (subject, predicate, object) statement of a Turtle
// file for one subject and predicate, in the order the file lists them; RDF
// itself keeps no order.
struct ObjectList {
    ObjectList(std::string s, std::string p) : subject(std::move(s)), predicate(std::move(p)) {}
    std::string subject, predicate;
    SerdEnv* env = nullptr;
    std::vector<std::string> objects;
};

SerdStatus readBase(void* handle, const SerdNode* uri)
{
    return serd_env_set_base_uri(static_cast<ObjectList*>(handle)->env, uri);
}

SerdStatus readPrefix(void* handle, const SerdNode* name, const SerdNode* uri)
{
    return serd_env_set_prefix(static_cast<ObjectList*>(handle)->env, name, uri);
}

SerdStatus readStatement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                         const SerdNode* predicate, const SerdNode* object, const SerdNode*, const SerdNode*)
{
    auto* list = static_cast<ObjectList*>(handle);
    SerdNode s = serd_env_expand_node(list->env, subject);
    SerdNode p = serd_env_expand_node(list->env, predicate);
    SerdNode o = serd_env_expand_node(list->env, object);
    if (s.buf != nullptr && p.buf != nullptr && o.buf != nullptr
        && list->subject == reinterpret_cast<const char*>(s.buf)
        && list->predicate == reinterpret_cast<const char*>(p.buf))
        list->objects.emplace_back(reinterpret_cast<const char*>(o.buf));
    serd_node_free(&s);
    serd_node_free(&p);
    serd_node_free(&o);
    return SERD_SUCCESS;
}

// Appends the objects of (subject, predicate) in the file at `fileUri`.
void readObjects(const char* fileUri, ObjectList& list)
{
    char* path = lilv_file_uri_parse(fileUri, nullptr);
    if (path == nullptr)
        return;
    const SerdNode base = serd_node_from_string(SERD_URI, reinterpret_cast<const uint8_t*>(fileUri));
    list.env = serd_env_new(&base);
    SerdReader* reader = serd_reader_new(SERD_TURTLE, &list, nullptr, readBase, readPrefix, readStatement, nullptr);
    serd_reader_read_file(reader, reinterpret_cast<const uint8_t*>(path));
    serd_reader_free(reader);
    serd_env_free(list.env);
    lilv_free(path);
}

std::vector<std::string> declaredParameters(const LilvPlugin* plugin, const std::string& uri)
{
    ObjectList list(uri, LV2_PATCH__writable);
    const LilvNodes* files = lilv_plugin_get_data_uris(plugin);
    LILV_FOREACH(nodes, it, files)
    {
        readObjects(lilv_node_as_uri(lilv_nodes_get(files, it)), list);
    }
    return list.objects;
}

float nodeFloat(LilvWorld* world, const LilvNode* subject, const char* predicate, float fallback)
{
    LilvNode* p = lilv_new_uri(world, predicate);
    LilvNode* v = lilv_world_get(world, subject, p, nullptr);
    const float f = v != nullptr && (lilv_node_is_float(v) || lilv_node_is_int(v)) ? lilv_node_as_float(v) : fallback;
    lilv_node_free(v);
    lilv_node_free(p);
    return f;
}

// The class a host shows, read with every installed LV2 bundle's vocabulary
// loaded as a host loads them; the maintainer is still found.
void checkClass(const char* bundle, const char* uri)
{
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle);
    lilv_world_load_bundle(world, bundleUri);
    LilvNode* pluginUri = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    const LilvPluginClass* klass = plugin != nullptr ? lilv_plugin_get_class(plugin) : nullptr;
    const char* name = klass != nullptr ? lilv_node_as_uri(lilv_plugin_class_get_uri(klass)) : "";
    check(std::strcmp(name, LV2_CORE__ModulatorPlugin) == 0, "a host reads the class lv2:ModulatorPlugin");
    if (std::strcmp(name, LV2_CORE__ModulatorPlugin) != 0)
        std::printf("  class read: <%s>\n", name);
    bool effect = false;
    for (const LilvPluginClass* c = klass; c != nullptr;) {
        const LilvNode* parent = lilv_plugin_class_get_parent_uri(c);
        effect = effect || (parent != nullptr && std::strcmp(lilv_node_as_uri(parent), LV2_CORE__Plugin) == 0);
        c = parent != nullptr ? lilv_plugin_classes_get_by_uri(lilv_world_get_plugin_classes(world), parent) : nullptr;
    }
    check(effect, "the class derives from lv2:Plugin");
    LilvNode* author = plugin != nullptr ? lilv_plugin_get_author_name(plugin) : nullptr;
    check(author != nullptr && std::strcmp(lilv_node_as_string(author), "Vantile") == 0,
          "the maintainer is \"Vantile\"");
    lilv_node_free(author);

    // No reader resolves an empty homepage or email to a file of the bundle.
    LilvNode* email = plugin != nullptr ? lilv_plugin_get_author_email(plugin) : nullptr;
    LilvNode* homepage = plugin != nullptr ? lilv_plugin_get_author_homepage(plugin) : nullptr;
    bool real = true;
    for (const LilvNode* node : {email, homepage})
        if (node != nullptr && std::strncmp(lilv_node_as_string(node), "file:", 5) == 0) {
            std::printf("  maintainer's address: %s\n", lilv_node_as_string(node));
            real = false;
        }
    check(real, "the maintainer's email and homepage are real or absent");
    lilv_node_free(email);
    lilv_node_free(homepage);

    // Each file states the class, whichever one a reader takes it from.
    for (const char* file : {"manifest.ttl", "dsp.ttl"}) {
        ObjectList types(uri, LILV_NS_RDF "type");
        readObjects((std::string(lilv_node_as_uri(bundleUri)) + file).c_str(), types);
        const bool stated =
            std::find(types.objects.begin(), types.objects.end(), LV2_CORE__ModulatorPlugin) != types.objects.end();
        check(stated, (std::string(file) + " states the class lv2:ModulatorPlugin").c_str());
    }
    lilv_node_free(pluginUri);
    lilv_node_free(bundleUri);
    lilv_world_free(world);
}

// The declared parameters are the registry's host-visible ones under their
// ids, the macros and "Output" among the first 64; every parameter with
// labelled values labels each step of its range once, and a choice labels
// each option index with the registry's name for it.
void checkParameters(LilvWorld* world, const LilvPlugin* plugin, const std::string& uri)
{
    const std::vector<std::string> declared = declaredParameters(plugin, uri);
    std::set<std::string> expected;
    for (const vtl::ParamSpec& spec : vtl::params().specs)
        if (spec.hostVisible)
            expected.insert(uri + ":" + spec.id);
    check(declared.size() == expected.size() && std::set<std::string>(declared.begin(), declared.end()) == expected,
          "the declared parameters are the registry's host-visible ones under their ids");
    std::string late;
    for (const char* id :
         {"macro1", "macro2", "macro3", "macro4", "macro5", "macro6", "macro7", "macro8", "macro9", "master_gain"}) {
        const auto at = std::find(declared.begin(), declared.end(), uri + ":" + id);
        if (at == declared.end() || at - declared.begin() >= 64)
            late += std::string(" ") + id;
    }
    check(late.empty(), "the macros and \"Output\" are among the first 64 declared parameters");

    // A host that automates only the first 512 parameters reaches every
    // effect-slot parameter.
    const vtl::ParamTable& table = vtl::params();
    const auto position = [&](const std::string& id) {
        return std::find(declared.begin(), declared.end(), uri + ":" + id) - declared.begin();
    };
    int fx = 0, fxReached = 0;
    for (int i = 0; i < table.size(); ++i)
        if (table.specs[size_t(i)].hostVisible && table.groupOf(i).module == vtl::ParamModule::Fx) {
            ++fx;
            fxReached += position(table.specs[size_t(i)].id) < 512 ? 1 : 0;
        }
    check(fx == 480 && fxReached == fx, "the 480 effect-slot parameters are among the first 512 declared parameters");

    // The declared order is frozen (HostParameterOrder.h says why).
    std::vector<std::string> ids;
    for (const std::string& d : declared)
        ids.push_back(d.substr(std::min(d.size(), uri.size() + 1)));
    using namespace vtl::hostorder;
    const bool frozen = ids.size() >= kFrozenCount && digest(ids, kFrozenCount) == kFrozenDigest;
    check(frozen, "the first declared parameters keep their frozen order");
    if (!frozen)
        std::printf("  %zu declared; digest of the first %zu: 0x%llx, of all: 0x%llx\n", ids.size(), kFrozenCount,
                    (unsigned long long)digest(ids, kFrozenCount), (unsigned long long)digest(ids, ids.size()));
    if (!late.empty())
        std::printf("  later:%s\n", late.c_str());

    // The flow cards' host parameters, "arp1_on" to "robin1_run", are declared
    // in registry order: a few among the first 512, the others as one run.
    using vtl::flow::Card;
    const int flowFirst = vtl::flow::flowParamBase(table, Card::Arp, 0);
    const int flowEnd = vtl::flow::flowParamBase(table, Card::Robin, 0) + vtl::flow::flowParamCount(Card::Robin);
    std::vector<std::string> early, rest;
    for (int i = std::max(flowFirst, 0); i < std::min(flowEnd, table.size()); ++i)
        if (table.specs[size_t(i)].hostVisible)
            (position(table.specs[size_t(i)].id) < 512 ? early : rest).push_back(uri + ":" + table.specs[size_t(i)].id);
    std::vector<std::string> declaredEarly;
    for (size_t n = 0; n < std::min<size_t>(declared.size(), 512); ++n)
        if (std::find(early.begin(), early.end(), declared[n]) != early.end())
            declaredEarly.push_back(declared[n]);
    const auto run = rest.empty() ? declared.end() : std::find(declared.begin(), declared.end(), rest.front());
    check(early.size() + rest.size() == 320 && declaredEarly == early
              && declared.end() - run >= std::ptrdiff_t(rest.size()) && std::equal(rest.begin(), rest.end(), run),
          "the 320 flow parameters are declared in registry order, those past the first 512 as one run");

    LilvNode* scalePoint = lilv_new_uri(world, LV2_CORE__scalePoint);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNode* value = lilv_new_uri(world, LILV_NS_RDF "value");
    int labelled = 0, choices = 0;
    std::string wrong;
    for (const vtl::ParamSpec& spec : vtl::params().specs) {
        if (!spec.hostVisible)
            continue;
        LilvNode* param = lilv_new_uri(world, (uri + ":" + spec.id).c_str());
        const float low = nodeFloat(world, param, LV2_CORE__minimum, NAN);
        const float high = nodeFloat(world, param, LV2_CORE__maximum, NAN);
        std::map<float, std::string> points;
        int count = 0;
        LilvNodes* found = lilv_world_find_nodes(world, param, scalePoint, nullptr);
        LILV_FOREACH(nodes, it, found)
        {
            const LilvNode* point = lilv_nodes_get(found, it);
            LilvNode* l = lilv_world_get(world, point, label, nullptr);
            LilvNode* v = lilv_world_get(world, point, value, nullptr);
            if (l != nullptr && v != nullptr)
                points[lilv_node_as_float(v)] = lilv_node_as_string(l);
            ++count;
            lilv_node_free(l);
            lilv_node_free(v);
        }
        lilv_nodes_free(found);
        lilv_node_free(param);

        bool ok = true;
        if (count > 0) {
            ++labelled;
            ok = int(points.size()) == count && float(count) == high - low + 1.0f;
            for (const auto& [v, text] : points)
                ok = ok && v >= low && v <= high && v == std::trunc(v);
        }
        if (!spec.choices.empty()) {
            ++choices;
            ok = ok && low == 0.0f && high == float(spec.choices.size() - 1) && count == int(spec.choices.size());
            for (size_t k = 0; k < spec.choices.size() && ok; ++k)
                ok = points.count(float(k)) == 1 && points[float(k)] == spec.choices[k];
        }
        if (!ok && wrong.size() < 400)
            wrong += " " + spec.id;
    }
    lilv_node_free(scalePoint);
    lilv_node_free(label);
    lilv_node_free(value);
    check(choices > 100 && labelled >= choices, "the registry's choices are declared with labelled values");
    check(wrong.empty(), "every label lies on a step of its parameter's range, a choice's at its option index");
    if (!wrong.empty())
        std::printf("  wrong:%s\n", wrong.c_str());
}


// The effect build's default patch with a Compress of type "Limit" in the
// rack, the audio input routed through it.
vtl::PatchFile limitPatch()
{
    vtl::PresetBuilder builder(true);
    const int slot = builder.addRackFx(vtl::fx::Kind::Compress, 1, false);
    char id[24];
    std::snprintf(id, sizeof id, "fx%02d_type", slot + 1);
    builder.set(id, 7.0f);
    vtl::PatchFile file = builder.build();
    vtl::routeInputThroughRack(file);
    return file;
}

// The value of the port designated lv2:latency after blocks of noise, polled
// until it reads `want` or 10 s pass (the plug-in learns its latency on its
// own message thread); NaN when the plug-in has no such port.
float latencyAfterRunning(LilvWorld* world, const LilvPlugin* plugin, LilvInstance* instance, Host& host, Ports& ports,
                          float want)
{
    LilvNode* latency = lilv_new_uri(world, LV2_CORE__latency);
    LilvNode* output = lilv_new_uri(world, LILV_URI_OUTPUT_PORT);
    const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, output, latency);
    lilv_node_free(latency);
    lilv_node_free(output);
    if (port == nullptr)
        return NAN;
    const float& value = ports.controls[lilv_port_get_index(plugin, port)];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    uint32_t seed = 11;
    do {
        play(instance, host, ports, seed++, 4);
        if (value == want)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return value;
}

// The expected plain value of each host parameter, by its property's URID.
std::map<LV2_URID, float> expectedValues(Host& host, const std::string& uri, const vtl::PatchFile& patch)
{
    std::map<LV2_URID, float> values;
    const vtl::ParamTable& table = vtl::params();
    for (int i = 0; i < table.size(); ++i)
        if (table.specs[size_t(i)].hostVisible && size_t(i) < patch.values.size())
            values[host.urid((uri + ":" + table.specs[size_t(i)].id).c_str())] = patch.values[size_t(i)];
    return values;
}

// The properties whose shown value is missing or differs from the expected
// one by more than a rounding of its range; empty when the host shows them all.
std::string misread(Host& host, const ParameterView& view, const std::map<LV2_URID, float>& want)
{
    const vtl::ParamTable& table = vtl::params();
    std::string wrong;
    for (const auto& [urid, value] : want) {
        const char* name = host.urids.unmap(urid);
        const std::string id = name != nullptr ? std::strrchr(name, ':') + 1 : "?";
        const vtl::ParamSpec& spec = table.specs[size_t(table.at(id))];
        const auto it = view.values.find(urid);
        const float tolerance = 1e-4f * (spec.max - spec.min) + 1e-6f;
        if ((it == view.values.end() || std::abs(it->second - value) > tolerance) && wrong.size() < 300)
            wrong += " " + id + "=" + (it == view.values.end() ? std::string("none") : std::to_string(it->second)) + "/"
                + std::to_string(value);
    }
    return wrong;
}

// Runs blocks of silence, the first with `events`, reading what the plug-in
// tells the host, until the view shows `want` or 30 s pass (a restored state
// or program may be applied on the plug-in's own message thread).
std::string runUntilShown(LilvInstance* instance, Host& host, Ports& ports, ParameterView& view,
                          const std::map<LV2_URID, float>& want, const std::function<void(Sequence&)>& events = {})
{
    Sequence sequence(host, ports);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string wrong;
    for (int run = 0;; ++run) {
        sequence.begin();
        if (run == 0 && events)
            events(sequence);
        sequence.end();
        for (uint32_t idx : ports.audioIns)
            std::fill(ports.audio[idx].begin(), ports.audio[idx].end(), 0.0f);
        lilv_instance_run(instance, kBlock);
        view.read(host, ports);
        wrong = misread(host, view, want);
        if (wrong.empty() || std::chrono::steady_clock::now() > deadline)
            return wrong;
        if (run > 64)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The effect build's default patch with "Output", oscillator A's level and
// the first effect slot's switch away from their defaults.
vtl::PatchFile valuesPatch()
{
    vtl::PresetBuilder builder(true);
    builder.set("master_gain", -35.0f).set("oscA_level", 0.25f).set("fx01_on", 0.0f);
    return builder.build();
}

// A host that shows the parameters reads their true values: the values it
// asks for with a patch:Get (all of them, or one), in more runs than one
// when they do not fit a run's output, the value it set itself, and without
// asking, those of a restored state and of a preset's program.
void checkHostReadsValues(LilvWorld* world, const LilvPlugin* plugin, const std::string& uri,
                          const std::filesystem::path& startup)
{
    const vtl::PatchFile patch = valuesPatch();
    check(writeText(startup, patch.toJson(vtl::params()).toString()), "writes the start-up patch of set values");
    // A host that gives the control output the room the description asks
    // for, and one that gives 8 kB, about a hundred values per run.
    Host host(256, 1 << 18), small;
    Ports ports, smallPorts;
    LilvInstance* instance = instantiate(world, plugin, host, ports);
    LilvInstance* smallInstance = instantiate(world, plugin, small, smallPorts);
    std::filesystem::remove(startup);
    check(instance != nullptr && smallInstance != nullptr, "instantiates with the set values");
    if (instance == nullptr || smallInstance == nullptr)
        return;
    lilv_instance_activate(instance);
    lilv_instance_activate(smallInstance);

    ParameterView view, smallView;
    std::map<LV2_URID, float> want = expectedValues(host, uri, patch);
    std::string wrong = runUntilShown(instance, host, ports, view, want, [](Sequence& s) { s.get(0); });
    check(wrong.empty() && view.values.size() == want.size(),
          "a patch:Get of all properties shows every parameter's value");
    if (!wrong.empty())
        std::printf("  shown/true:%s\n", wrong.c_str());
    wrong = runUntilShown(smallInstance, small, smallPorts, smallView, expectedValues(small, uri, patch),
                          [](Sequence& s) { s.get(0); });
    check(wrong.empty() && smallView.messages == int(want.size()),
          "with a small output the values arrive over several runs, each once");
    if (!wrong.empty())
        std::printf("  shown/true:%s\n", wrong.c_str());
    lilv_instance_deactivate(smallInstance);
    lilv_instance_free(smallInstance);

    const LV2_URID output = host.urid((uri + ":master_gain").c_str());
    want[output] = -12.0f;
    view.values.erase(output);
    wrong = runUntilShown(instance, host, ports, view, want, [&](Sequence& s) {
        s.set(0, output, -12.0f);
        s.get(1, output);
    });
    check(wrong.empty(), "a patch:Get of one property shows the value the host set");
    if (!wrong.empty())
        std::printf("  shown/true:%s\n", wrong.c_str());

    // Into a fresh instance that has told the host nothing yet.
    LilvState* saved = saveState(plugin, instance, host);
    Ports restoredPorts;
    LilvInstance* restored = instantiate(world, plugin, host, restoredPorts);
    check(saved != nullptr && restored != nullptr, "saves the state, and a second instance instantiates");
    if (saved != nullptr && restored != nullptr) {
        lilv_instance_activate(restored);
        std::thread([&] { lilv_state_restore(saved, restored, setNoPortValue, nullptr, 0, host.features); }).join();
        ParameterView restoredView;
        wrong = runUntilShown(restored, host, restoredPorts, restoredView, want);
        check(wrong.empty(), "a restored state shows its values without being asked");
        if (!wrong.empty())
            std::printf("  shown/true:%s\n", wrong.c_str());

        // A factory preset, as hosts list and load it, over that state.
        const std::vector<vtl::FactoryPreset> factory = vtl::factoryPresets();
        const vtl::FactoryPreset* echo = nullptr;
        for (const vtl::FactoryPreset& p : factory)
            if (p.fx && p.name == "Space Echo")
                echo = &p;
        LilvState* preset = programState(world, plugin, host, "Space Echo");
        check(echo != nullptr && preset != nullptr, "the preset \"Space Echo\" is listed");
        if (echo != nullptr && preset != nullptr) {
            std::thread([&] {
                lilv_state_restore(preset, restored, setNoPortValue, nullptr, 0, host.features);
            }).join();
            wrong =
                runUntilShown(restored, host, restoredPorts, restoredView, expectedValues(host, uri, echo->build()));
            check(wrong.empty(), "a preset's program shows its values without being asked");
            if (!wrong.empty())
                std::printf("  shown/true:%s\n", wrong.c_str());
        }
        if (preset != nullptr)
            lilv_state_free(preset);
        lilv_instance_deactivate(restored);
    }
    if (restored != nullptr)
        lilv_instance_free(restored);
    if (saved != nullptr)
        lilv_state_free(saved);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// Loads the factory program `label` the way a host loads a preset of the
// bundle's list: its state restored from another thread, as from a host's
// main thread. False when the list has no such program.
bool loadProgram(LilvWorld* world, const LilvPlugin* plugin, LilvInstance* instance, Host& host, const char* label)
{
    LilvState* state = programState(world, plugin, host, label);
    if (state == nullptr)
        return false;
    restoreFromThread(state, instance, host);
    lilv_state_free(state);
    return true;
}

// The program "Wide Lift" (a Widen into an Equalizer in slot 2) under host
// automation of every control of the Equalizer's slot but its kind: a
// patch:Set of each at the start of every 512-frame block, to random values
// of the declared ranges, with every gain within 12 dB and Amount at most
// 100 %, for half a minute of sound. Held, such settings keep noise of peak 0.25
// below 1 (direct-form sections reached 12 and 19 here); returns the output's
// peak (infinity for a broken sample).
float automatedEqualizerPeak(LilvWorld* world, const LilvPlugin* plugin, const std::string& uri, uint64_t seed)
{
    Host host(512, 1 << 16);
    Ports ports;
    LilvInstance* instance = instantiate(world, plugin, host, ports);
    if (instance == nullptr || !loadProgram(world, plugin, instance, host, "Wide Lift")) {
        if (instance != nullptr)
            lilv_instance_free(instance);
        return -1.0f;
    }
    lilv_instance_activate(instance);
    const vtl::ParamTable& table = vtl::params();
    struct Control {
        LV2_URID urid;
        const vtl::ParamSpec* spec;
    };
    std::vector<Control> controls;
    for (const vtl::ParamSpec& spec : table.specs)
        if (spec.hostVisible && spec.id.starts_with("fx02_") && spec.id != "fx02_kind")
            controls.push_back({host.urid((uri + ":" + spec.id).c_str()), &spec});
    // Gain knobs (Slant, Air, Low, Body, Bite) and Amount, 1-based.
    const std::set<std::string> gains = {"fx02_p2", "fx02_p6", "fx02_p8", "fx02_p10"};
    Sequence sequence(host, ports);
    uint64_t state = seed;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    float peak = 0.0f;
    for (int block = 0; block < 3000; ++block) {
        sequence.begin();
        for (const Control& c : controls) {
            double v = c.spec->min + next() * (c.spec->max - c.spec->min);
            if (gains.count(c.spec->id) != 0)
                v = 0.3 + 0.4 * next(); // within 12 of 30 dB either way
            else if (c.spec->id == "fx02_p3")
                v = 0.5 * next(); // Amount up to 100 %
            else if (c.spec->id == "fx02_on")
                v = 1.0;
            if (c.spec->step == 1.0f)
                v = std::floor(v + 0.5);
            sequence.set(0, c.urid, float(v));
        }
        sequence.end();
        for (uint32_t idx : ports.audioIns)
            for (float& v : ports.audio[idx])
                v = float(0.25 * (2.0 * next() - 1.0));
        lilv_instance_run(instance, 512);
        for (uint32_t idx : ports.audioOuts)
            for (float v : ports.audio[idx])
                peak = std::isfinite(v) ? std::max(peak, std::abs(v)) : INFINITY;
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    return peak;
}

// The effect build's default patch with envelope 1 gated by MIDI notes and
// routed, with the mod wheel, to the output gain: MIDI changes the sound.
vtl::PatchFile midiGainPatch()
{
    vtl::PresetBuilder builder(true);
    builder.set("env1_trigger", 1.0f);
    builder.route(vtl::ModSrc::Env1, "master_gain", 0.8f, true)
        .route(vtl::ModSrc::ModWheel, "master_gain", -0.5f, true);
    return builder.build();
}

struct MidiEvent {
    int64_t frame;
    uint8_t bytes[3];
    uint32_t size;
};

// Ends the input with an event whose stated size runs past the sequence, so
// that the plug-in reads a checked copy of what comes before it.
void appendBrokenEvent(Ports& ports, LV2_URID midiType)
{
    auto* bytes = reinterpret_cast<uint8_t*>(ports.atomIn.data());
    LV2_Atom head;
    std::memcpy(&head, bytes, sizeof(head));
    LV2_Atom_Event broken{};
    broken.time.frames = 3;
    broken.body.type = midiType;
    broken.body.size = 4096;
    std::memcpy(bytes + sizeof(head) + head.size, &broken, sizeof(broken));
    head.size += uint32_t(sizeof(broken)) + 8;
    std::memcpy(bytes, &head, sizeof(head));
}

// Two instances of midiGainPatch play the same MIDI on the same noise, one in
// time order, the other with the events of each run from the last frame to
// the first (equal frames in their order), among events of other types, and on
// every other run before a broken event: the outputs are equal. A third
// instance runs 135,120 bytes of notes (5,630 events, the port's smallest
// size) without allocating, also before a broken event.
void checkDenseMidi(LilvWorld* world, const LilvPlugin* plugin)
{
    Host host(512, 1 << 18);
    const LV2_URID midiType = host.urid(LV2_MIDI__MidiEvent);
    const std::filesystem::path startup = supportFolder() / "Default FX.vantile";
    check(writeText(startup, midiGainPatch().toJson(vtl::params()).toString()), "writes the MIDI start-up patch");
    Ports portsA, portsB, portsC;
    LilvInstance* a = instantiate(world, plugin, host, portsA);
    LilvInstance* b = instantiate(world, plugin, host, portsB);
    LilvInstance* c = instantiate(world, plugin, host, portsC);
    std::filesystem::remove(startup);
    check(a != nullptr && b != nullptr && c != nullptr, "instantiates with the MIDI start-up patch");
    if (a == nullptr || b == nullptr || c == nullptr)
        return;
    for (LilvInstance* i : {a, b, c})
        lilv_instance_activate(i);
    Sequence inA(host, portsA), inB(host, portsB), inC(host, portsC);

    uint32_t state = 99;
    auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    bool same = true;
    float changed = 0.0f;
    for (int run = 0; run < 24; ++run) {
        std::vector<MidiEvent> events;
        const int count = 20 + int(next(300));
        for (int e = 0; e < count; ++e) {
            const uint32_t kind = next(4);
            const uint8_t status = kind == 0 ? 0x90 : kind == 1 ? 0x80 : kind == 2 ? 0xB0 : 0xE0;
            const uint8_t first = kind == 2 ? 1 : uint8_t(40 + next(40));
            events.push_back({int64_t(next(512)), {status, first, uint8_t(next(128))}, 3});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const MidiEvent& x, const MidiEvent& y) { return x.frame < y.frame; });
        inA.begin();
        for (const MidiEvent& e : events)
            inA.midi(e.frame, e.bytes, e.size);
        inA.end();
        inB.begin();
        for (size_t end = events.size(); end > 0;) {
            size_t start = end - 1;
            while (start > 0 && events[start - 1].frame == events[end - 1].frame)
                --start;
            for (size_t k = start; k < end; ++k) {
                inB.midi(events[k].frame, events[k].bytes, events[k].size);
                if (k % 16 == 0)
                    inB.integer(events[k].frame, int32_t(k));
            }
            end = start;
        }
        inB.end();
        if (run % 2 == 1)
            appendBrokenEvent(portsB, midiType);
        for (size_t k = 0; k < portsA.audioIns.size(); ++k)
            for (size_t i = 0; i < 512; ++i)
                portsA.audio[portsA.audioIns[k]][i] = portsB.audio[portsB.audioIns[k]][i] =
                    float(int(next(2001)) - 1000) / 4000.0f;
        lilv_instance_run(a, 512);
        lilv_instance_run(b, 512);
        for (size_t ch = 0; ch < portsA.audioOuts.size(); ++ch)
            for (size_t i = 0; i < 512; ++i) {
                const float x = portsA.audio[portsA.audioOuts[ch]][i];
                same = same && x == portsB.audio[portsB.audioOuts[ch]][i];
                changed = std::max(changed, std::abs(x - portsA.audio[portsA.audioIns[ch]][i]));
            }
    }
    check(same, "MIDI out of time order, among other events and before a broken one, plays as in time order");
    check(changed > 0.01f, "the notes and the mod wheel change the sound");

    // A run without events first: what a first run may set up is not counted.
    inC.begin();
    inC.end();
    lilv_instance_run(c, 512);
    size_t allocations = 0;
    for (int run = 0; run < 4; ++run) {
        inC.begin();
        for (int e = 0; e < 135120 / 24; ++e) {
            const uint8_t message[3] = {uint8_t(e % 2 == 0 ? 0x90 : 0x80), uint8_t(36 + (e / 2) % 48), 100};
            inC.midi(int64_t(e) * 512 / (135120 / 24), message, 3);
        }
        inC.end();
        if (run % 2 == 1)
            appendBrokenEvent(portsC, midiType);
        const vtl::test::AllocationScope scope;
        lilv_instance_run(c, 512);
        allocations += scope.count();
    }
    check(allocations == 0, "runs of 135 kB of notes allocate nothing");
    if (allocations != 0)
        std::printf("  allocations: %zu\n", allocations);
    for (LilvInstance* i : {a, b, c}) {
        lilv_instance_deactivate(i);
        lilv_instance_free(i);
    }
}

} // namespace


int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI>\n", argv[0]);
        return 2;
    }
    const PrivateHome home("vantile-lilv");
    // Instances open "Default FX.vantile" at start-up while it exists.
    std::filesystem::create_directories(supportFolder());
    check(writeText(supportFolder() / "settings.json", "{\"openWith\": 1}"), "writes the plug-in settings");
    std::string bundle = argv[1];
    if (bundle.back() != '/')
        bundle += '/';
    const std::string uri = argv[2];

    LilvWorld* world = lilv_world_new();
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri);
    LilvNode* pluginUri = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    check(plugin != nullptr, "the bundle lists the plug-in under its URI");
    if (plugin == nullptr)
        return 1;

    LilvNode* name = lilv_plugin_get_name(plugin);
    check(name != nullptr && std::strcmp(lilv_node_as_string(name), "Vantile FX") == 0,
          "the plug-in is named \"Vantile FX\"");
    lilv_node_free(name);
    checkClass(bundle.c_str(), uri.c_str());
    lilv_world_load_resource(world, pluginUri);
    checkParameters(world, plugin, uri);

    for (const uint64_t seed : {1u, 2u, 3u}) {
        const float peak = automatedEqualizerPeak(world, plugin, uri, seed);
        check(peak >= 0.0f && peak < 1.0f, "an Equalizer automated every block by the host stays stable");
        std::printf("  peak under automation (seed %d): %g\n", int(seed), double(peak));
    }

    Host host;
    Ports ports, ports2;
    LilvInstance* first = instantiate(world, plugin, host, ports);
    check(first != nullptr, "instantiates");
    if (first == nullptr)
        return 1;
    check(ports.audioIns.size() == 2 && ports.audioOuts.size() == 2, "two audio inputs and two outputs");
    check(ports.atomInIndex != UINT32_MAX, "has a MIDI input");

    lilv_instance_activate(first);
    check(play(first, host, ports, 1) == 0.0f, "the first instance passes its input unchanged");
    check(latencyAfterRunning(world, plugin, first, host, ports, 0.0f) == 0.0f, "the default patch reports no latency");

    // A limiter looks 1.5 ms ahead: 72 samples at 48 kHz, one of which the
    // block's own sample covers.
    const std::filesystem::path startup = supportFolder() / "Default FX.vantile";
    check(writeText(startup, limitPatch().toJson(vtl::params()).toString()), "writes the start-up patch");
    Ports limitPorts;
    LilvInstance* limiter = instantiate(world, plugin, host, limitPorts);
    std::filesystem::remove(startup);
    check(limiter != nullptr, "instantiates with the limiter as start-up patch");
    if (limiter != nullptr) {
        lilv_instance_activate(limiter);
        const float reported = latencyAfterRunning(world, plugin, limiter, host, limitPorts, 71.0f);
        check(reported == 71.0f, "the limiter's 71 samples of latency reach the latency port");
        if (reported != 71.0f)
            std::printf("  latency port: %g\n", double(reported));
        lilv_instance_deactivate(limiter);
        lilv_instance_free(limiter);
    }

    checkHostReadsValues(world, plugin, uri, startup);
    checkDenseMidi(world, plugin);

    LilvState* saved = saveState(plugin, first, host);
    check(saved != nullptr, "saves its state");

    // A restored state is saved again unchanged. The first save may name a
    // preset row that the restoring instance resolves differently, so the
    // comparison runs from the first restore on.
    LilvInstance* second = instantiate(world, plugin, host, ports2);
    Ports ports3;
    LilvInstance* third = instantiate(world, plugin, host, ports3);
    check(second != nullptr && third != nullptr, "further instances instantiate");
    if (saved != nullptr && second != nullptr && third != nullptr) {
        lilv_state_restore(saved, second, setNoPortValue, nullptr, 0, host.features);
        LilvState* restored = saveState(plugin, second, host);
        check(restored != nullptr, "the restored instance saves its state");
        if (restored != nullptr) {
            lilv_state_restore(restored, third, setNoPortValue, nullptr, 0, host.features);
            LilvState* again = saveState(plugin, third, host);
            check(again != nullptr && lilv_state_equals(restored, again), "a restored state saves unchanged");
            if (again != nullptr)
                lilv_state_free(again);
            lilv_state_free(restored);
        }
        lilv_instance_activate(second);
        check(play(second, host, ports2, 2) == 0.0f, "the restored instance passes its input unchanged");

        // Playing at -12 dB, then restored to the saved patch from another
        // thread (as a host's main thread does) and activated again: the
        // first block already has the patch's gain, also after a further
        // activation and in shorter runs.
        const std::string output = uri + ":master_gain";
        check(play(second, host, ports2, 3, 16, kBlock, output.c_str(), -12.0f) > 0.1f,
              "\"Output\" set by the host reaches the plug-in");
        lilv_instance_deactivate(second);
        std::thread([&] { lilv_state_restore(saved, second, setNoPortValue, nullptr, 0, host.features); }).join();
        lilv_instance_activate(second);
        check(play(second, host, ports2, 4, 1) == 0.0f,
              "after a restore and an activation: unchanged from the first sample");
        check(play(second, host, ports2, 5, 16) == 0.0f, "after a restore and an activation: unchanged later on");
        lilv_instance_deactivate(second);
        lilv_instance_activate(second);
        check(play(second, host, ports2, 6, 1, 100) == 0.0f,
              "after a further activation: unchanged from the first sample");
        check(play(second, host, ports2, 7, 16, 100) == 0.0f, "after a further activation: unchanged later on");
        lilv_instance_deactivate(second);
    }
    if (third != nullptr)
        lilv_instance_free(third);

    lilv_instance_deactivate(first);
    if (saved != nullptr)
        lilv_state_free(saved);
    if (second != nullptr)
        lilv_instance_free(second);
    lilv_instance_free(first);
    lilv_node_free(pluginUri);
    lilv_node_free(bundleUri);
    lilv_world_free(world);

    std::printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}
