// The heap per instance of the processor of the instrument (or, with --fx,
// the effect) build in this process (InstanceMemory.h).
// Usage: vtl_instance_memory [--fx] [--rate R] [--count N]
#include "InstanceMemory.h"

#include "../tests/common/TestHome.h"
#include "platform/ZeroedBlock.h"
#include "plugin/OfflineRender.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

namespace {

using namespace vtl;
using namespace vtl::memory;

// The processor in this process, rendering half a second through renderOffline.
Maker processorMaker(bool fx, double rate)
{
    Maker m;
    m.make = [fx, rate]() -> void* {
        auto* p = new plugin::VantileProcessor(fx);
        plugin::RenderRequest request;
        request.sampleRate = rate;
        request.seconds = 0.5;
        if (fx)
            request.input = plugin::whiteNoise(int(rate * 0.5));
        (void)plugin::renderOffline(*p, request);
        return p;
    };
    m.release = [](void* p) { delete static_cast<plugin::VantileProcessor*>(p); };
    m.idle = [](double seconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(int(seconds * 1000.0)); };
    m.pagesMb = [] { return double(platform::ZeroedBlock::heldBytes()) / (1024.0 * 1024.0); };
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    const bool fx = argc > 1 && std::strcmp(argv[1], "--fx") == 0;
    Args args;
    if (!args.parse(argc, argv, fx ? 2 : 1)) {
        std::fprintf(stderr, "usage: %s [--fx] [--rate R] [--count N]\n", argv[0]);
        return 2;
    }
    // Settings and presets of a fresh user, not of whoever runs this.
    const vtl::test::TestHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    print(fx ? "effect, in process" : "instrument, in process", args.rate, args.count,
          measure(processorMaker(fx, args.rate), args.count));
    return 0;
}
