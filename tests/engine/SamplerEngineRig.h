#pragma once

#include "EngineRig.h"

#include "content/SampleData.h"
#include "patch/Graph.h"

#include <gtest/gtest.h>

#include <memory>

namespace vtl::test {

constexpr int kF = 48000; // frames of the test-made sample

// Value = frame / kF, so an output value times kF is the position read.
inline std::shared_ptr<const SampleData> indexSample()
{
    auto s = std::make_shared<SampleData>();
    s->numFrames = kF;
    s->left.resize(size_t(kF));
    for (int i = 0; i < kF; ++i)
        s->left[size_t(i)] = float(double(i) / kF);
    return s;
}

inline std::shared_ptr<const SampleData> constantSample()
{
    auto s = std::make_shared<SampleData>();
    s->numFrames = kF;
    s->left.assign(size_t(kF), 0.5f);
    return s;
}

// Rebuilds the rig's snapshot with a graph that cables only "Sampler A" to
// the output, with `sample` on layer A.
inline void cableSamplerA(EngineRig& rig, std::shared_ptr<const SampleData> sample)
{
    graph::Graph& g = rig.patch.graph;
    for (size_t i = g.nodes.size(); i-- > 0;)
        if (g.nodes[i].kind == graph::NodeKind::Source)
            g.removeNode(g.nodes[i].id);
    const uint32_t source = g.addNode(graph::NodeKind::Source, graph::SamplerA, 0, 0);
    EXPECT_EQ(g.connect(source, g.find(graph::NodeKind::Out, 0), graph::CableKind::Audio),
              graph::ConnectResult::Connected);
    rig.content.chop[0] = std::move(sample);
    rig.set("chopA_fade", 0.0f);
    rig.build();
    EXPECT_TRUE(rig.snapshot->graph.samplerActive);
}

// A rig whose graph cables only "Sampler A" to the output, with `sample` on layer A.
inline std::unique_ptr<EngineRig> samplerRig(std::shared_ptr<const SampleData> sample)
{
    auto rig = std::make_unique<EngineRig>();
    cableSamplerA(*rig, std::move(sample));
    return rig;
}

} // namespace vtl::test
