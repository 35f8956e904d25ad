/*
 * Checks that a dice roll replaces the patch as its DiceResult reports and that one undo takes it
 * back. Both tests save the patch file as JSON text before a roll and compare it with the text
 * after undo, so everything the file stores is compared at once. The first test plants a rack and
 * two routes for the roll to replace or keep; the second rolls each aim in turn and renders a
 * chord through the result.
 */
#include "ProcessorFixture.h"

#include "factory/ContentIndex.h"
#include "plugin/OfflineRender.h"

#include <cmath>
#include <string>

namespace vtl {
namespace {

class DiceModelTest : public test::ProcessorFixture {
protected:
    static std::string fileText(const plugin::PatchModel& model)
    {
        return model.currentFile().toJson(params()).toString();
    }
};

// Relies on ten LFO sources with consecutive values from Lfo1; the upper bound is exclusive, so
// Lfo1 + 9 is the last one accepted.
bool fromLfo(const ModRoute& r)
{
    return int(r.src) >= int(ModSrc::Lfo1) && int(r.src) < int(ModSrc::Lfo1) + 10;
}

TEST_F(DiceModelTest, RollReplacesRackAndLfoRoutesAsOneUndoStep)
{
    plugin::PatchModel& model = make(false).model();
    uint32_t oldNode = 0;
    model.editPatch(
        "Setup",
        [&](PatchData& d) {
            oldNode = d.graph.addNode(graph::NodeKind::Effect, 20, 10.0f, 10.0f);
            d.graph.rack.push_back({oldNode, 1, false});
            // Slot 0 gets leftover data although the rack's node is on slot 20: the roll's first
            // effect lands in slot 0, where this file name must not survive.
            d.fx[0].kind = 9;
            d.fx[0].ir = "room.wav";
            ModRoute macro;
            macro.src = ModSrc::Macro1;
            macro.dst = "master_gain";
            macro.amount = 0.25f;
            // A copy of the macro route, so only the source tells the route that goes from the one
            // that stays.
            ModRoute lfo = macro;
            lfo.src = ModSrc(int16_t(int(ModSrc::Lfo1) + 2));
            d.routes = {macro, lfo};
        },
        false);
    model.setName("Before");
    ASSERT_EQ(model.patch()->routes.size(), 2u);
    const std::string before = fileText(model);

    flow::DiceSettings s;
    s.reach = 2;
    const flow::DiceResult r = model.rollDice(s, 1234);
    EXPECT_EQ(model.undoName(), "Dice");
    ASSERT_TRUE(r.rolledEffects);
    ASSERT_TRUE(r.rolledLfos);
    const PatchData& d = *model.patch();
    const std::vector<float> v = model.values();

    EXPECT_EQ(d.graph.node(oldNode), nullptr) << "the old rack's node is gone";
    ASSERT_EQ(d.graph.rack.size(), r.effectSlots.size());
    for (size_t k = 0; k < r.effectSlots.size(); ++k) {
        const int slot = r.effectSlots[k];
        const uint32_t id = d.graph.find(graph::NodeKind::Effect, slot);
        ASSERT_NE(id, 0u) << slot;
        // New nodes stand in a row in rack order, 160 apart: the third (k = 2) is at x = 1220.
        EXPECT_EQ(d.graph.node(id)->x, 900.0f + 160.0f * float(k));
        EXPECT_EQ(d.graph.node(id)->y, 300.0f);
        EXPECT_EQ(d.graph.rack[k], (graph::RackCard{id, 0x3F, false}));
        char kindId[32];
        // Slots count from 0 but parameter ids from 1, so slot 0 reads fx01_kind.
        std::snprintf(kindId, sizeof kindId, "fx%02d_kind", slot + 1);
        EXPECT_EQ(d.fx[size_t(slot)].kind, int(std::trunc(v[size_t(params().at(kindId))])));
        EXPECT_TRUE(d.fx[size_t(slot)].ir.empty()) << "fresh data of the rolled kind";
    }
    ASSERT_EQ(r.effectSlots.front(), 0);

    // The macro route stays in front and the rolled ones follow, hence the offset of one below.
    ASSERT_EQ(d.routes.size(), 1 + r.routes.size());
    EXPECT_EQ(d.routes[0].src, ModSrc::Macro1);
    EXPECT_EQ(d.routes[0].dst, "master_gain");
    for (size_t k = 0; k < r.routes.size(); ++k) {
        EXPECT_TRUE(fromLfo(d.routes[k + 1]));
        EXPECT_EQ(d.routes[k + 1].src, r.routes[k].src);
        EXPECT_EQ(d.routes[k + 1].dst, r.routes[k].dst);
        EXPECT_EQ(d.routes[k + 1].amount, r.routes[k].amount);
    }
    const std::string rolled = fileText(model);
    EXPECT_NE(rolled, before);

    model.undo();
    EXPECT_EQ(fileText(model), before);
    EXPECT_EQ(model.name(), "Before");
    EXPECT_EQ(model.patch()->fx[0].ir, "room.wav");

    // Undo restored the starting patch, so the same settings and seed must repeat the roll
    // exactly.
    const flow::DiceResult again = model.rollDice(s, 1234);
    EXPECT_EQ(again, r);
    EXPECT_EQ(fileText(model), rolled);
}

// Every aim rolls a patch that plays a held chord, and undo brings the old one back.
TEST_F(DiceModelTest, EveryAimPlaysAndUndoes)
{
    plugin::VantileProcessor& p = make(false);
    plugin::PatchModel& model = p.model();
    plugin::RenderRequest request;
    request.seconds = 0.6;
    request.offline = true;
    for (int note : {48, 55, 60, 64})
        request.midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(110)), 0.0);
    for (int aim = 0; aim < flow::kNumAims; ++aim) {
        SCOPED_TRACE(flow::aimName(flow::Aim(aim)));
        const std::string before = fileText(model);
        flow::DiceSettings s;
        // The aims are a bit mask; with a single bit set (aim 3 gives 8) the roll has no other aim
        // to pick.
        s.aims = 1u << uint32_t(aim);
        const flow::DiceResult r = model.rollDice(s, 100u + uint32_t(aim));
        EXPECT_EQ(int(r.aim), aim);
        const plugin::RenderResult out = plugin::renderOffline(p, request);
        ASSERT_TRUE(out.contentReady);
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.audio.getNumSamples(); ++i) {
                const float x = out.audio.getSample(ch, i);
                ASSERT_TRUE(std::isfinite(x));
                sum += double(x) * x;
            }
        // The mean runs over both channels' samples; the threshold of 1e-3 is -60 dB relative to
        // full scale.
        const double rms = std::sqrt(sum / (2.0 * out.audio.getNumSamples()));
        EXPECT_GT(rms, 1e-3) << "audible";
        model.undo();
        EXPECT_EQ(fileText(model), before);
    }
}

} // namespace
} // namespace vtl
