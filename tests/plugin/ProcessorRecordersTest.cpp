/*
 * Renders a steady sampler tone through a complete processor and checks that both recorders, the
 * output capture and layer A's stem, return those samples bit for bit. The test swaps the file
 * loader for one that hands out a generated tone, rewires the patch to a single sampler source,
 * and waits for the content to settle. It then alternates processBlock with serviceRecorders on
 * one thread, keeping its own copy of the output. Finally it trims the quiet start from that copy
 * and compares the rest with what copyLast returns.
 */
#include "ProcessorFixture.h"

#include "content/SampleData.h"
#include "engine/SynthEngine.h"
#include "patch/Graph.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::test {
namespace {

using ProcessorRecordersTest = ProcessorFixture;

// The tone and the processor share this rate, and the frame counts in the test are seconds times
// this number.
constexpr int kRateHz = 48000;

// 25 s of a slowly swelling tone: it never rests.
std::shared_ptr<const SampleData> longTone()
{
    auto s = std::make_shared<SampleData>();
    s->name = "tone";
    s->sampleRate = kRateHz;
    // 25 s outlasts the eight warm-up blocks and the 20 s that are recorded, so the sample cannot
    // end during the comparison.
    s->numFrames = 25 * kRateHz;
    s->left.resize(size_t(s->numFrames));
    for (size_t i = 0; i < s->left.size(); ++i) {
        const double t = double(i) / kRateHz;
        // The envelope runs between 0.2 and 1.0, so the tone peaks between 0.06 and 0.3, far above
        // the 1e-4 trim level even at its softest.
        s->left[i] = float(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t)
                           * (0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.5 * t)));
    }
    return s;
}

// The output and layer A's stem read back exactly what the processor
// rendered, from its first sample above the trim level, while the timer's
// recorder step keeps supplying memory.
TEST_F(ProcessorRecordersTest, CaptureAndStemHoldWhatWasRendered)
{
    plugin::VantileProcessor& p = make(false);
    EXPECT_EQ(p.parameters().getParameter("capture_on"), nullptr);
    EXPECT_NE(p.parameters().getParameter("deck_rec"), nullptr);
    EXPECT_NE(p.parameters().getParameter("deck_metro"), nullptr);

    const std::shared_ptr<const SampleData> tone = longTone();
    // The loader ignores the path and returns the same tone for any file. It has to be in place
    // before the patch edit below names a sample.
    p.model().cache().setUserFileLoader([tone](const std::string&, const std::atomic<bool>*) { return tone; });
    p.prepareToPlay(kRateHz, 512);
    p.model().applyValue(index("chopA_pitchMode"), 0.0f); // the whole sample at its own pitch
    p.model().editPatch(
        "Sampler",
        [](PatchData& d) {
            graph::Graph& g = d.graph;
            // Walking backwards keeps the indices still to be visited valid after a removal, and
            // the test before the decrement also copes with an empty list.
            for (size_t i = g.nodes.size(); i-- > 0;)
                if (g.nodes[i].kind == graph::NodeKind::Source)
                    g.removeNode(g.nodes[i].id);
            const uint32_t source = g.addNode(graph::NodeKind::Source, graph::SamplerA, 0, 0);
            g.connect(source, g.find(graph::NodeKind::Out, 0), graph::CableKind::Audio);
            d.chop.layers[0].samplePath = "/tone.wav";
        },
        false);
    // Loading finishes outside this call, so a note played before the content settles could find
    // no sample.
    ASSERT_TRUE(pumpUntil([&] { return p.model().contentSettled(); }));
    ASSERT_NE(p.model().content().chop[0], nullptr);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    std::vector<float> renderedL, renderedR;
    // Let the snapshot with the sample arrive before the note.
    for (int i = 0; i < 8; ++i) {
        buffer.clear();
        p.processBlock(buffer, midi);
        p.serviceRecorders();
    }
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    int sinceTick = 0;
    for (int done = 0; done < 20 * kRateHz; done += 512) {
        buffer.clear();
        p.processBlock(buffer, midi);
        // Without this the note-on would be sent again with every block.
        midi.clear();
        renderedL.insert(renderedL.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
        renderedR.insert(renderedR.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 512);
        sinceTick += 512;
        // Three blocks make 1536 frames and four make 2048, so the recorders are serviced after
        // every fourth block, about every 43 ms.
        if (sinceTick >= 1600) {
            sinceTick = 0;
            p.serviceRecorders();
        }
    }
    size_t first = 0;
    while (first < renderedL.size() && std::abs(renderedL[first]) <= 1e-4f && std::abs(renderedR[first]) <= 1e-4f)
        ++first;
    // If nothing sounded, first would equal the 960000 rendered frames and fail here too.
    ASSERT_LT(first, size_t(kRateHz)); // it sounds
    const std::vector<float> wantL(renderedL.begin() + std::ptrdiff_t(first), renderedL.end());
    const std::vector<float> wantR(renderedR.begin() + std::ptrdiff_t(first), renderedR.end());

    SynthEngine& e = p.engine();
    std::vector<float> l, r;
    // Asking for 600 s, far more than was rendered, returns everything held, so the count must
    // match exactly.
    EXPECT_EQ(e.capture().copyLast(600.0, l, r), int64_t(wantL.size()));
    EXPECT_TRUE(l == wantL);
    EXPECT_TRUE(r == wantR);
    EXPECT_EQ(e.stems().copyLast(0, 600.0, l, r), int64_t(wantL.size()));
    EXPECT_TRUE(l == wantL);
    EXPECT_TRUE(r == wantR);
    // A dropped frame would mean that servicing every fourth block did not supply memory fast
    // enough.
    EXPECT_EQ(e.stems().droppedFrames(), 0);
    EXPECT_EQ(e.capture().ring().droppedFrames(), 0);
    // Stored frames include the few quiet ones the copy trims.
    EXPECT_GE(e.capture().recordedSeconds(), double(wantL.size()) / kRateHz);
    // 0.01 s is 480 frames, the limit for the quiet lead-in that is stored but not copied.
    EXPECT_LT(e.capture().recordedSeconds(), double(wantL.size()) / kRateHz + 0.01);
}

} // namespace
} // namespace vtl::test
