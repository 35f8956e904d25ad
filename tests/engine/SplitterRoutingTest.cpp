#include "EngineRig.h"

#include "fx/FxRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vtl {
namespace {

using graph::CableKind;
using graph::NodeKind;
using test::EngineRig;

// The effect build with real effects: a "Low / High" Splitter in slot 0 at
// its card's defaults, a Delay in slot 1 at its card's defaults, and the
// Splitter's high band running the Delay. `chained` puts the Delay in the
// chain after the Splitter (input, Splitter, Delay, output); otherwise the
// Delay's node stands apart and the Splitter feeds the output.
std::vector<float> renderSplitter(bool chained)
{
    EngineRig rig(true, InstancePool::Factories{});
    graph::Graph& g = rig.patch.graph;
    g = graph::Graph{};
    const uint32_t out = g.addNode(NodeKind::Out, 0, 0, 0);
    const uint32_t in = g.addNode(NodeKind::Source, graph::AudioIn, 0, 0);
    const uint32_t splitter = g.addNode(NodeKind::Effect, 0, 0, 0);
    const uint32_t delay = g.addNode(NodeKind::Effect, 1, 0, 0);
    g.connect(in, splitter, CableKind::Audio);
    if (chained) {
        g.connect(splitter, delay, CableKind::Audio);
        g.connect(delay, out, CableKind::Audio);
    } else {
        g.connect(splitter, out, CableKind::Audio);
    }
    const fx::Kind kinds[2] = {fx::Kind::Splitter, fx::Kind::Delay};
    for (int slot = 0; slot < 2; ++slot) {
        float card[fx::kCardValues] = {};
        fx::applyCardDefaults(int(kinds[slot]), -1, card);
        const int first = rig.at("fx0" + std::to_string(slot + 1) + "_kind");
        for (int i = 0; i < fx::kCardValues; ++i)
            rig.set(first + i, card[i]);
        rig.patch.fx[size_t(slot)].kind = int32_t(kinds[slot]);
    }
    rig.patch.fx[0].bands = {{}, {1}};
    rig.build();

    constexpr int kFrames = 48000;
    rig.inL.resize(kFrames);
    rig.inR.resize(kFrames);
    for (int i = 0; i < kFrames; ++i)
        rig.inL[size_t(i)] = rig.inR[size_t(i)] = i < 4800 ? float(0.3 * std::sin(0.002 * double(i) * i)) : 0.0f;
    rig.runBlocks(kFrames);
    return rig.outL;
}

// A slot that runs on a Splitter's band leaves the chain as a plain wire:
// input, Splitter, Delay (on the high band), output sounds exactly as the
// Splitter straight to the output with the Delay on its band, echoes and all.
TEST(SplitterRoutingTest, ABandSlotInTheChainIsAWire)
{
    const std::vector<float> chained = renderSplitter(true);
    const std::vector<float> direct = renderSplitter(false);
    ASSERT_EQ(chained.size(), direct.size());
    double power = 0.0, echoes = 0.0;
    for (size_t i = 0; i < chained.size(); ++i) {
        ASSERT_EQ(chained[i], direct[i]) << i;
        power += double(chained[i]) * chained[i];
        if (i >= 4800)
            echoes += double(chained[i]) * chained[i];
    }
    EXPECT_GT(power, 1.0);
    EXPECT_GT(echoes, 1e-3 * power); // the Delay's echoes after the input stops
}

} // namespace
} // namespace vtl
