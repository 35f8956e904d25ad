// The "Vantile FX" LV2 bundle in lilv (no framework code in this program) fed
// control input that lies about its sizes, as a hostile or broken host could:
// objects whose property claims 0xFFFFFFF0 bytes (a 32-bit step of 0), an
// object of size 0, a property header or an event cut by the end of the
// sequence. The input ends where readable memory ends, so reading one byte
// past it crashes. Each case runs in a child process watched for crashes and
// hangs; the well-formed events around the bad one must still take effect.
// Usage: vtl_lv2_input_bounds_test <bundle folder> <plug-in URI> [gtest flags]
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vtl::lv2host;

std::string gBundle, gUri;

constexpr uint32_t kBlock = 256;
constexpr uint32_t kWrapping = 0xFFFFFFF0u; // 16 + this wraps to 0 in 32 bits

// The body of a sequence, written word by word.
class Body {
public:
    Body() { words({0, 0}); } // unit, pad

    Body& words(std::initializer_list<uint32_t> list)
    {
        for (uint32_t w : list)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(w >> (8 * i)));
        return *this;
    }
    // An event header: frame time, then the body's size and type.
    Body& event(uint32_t frame, uint32_t size, uint32_t type) { return words({frame, 0, size, type}); }
    // A whole patch:Set of one float property, or a patch:Get of one URID.
    Body& set(Host& host, LV2_URID property, float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        event(0, 8 + 2 * 24, host.urid(LV2_ATOM__Object));
        words({0, host.urid(LV2_PATCH__Set)});
        words({host.urid(LV2_PATCH__property), 0, 4, host.urid(LV2_ATOM__URID), property, 0});
        return words({host.urid(LV2_PATCH__value), 0, 4, host.urid(LV2_ATOM__Float), bits, 0});
    }
    Body& get(Host& host, LV2_URID property)
    {
        event(0, 8 + 24, host.urid(LV2_ATOM__Object));
        words({0, host.urid(LV2_PATCH__Get)});
        return words({host.urid(LV2_PATCH__property), 0, 4, host.urid(LV2_ATOM__URID), property, 0});
    }

    std::vector<uint8_t> bytes;
};

// Two pages, the second unreadable; `place` copies a sequence of `body` so
// that it ends where the first page does.
class GuardedPage {
public:
    GuardedPage()
    {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_ != nullptr && mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedPage()
    {
        if (base_ != nullptr)
            munmap(base_, 2 * page_);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // Null when the pages could not be set up or the sequence is too long.
    LV2_Atom_Sequence* place(Host& host, const Body& body)
    {
        const size_t total = sizeof(LV2_Atom) + body.bytes.size();
        if (base_ == nullptr || total > page_ || total % 8 != 0)
            return nullptr;
        uint8_t* at = base_ + page_ - total;
        const LV2_Atom atom{uint32_t(body.bytes.size()), host.urid(LV2_ATOM__Sequence)};
        std::memcpy(at, &atom, sizeof(atom));
        std::memcpy(at + sizeof(atom), body.bytes.data(), body.bytes.size());
        return reinterpret_cast<LV2_Atom_Sequence*>(at);
    }

private:
    size_t page_ = 0;
    uint8_t* base_ = nullptr;
};

enum Outcome : int { kShown = 0, kNotShown = 10, kNoInstance = 11, kNoGuard = 12 };

// In the child: one instance runs a block of the sequence `build` makes, then
// clean blocks asking for "Output" until the host is told `want` (a value set
// by a well-formed event of the hostile block) or 30 s pass.
int runCase(const LilvPlugin* plugin, LilvWorld* world, const std::function<Body(Host&, LV2_URID)>& build, float want)
{
    Host host(int32_t(kBlock), 1 << 14);
    Ports ports;
    LilvInstance* instance = instantiate(world, plugin, host, ports);
    if (instance == nullptr)
        return kNoInstance;
    lilv_instance_activate(instance);
    const LV2_URID output = host.urid((gUri + ":master_gain").c_str());
    GuardedPage guard;
    LV2_Atom_Sequence* hostile = guard.place(host, build(host, output));
    if (hostile == nullptr)
        return kNoGuard;

    Sequence sequence(host, ports);
    sequence.begin(); // gives the output its room
    sequence.end();
    lilv_instance_connect_port(instance, ports.atomInIndex, hostile);
    lilv_instance_run(instance, kBlock);
    lilv_instance_connect_port(instance, ports.atomInIndex, ports.atomIn.data());

    ParameterView view;
    auto shown = [&] { return view.values.count(output) != 0 && std::abs(view.values[output] - want) < 1e-3f; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        sequence.begin();
        sequence.get(0, output);
        sequence.end();
        lilv_instance_run(instance, kBlock);
        view.read(host, ports);
        if (shown() || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    return shown() ? kShown : kNotShown;
}

// What became of a child: "" when it exited with kShown.
std::string watch(pid_t child, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return "hung (killed after " + std::to_string(seconds) + " s)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status))
        return std::string("crashed: ") + strsignal(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case kShown: return "";
    case kNotShown: return "the well-formed patch:Set was not shown";
    case kNoInstance: return "did not instantiate";
    case kNoGuard: return "could not set up the guarded page";
    default: return "exited with " + std::to_string(WEXITSTATUS(status));
    }
}

struct Case {
    const char* what;
    // Writes the bad event.
    std::function<void(Body&, Host&, LV2_URID)> bad;
    float want;
    // Whether the event hides what follows it (its own size runs past the
    // end), so that it can only come last.
    bool hidesRest = false;
};

TEST(Lv2InputBounds, HostileEventsAreSkippedWithoutHangOrCrash)
{
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (gBundle + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, gUri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr) << gBundle;
    // Loads the description before the children share it.
    lilv_world_load_resource(world, uri);

    auto wrapping = [](const char* otype) {
        // A 24-byte object: its header and one property whose value claims
        // 0xFFFFFFF0 bytes, none of which are there.
        return [otype](Body& b, Host& h, LV2_URID) {
            b.event(0, 24, h.urid(LV2_ATOM__Object)).words({0, h.urid(otype)});
            b.words({h.urid(LV2_PATCH__property), 0, kWrapping, h.urid(LV2_ATOM__URID)});
        };
    };
    const Case cases[] = {
        {"no bad event (the harness itself)", [](Body&, Host&, LV2_URID) {}, -6.0f},
        {"patch:Get whose property claims 0xFFFFFFF0 bytes", wrapping(LV2_PATCH__Get), -7.0f},
        {"patch:Set whose property claims 0xFFFFFFF0 bytes", wrapping(LV2_PATCH__Set), -8.0f},
        {"time:Position whose property claims 0xFFFFFFF0 bytes", wrapping("http://lv2plug.in/ns/ext/time#Position"),
         -9.0f},
        {"a blank patch:Get whose second property wraps",
         [](Body& b, Host& h, LV2_URID output) {
             b.event(0, 8 + 24 + 16, h.urid(LV2_ATOM__Blank)).words({0, h.urid(LV2_PATCH__Get)});
             b.words({h.urid(LV2_PATCH__subject), 0, 4, h.urid(LV2_ATOM__URID), output, 0});
             b.words({h.urid(LV2_PATCH__value), 0, kWrapping, h.urid(LV2_ATOM__Float)});
         },
         -10.0f},
        {"an object of size 0 as the last event",
         [](Body& b, Host& h, LV2_URID) { b.event(0, 0, h.urid(LV2_ATOM__Object)); }, -11.0f},
        {"a property header cut by the end of the sequence",
         [](Body& b, Host& h, LV2_URID) {
             b.event(0, 16, h.urid(LV2_ATOM__Object)).words({0, h.urid(LV2_PATCH__Get)});
             b.words({h.urid(LV2_PATCH__property), 0});
         },
         -13.0f},
        {"a URID value without its body at the end",
         [](Body& b, Host& h, LV2_URID) {
             b.event(0, 24, h.urid(LV2_ATOM__Object)).words({0, h.urid(LV2_PATCH__Get)});
             b.words({h.urid(LV2_PATCH__property), 0, 0, h.urid(LV2_ATOM__URID)});
         },
         -14.0f},
        {"an event header cut by the end of the sequence",
         [](Body& b, Host&, LV2_URID) {
             b.words({0, 0});
         },
         -15.0f, true},
        {"a MIDI event whose body runs past the end",
         [](Body& b, Host& h, LV2_URID) {
             b.event(0, 64, h.urid(LV2_MIDI__MidiEvent)).words({0xF0, 0});
         },
         -16.0f, true},
        {"an object whose stated size runs past the end",
         [](Body& b, Host& h, LV2_URID) {
             b.event(0, 1024, h.urid(LV2_ATOM__Object)).words({0, h.urid(LV2_PATCH__Get)});
         },
         -17.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bad event last, after a well-formed patch:Set of "Output" to
        // `want`; and between a patch:Set to 0 and one to `want` with a
        // patch:Get.
        for (const bool between : {false, true}) {
            if (between && c.hidesRest)
                continue;
            SCOPED_TRACE(between ? "followed by a patch:Get" : "last");
            const auto build = [&](Host& host, LV2_URID output) {
                Body body;
                body.set(host, output, between ? 0.0f : c.want);
                c.bad(body, host, output);
                if (between)
                    body.set(host, output, c.want).get(host, output);
                return body;
            };
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                _exit(runCase(plugin, world, build, c.want));
            EXPECT_EQ(watch(child, 60), "");
        }
    }
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
}


} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI> [gtest flags]\n", argv[0]);
        return 2;
    }
    gBundle = argv[1];
    gUri = argv[2];
    const PrivateHome home("vantile-bounds");
    return RUN_ALL_TESTS();
}
