// Saved states through lilv and the plug-in's LV2 state interface, with
// names as common JSON writers escape them: an instance started with a patch
// named "Keys \ud83c\udfb9" (an escaped UTF-16 pair), with a lone escaped
// surrogate, or with a raw four-byte character saves a state that a new
// instance restores as it was saved, not as "Init". A block as the earlier
// build wrote such a name (each surrogate its own three-byte sequence)
// restores mended, and a block the plug-in refuses (its text ill-formed, or
// its patch text there but no patch file) is reported as an error and leaves
// the instance's state as it was.
// Usage: vtl_lv2_state_text <bundle folder> <plug-in URI>
#include "Lv2Host.h"
#include "Lv2State.h"
#include "common/DamagedPatchText.h"
#include "core/Utf8.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"

#include <juce_core/juce_core.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace vtl::lv2host;

int failures = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    failures += ok ? 0 : 1;
}

// The property the plug-in keeps its block in, and the block as text.
struct StateValue {
    LV2_URID key = 0, type = 0;
    std::string text;
};

LV2_State_Status storeValue(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                            uint32_t)
{
    auto* v = static_cast<StateValue*>(handle);
    if (key == v->key) {
        v->type = type;
        v->text.assign(static_cast<const char*>(value), size > 0 ? size - 1 : 0);
    }
    return LV2_STATE_SUCCESS;
}

const void* retrieveValue(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto* v = static_cast<const StateValue*>(handle);
    if (key != v->key)
        return nullptr;
    *size = v->text.size() + 1;
    *type = v->type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return v->text.c_str();
}

const LV2_State_Interface* stateInterface(LilvInstance* instance)
{
    return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
}

// The block the instance saves through its state interface.
std::string savedBlock(LilvInstance* instance, Host& host, const std::string& uri)
{
    StateValue v;
    v.key = host.urid((uri + ":StateString").c_str());
    stateInterface(instance)->save(lilv_instance_get_handle(instance), storeValue, &v,
                                   LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features);
    juce::MemoryBlock block;
    block.fromBase64Encoding(v.text);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// Restores `block` through the state interface on a thread of its own, as a
// host's; the status the plug-in answers.
LV2_State_Status restoreBlock(LilvInstance* instance, Host& host, const std::string& uri, const std::string& block)
{
    StateValue v;
    v.key = host.urid((uri + ":StateString").c_str());
    v.type = host.urid(LV2_ATOM__String);
    v.text = juce::MemoryBlock(block.data(), block.size()).toBase64Encoding().toStdString();
    LV2_State_Status status = LV2_STATE_ERR_UNKNOWN;
    std::thread([&] {
        status =
            stateInterface(instance)->restore(lilv_instance_get_handle(instance), retrieveValue, &v, 0, host.features);
    }).join();
    return status;
}

// A block around `xml` as the framework's wrapper lays it out.
std::string wrap(const std::string& xml)
{
    const uint32_t n = uint32_t(xml.size());
    std::string bytes = "VC2!";
    for (int i = 0; i < 4; ++i)
        bytes += char((n >> (8 * i)) & 0xFF);
    return bytes + xml + std::string(1, '\0');
}

bool holds(const std::string& block, const std::string& bytes)
{
    return block.find(bytes) != std::string::npos;
}

bool wellFormed(const std::string& block)
{
    return block.size() >= 9 && vtl::isWellFormedUtf8(block.data() + 8, block.size() - 9);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI>\n", argv[0]);
        return 2;
    }
    const std::string uri = argv[2];
    const PrivateHome home("vantile-state-text");
    std::filesystem::create_directories(supportFolder());
    check(writeText(supportFolder() / "settings.json", "{\"openWith\": 1}"), "writes the plug-in settings");
    const std::filesystem::path startup = supportFolder() / "Default FX.vantile";

    Bundle lv2(argv[1], uri.c_str());
    check(lv2.plugin != nullptr, "the bundle lists the plug-in under its URI");
    if (lv2.plugin == nullptr)
        return 1;
    Host host;
    Ports freshPorts;
    LilvInstance* fresh = instantiate(lv2.world, lv2.plugin, host, freshPorts);
    check(fresh != nullptr, "an instance starts without a start-up patch");
    if (fresh == nullptr)
        return 1;
    const std::string init = savedBlock(fresh, host, uri);
    lilv_instance_free(fresh);

    // A start-up patch named as the case writes it, its macro too, and with
    // the output at -17 dB, saved by an instance and restored into another.
    struct Case {
        const char* what;
        const char* written; // inside the JSON string
        std::string name;    // as it reads
    };
    const Case cases[] = {
        {"an escaped surrogate pair", "Keys \\ud83c\\udfb9", "Keys \xF0\x9F\x8E\xB9"},
        {"a lone escaped surrogate", "Keys \\ud83c", "Keys \xEF\xBF\xBD"},
        {"a raw four-byte character", "Keys \xF0\x9F\x8E\xB9", "Keys \xF0\x9F\x8E\xB9"},
    };
    for (const Case& c : cases) {
        vtl::PresetBuilder builder(true);
        builder.set("master_gain", -17.0f);
        vtl::PatchFile patch = builder.build();
        patch.name = "@NAME@";
        patch.patch.macroNames[1] = "@NAME@";
        std::string text = patch.toJson(vtl::params()).toString();
        for (size_t at = text.find("@NAME@"); at != std::string::npos; at = text.find("@NAME@"))
            text.replace(at, 6, c.written);
        check(writeText(startup, text), std::string("writes the start-up patch named with ") + c.what);
        Ports namedPorts, restoredPorts;
        LilvInstance* named = instantiate(lv2.world, lv2.plugin, host, namedPorts);
        std::filesystem::remove(startup);
        LilvInstance* restored = instantiate(lv2.world, lv2.plugin, host, restoredPorts);
        check(named != nullptr && restored != nullptr, "two instances start");
        if (named == nullptr || restored == nullptr)
            return 1;
        LilvState* state = saveState(lv2.plugin, named, host);
        check(state != nullptr, "saves the state");
        if (state == nullptr)
            return 1;
        restoreFromThread(state, restored, host);
        const std::string saved = savedBlock(named, host, uri);
        const std::string again = savedBlock(restored, host, uri);
        check(holds(saved, "\"name\":\"" + c.name + "\"") && wellFormed(saved),
              std::string("the state of a patch named with ") + c.what + " holds its name, well-formed");
        check(again == saved && again != init,
              std::string("a patch named with ") + c.what + " reopens as it was saved, not as Init");
        lilv_state_free(state);
        lilv_instance_free(restored);
        lilv_instance_free(named);
    }

    Ports ports;
    LilvInstance* instance = instantiate(lv2.world, lv2.plugin, host, ports);
    check(instance != nullptr, "an instance starts");
    if (instance == nullptr)
        return 1;
    const std::string json =
        "{\"format\":\"vantile-patch\",\"meta\":{\"author\":\"\",\"category\":\"\",\"comment\":\"\","
        "\"name\":\"Keys \xED\xA0\xBC\xED\xBE\xB9\"},\"params\":{\"master_gain\":-17},"
        "\"patch\":{},\"version\":1}";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantileState version=\"1\" fx=\"1\" "
                             "preset=\"-1\"><PARAMS><PARAM id=\"master_gain\" value=\"-17.0\"/></PARAMS>";
    const std::string earlier = wrap(head + "<Patch><![CDATA[" + json + "]]></Patch></VantileState>");
    check(restoreBlock(instance, host, uri, earlier) == LV2_STATE_SUCCESS,
          "a block as the earlier build wrote it restores with success");
    const std::string mended = savedBlock(instance, host, uri);
    check(holds(mended, "\"name\":\"Keys \xF0\x9F\x8E\xB9\"") && wellFormed(mended),
          "its name is mended, and the state saved from it is well-formed");

    std::string overlong = json;
    overlong.replace(overlong.find("Keys "), 5, "Keys\xC0\xAF");
    check(restoreBlock(instance, host, uri, wrap(head + "<Patch><![CDATA[" + overlong + "]]></Patch></VantileState>"))
              == LV2_STATE_ERR_UNKNOWN,
          "a block with an overlong form is refused, and the restore reports an error");
    check(restoreBlock(instance, host, uri, "not a state") == LV2_STATE_ERR_UNKNOWN,
          "bytes that are no state are refused with an error");
    vtl::PatchFile other = vtl::PresetBuilder(true).build();
    other.name = "Other";
    const std::string otherJson = other.toJson(vtl::params()).toString();
    for (const vtl::test::DamagedPatch& d : vtl::test::damagedPatches(otherJson))
        check(restoreBlock(instance, host, uri, wrap(head + d.element + "</VantileState>")) == LV2_STATE_ERR_UNKNOWN,
              "a block whose patch text reads as no patch file is refused with an error (" + d.what + ")");
    check(savedBlock(instance, host, uri) == mended, "the refused blocks left the instance's state as it was");
    lilv_instance_free(instance);

    std::printf("%s\n", failures == 0 ? "all passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
