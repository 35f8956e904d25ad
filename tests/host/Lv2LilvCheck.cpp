// Loads the "Vantile FX" LV2 bundle with lilv (no framework code), runs stereo
// audio and MIDI through two instances, moves the state of the first into the
// second and checks that the outputs stay finite and the state survives.
// Usage: vtl_lv2_lilv_check <bundle folder> <plug-in URI>
#include "Lv2Host.h"

#include <lv2/state/state.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

// Plays blocks of noise with MIDI notes; returns false on a non-finite sample.
bool play(LilvInstance* instance, Host& host, Ports& ports, uint32_t seed)
{
    Sequence sequence(host, ports);
    uint32_t state = seed;
    for (int block = 0; block < 64; ++block) {
        for (uint32_t idx : ports.audioIns)
            for (float& v : ports.audio[idx]) {
                state = state * 1664525u + 1013904223u;
                v = float(state >> 8) / float(1 << 23) - 1.0f;
            }
        const uint8_t msg[3] = {uint8_t(block % 8 < 4 ? 0x90 : 0x80), uint8_t(60 + block % 12), 100};
        sequence.begin();
        sequence.midi(block % int(kBlock), msg, 3);
        sequence.end();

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
    const Bundle bundle(argv[1], argv[2]);
    LilvWorld* world = bundle.world;
    const LilvPlugin* plugin = bundle.plugin;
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

    // A restored state is saved again unchanged, from a fresh instance's
    // first save on.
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
        check(restored != nullptr && lilv_state_equals(saved, restored), "a fresh state restores and saves unchanged");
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

    std::printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}
