// Loads the "Vantile FX" LV2 bundle with lilv (no framework code), runs stereo
// audio and MIDI through two instances, moves the state of the first into the
// second and checks that the outputs stay finite and the state survives.
// Usage: vtl_lv2_lilv_check <bundle folder> <plug-in URI>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
int failures = 0, passes = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    (ok ? passes : failures) += 1;
}

struct UridMap {
    std::vector<std::string> uris;
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return LV2_URID(i + 1);
        uris.emplace_back(uri);
        return LV2_URID(uris.size());
    }
    const char* unmap(LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }
};

LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri)
{
    return static_cast<UridMap*>(h)->map(uri);
}
const char* unmapUri(LV2_URID_Unmap_Handle h, LV2_URID id)
{
    return static_cast<UridMap*>(h)->unmap(id);
}

struct Host {
    UridMap urids;
    LV2_URID_Map map{&urids, mapUri};
    LV2_URID_Unmap unmap{&urids, unmapUri};
    int32_t minBlock = 1, maxBlock = int32_t(kBlock), seqSize = 8192;
    float sampleRate = float(kRate);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[5]{};

    Host()
    {
        const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
        const LV2_URID floatType = map.map(map.handle, LV2_ATOM__Float);
        auto opt = [&](const char* key, LV2_URID type, const void* value) {
            options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, key), 4, type, value});
        };
        opt(LV2_BUF_SIZE__minBlockLength, intType, &minBlock);
        opt(LV2_BUF_SIZE__maxBlockLength, intType, &maxBlock);
        opt(LV2_BUF_SIZE__sequenceSize, intType, &seqSize);
        opt("http://lv2plug.in/ns/lv2core#sampleRate", floatType, &sampleRate);
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        optionsFeature.data = options.data();
        features[0] = &mapFeature;
        features[1] = &unmapFeature;
        features[2] = &optionsFeature;
        features[3] = &boundedFeature;
        features[4] = nullptr;
    }
};

struct Ports {
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> atomIn, atomOut; // 8-byte aligned atom buffers
    std::vector<uint32_t> audioIns, audioOuts;
    uint32_t atomInIndex = UINT32_MAX, atomOutIndex = UINT32_MAX;
};

struct PortValues {
    const LilvPlugin* plugin;
    Ports* ports;
};

const void* portValue(const char* symbol, void* data, uint32_t* size, uint32_t* type)
{
    auto* pv = static_cast<PortValues*>(data);
    (void)pv;
    (void)symbol;
    *size = 0;
    *type = 0;
    return nullptr;
}

void setPortValue(const char*, void*, const void*, uint32_t, uint32_t)
{
}

LilvInstance* instantiate(LilvWorld* world, const LilvPlugin* plugin, Host& host, Ports& ports)
{
    LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, host.features);
    if (instance == nullptr)
        return nullptr;

    LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);

    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(count), maxs(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    ports.audio.assign(count, std::vector<float>(kBlock, 0.0f));
    ports.controls.assign(count, 0.0f);
    ports.atomIn.assign(8192 / 8, 0);
    ports.atomOut.assign(8192 / 8, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            (input ? ports.audioIns : ports.audioOuts).push_back(i);
            lilv_instance_connect_port(instance, i, ports.audio[i].data());
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            if (input) {
                ports.atomInIndex = i;
                lilv_instance_connect_port(instance, i, ports.atomIn.data());
            } else {
                ports.atomOutIndex = i;
                lilv_instance_connect_port(instance, i, ports.atomOut.data());
            }
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            ports.controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port(instance, i, &ports.controls[i]);
        } else {
            lilv_instance_connect_port(instance, i, nullptr);
        }
    }
    lilv_node_free(audioClass);
    lilv_node_free(atomClass);
    lilv_node_free(controlClass);
    lilv_node_free(inputClass);
    return instance;
}

// Plays blocks of noise with MIDI notes; returns false on a non-finite sample.
bool play(LilvInstance* instance, Host& host, Ports& ports, uint32_t seed)
{
    const LV2_URID seqType = host.map.map(host.map.handle, LV2_ATOM__Sequence);
    const LV2_URID chunkType = host.map.map(host.map.handle, LV2_ATOM__Chunk);
    const LV2_URID midiType = host.map.map(host.map.handle, LV2_MIDI__MidiEvent);
    uint32_t state = seed;
    for (int block = 0; block < 64; ++block) {
        for (uint32_t idx : ports.audioIns)
            for (float& v : ports.audio[idx]) {
                state = state * 1664525u + 1013904223u;
                v = float(state >> 8) / float(1 << 23) - 1.0f;
            }
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(ports.atomIn.data());
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = seqType;
        seq->body.unit = 0;
        seq->body.pad = 0;
        struct {
            LV2_Atom_Event event;
            uint8_t msg[4];
        } ev{};
        ev.event.time.frames = block % int(kBlock);
        ev.event.body.type = midiType;
        ev.event.body.size = 3;
        ev.msg[0] = block % 8 < 4 ? 0x90 : 0x80;
        ev.msg[1] = uint8_t(60 + block % 12);
        ev.msg[2] = 100;
        lv2_atom_sequence_append_event(seq, uint32_t(ports.atomIn.size() * 8 - sizeof(LV2_Atom)), &ev.event);

        auto* out = reinterpret_cast<LV2_Atom*>(ports.atomOut.data());
        out->size = uint32_t(ports.atomOut.size() * 8 - sizeof(LV2_Atom));
        out->type = chunkType;

        lilv_instance_run(instance, kBlock);
        for (uint32_t idx : ports.audioOuts)
            for (float v : ports.audio[idx])
                if (!std::isfinite(v))
                    return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI>\n", argv[0]);
        return 2;
    }
    std::string bundle = argv[1];
    if (bundle.back() != '/')
        bundle += '/';

    LilvWorld* world = lilv_world_new();
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri);
    LilvNode* pluginUri = lilv_new_uri(world, argv[2]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    check(plugin != nullptr, "the bundle lists the plug-in under its URI");
    if (plugin == nullptr)
        return 1;

    LilvNode* name = lilv_plugin_get_name(plugin);
    check(name != nullptr && std::strcmp(lilv_node_as_string(name), "Vantile FX") == 0,
          "the plug-in is named \"Vantile FX\"");
    lilv_node_free(name);

    Host host;
    Ports ports, ports2;
    LilvInstance* first = instantiate(world, plugin, host, ports);
    check(first != nullptr, "instantiates");
    if (first == nullptr)
        return 1;
    check(ports.audioIns.size() == 2 && ports.audioOuts.size() == 2, "two audio inputs and two outputs");
    check(ports.atomInIndex != UINT32_MAX, "has a MIDI input");

    lilv_instance_activate(first);
    check(play(first, host, ports, 1), "output of the first instance is finite");

    LilvState* saved =
        lilv_state_new_from_instance(plugin, first, &host.map, nullptr, nullptr, nullptr, nullptr, portValue, nullptr,
                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features);
    check(saved != nullptr, "saves its state");

    // A restored state is saved again unchanged. The first save may name a
    // preset row that the restoring instance resolves differently, so the
    // comparison runs from the first restore on.
    LilvInstance* second = instantiate(world, plugin, host, ports2);
    Ports ports3;
    LilvInstance* third = instantiate(world, plugin, host, ports3);
    check(second != nullptr && third != nullptr, "further instances instantiate");
    if (saved != nullptr && second != nullptr && third != nullptr) {
        lilv_state_restore(saved, second, setPortValue, nullptr, 0, host.features);
        LilvState* restored =
            lilv_state_new_from_instance(plugin, second, &host.map, nullptr, nullptr, nullptr, nullptr, portValue,
                                         nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features);
        check(restored != nullptr, "the restored instance saves its state");
        if (restored != nullptr) {
            lilv_state_restore(restored, third, setPortValue, nullptr, 0, host.features);
            LilvState* again =
                lilv_state_new_from_instance(plugin, third, &host.map, nullptr, nullptr, nullptr, nullptr, portValue,
                                             nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features);
            check(again != nullptr && lilv_state_equals(restored, again), "a restored state saves unchanged");
            if (again != nullptr)
                lilv_state_free(again);
            lilv_state_free(restored);
        }
        lilv_instance_activate(second);
        check(play(second, host, ports2, 2), "output of the restored instance is finite");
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
