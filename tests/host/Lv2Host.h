#pragma once

// A minimal LV2 host on lilv (no framework code): URID mapping, the options
// a plug-in asks for, port buffers and the input event sequence.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vtl::lv2host {

constexpr double kRate = 48000.0;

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

inline LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri)
{
    return static_cast<UridMap*>(h)->map(uri);
}
inline const char* unmapUri(LV2_URID_Unmap_Handle h, LV2_URID id)
{
    return static_cast<UridMap*>(h)->unmap(id);
}

// The features and options of one host; `maxBlock` and `seqSize` are read
// when an instance is made.
struct Host {
    UridMap urids;
    LV2_URID_Map map{&urids, mapUri};
    LV2_URID_Unmap unmap{&urids, unmapUri};
    int32_t minBlock = 1, maxBlock = 256, seqSize = 8192;
    float sampleRate = float(kRate);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[6]{}; // null-terminated; one spare place for addFeature

    explicit Host(int32_t maxBlockLength = 256, int32_t sequenceSize = 8192)
        : maxBlock(maxBlockLength), seqSize(sequenceSize)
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

    LV2_URID urid(const char* uri) { return map.map(map.handle, uri); }

    // Offers one more feature (it must outlive the instances); false when
    // there is no place left.
    bool addFeature(const LV2_Feature* feature)
    {
        for (size_t i = 0; i + 1 < std::size(features); ++i)
            if (features[i] == nullptr) {
                features[i] = feature;
                return true;
            }
        return false;
    }
};

// A bundle folder loaded into a lilv world and the plug-in of one URI in it
// (null when the bundle has none).
struct Bundle {
    LilvWorld* world = lilv_world_new();
    LilvNode* bundleUri = nullptr;
    LilvNode* pluginUri = nullptr;
    const LilvPlugin* plugin = nullptr;

    Bundle(std::string folder, const char* uri)
    {
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        bundleUri = lilv_new_file_uri(world, nullptr, folder.c_str());
        lilv_world_load_bundle(world, bundleUri);
        pluginUri = lilv_new_uri(world, uri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    }
    ~Bundle()
    {
        lilv_node_free(pluginUri);
        lilv_node_free(bundleUri);
        lilv_world_free(world);
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
};

struct Ports {
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> atomIn, atomOut; // 8-byte aligned atom buffers
    std::vector<uint32_t> audioIns, audioOuts;
    uint32_t atomInIndex = UINT32_MAX, atomOutIndex = UINT32_MAX;
};

// Instantiates the plug-in at `rate` and connects every port to `ports`.
inline LilvInstance* instantiate(LilvWorld* world, const LilvPlugin* plugin, Host& host, Ports& ports,
                                 double rate = kRate)
{
    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, host.features);
    if (instance == nullptr)
        return nullptr;

    LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);

    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(count), maxs(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    ports.audio.assign(count, std::vector<float>(size_t(host.maxBlock), 0.0f));
    ports.controls.assign(count, 0.0f);
    ports.atomIn.assign(size_t(host.seqSize) / 8, 0);
    ports.atomOut.assign(size_t(host.seqSize) / 8, 0);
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

// The event sequence of one block on the atom input, and an empty output
// buffer for the plug-in to fill. Events must come in time order.
class Sequence {
public:
    Sequence(Host& host, Ports& ports) : ports_(ports)
    {
        midiType_ = host.urid(LV2_MIDI__MidiEvent);
        chunkType_ = host.urid(LV2_ATOM__Chunk);
        lv2_atom_forge_init(&forge_, &host.map);
        patchSet_ = host.urid(LV2_PATCH__Set);
        patchGet_ = host.urid(LV2_PATCH__Get);
        patchProperty_ = host.urid(LV2_PATCH__property);
        patchValue_ = host.urid(LV2_PATCH__value);
    }

    void begin()
    {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(ports_.atomIn.data()),
                                  ports_.atomIn.size() * sizeof(uint64_t));
        lv2_atom_forge_sequence_head(&forge_, &frame_, 0);
        auto* out = reinterpret_cast<LV2_Atom*>(ports_.atomOut.data());
        out->size = uint32_t(ports_.atomOut.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        out->type = chunkType_;
    }

    // False when the buffer is full.
    bool midi(int64_t frame, const uint8_t* bytes, uint32_t size)
    {
        return lv2_atom_forge_frame_time(&forge_, frame) != 0 && lv2_atom_forge_atom(&forge_, size, midiType_) != 0
            && lv2_atom_forge_write(&forge_, bytes, size) != 0;
    }

    // An atom:Int event, of no meaning to the plug-in.
    bool integer(int64_t frame, int32_t value)
    {
        return lv2_atom_forge_frame_time(&forge_, frame) != 0 && lv2_atom_forge_int(&forge_, value) != 0;
    }

    // A patch:Set of a parameter (its plain value), as hosts automate.
    bool set(int64_t frame, LV2_URID property, float value)
    {
        if (lv2_atom_forge_frame_time(&forge_, frame) == 0
            || lv2_atom_forge_object(&forge_, &object_, 0, patchSet_) == 0)
            return false;
        const bool ok = lv2_atom_forge_key(&forge_, patchProperty_) != 0 && lv2_atom_forge_urid(&forge_, property) != 0
            && lv2_atom_forge_key(&forge_, patchValue_) != 0 && lv2_atom_forge_float(&forge_, value) != 0;
        lv2_atom_forge_pop(&forge_, &object_);
        return ok;
    }

    // A patch:Get of one property, or of all of them (property 0), as hosts
    // ask for the values they show.
    bool get(int64_t frame, LV2_URID property = 0)
    {
        if (lv2_atom_forge_frame_time(&forge_, frame) == 0
            || lv2_atom_forge_object(&forge_, &object_, 0, patchGet_) == 0)
            return false;
        const bool ok = property == 0
            || (lv2_atom_forge_key(&forge_, patchProperty_) != 0 && lv2_atom_forge_urid(&forge_, property) != 0);
        lv2_atom_forge_pop(&forge_, &object_);
        return ok;
    }

    void end() { lv2_atom_forge_pop(&forge_, &frame_); }

private:
    Ports& ports_;
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame frame_{};
    LV2_Atom_Forge_Frame object_{}; // of the message being written
    LV2_URID midiType_ = 0, chunkType_ = 0, patchSet_ = 0, patchGet_ = 0, patchProperty_ = 0, patchValue_ = 0;
};

// What a host that shows the parameters knows of their values: the last
// patch:Set of each property the plug-in sent on its control output.
struct ParameterView {
    std::map<LV2_URID, float> values;
    int messages = 0; // patch:Set messages read so far

    // Reads the output sequence of the run that just ended.
    void read(Host& host, const Ports& ports)
    {
        const LV2_URID object = host.urid(LV2_ATOM__Object), set = host.urid(LV2_PATCH__Set);
        const LV2_URID property = host.urid(LV2_PATCH__property), value = host.urid(LV2_PATCH__value);
        const LV2_URID urid = host.urid(LV2_ATOM__URID), floatType = host.urid(LV2_ATOM__Float);
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(ports.atomOut.data());
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
        {
            if (event->body.type != object)
                continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (obj->body.otype != set)
                continue;
            const LV2_Atom* p = nullptr;
            const LV2_Atom* v = nullptr;
            lv2_atom_object_get(obj, property, &p, value, &v, 0);
            if (p != nullptr && v != nullptr && p->type == urid && v->type == floatType) {
                values[reinterpret_cast<const LV2_Atom_URID*>(p)->body] =
                    reinterpret_cast<const LV2_Atom_Float*>(v)->body;
                ++messages;
            }
        }
    }
};

// The labels of the bundle's programs (the presets that apply to the plug-in).
inline std::vector<std::string> programLabels(LilvWorld* world, const LilvPlugin* plugin)
{
    std::vector<std::string> labels;
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* labelKey = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, it, presets)
    {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        lilv_world_load_resource(world, preset);
        if (LilvNode* name = lilv_world_get(world, preset, labelKey, nullptr)) {
            labels.emplace_back(lilv_node_as_string(name));
            lilv_node_free(name);
        }
    }
    lilv_nodes_free(presets);
    lilv_node_free(labelKey);
    lilv_node_free(presetClass);
    return labels;
}

// The state of the program `label` (null when the bundle has none); the
// caller frees it.
inline LilvState* programState(LilvWorld* world, const LilvPlugin* plugin, Host& host, const std::string& label)
{
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* labelKey = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    LilvState* state = nullptr;
    LILV_FOREACH(nodes, it, presets)
    {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        lilv_world_load_resource(world, preset);
        LilvNode* name = lilv_world_get(world, preset, labelKey, nullptr);
        const bool match = name != nullptr && label == lilv_node_as_string(name);
        lilv_node_free(name);
        if (match) {
            state = lilv_state_new_from_world(world, &host.map, preset);
            break;
        }
    }
    lilv_nodes_free(presets);
    lilv_node_free(labelKey);
    lilv_node_free(presetClass);
    return state;
}

// Restores `state` into `instance` from a thread of its own, as a host's
// main thread does.
inline void restoreFromThread(const LilvState* state, LilvInstance* instance, Host& host)
{
    std::thread([&] { lilv_state_restore(state, instance, nullptr, nullptr, 0, host.features); }).join();
}

// A private home for the plug-in's settings and presets (a fresh folder
// named from the prefix, made HOME), removed at exit.
struct PrivateHome {
    std::string path;
    explicit PrivateHome(const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
        setenv("HOME", path.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~PrivateHome()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
};

} // namespace vtl::lv2host
