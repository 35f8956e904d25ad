#include "ProcessorFixture.h"
#include "patch/ParamRegistry.h"

#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "osc/OscParams.h"
#include "patch/PatchFile.h"

#include <algorithm>
#include <cmath>

namespace vtl::test {
namespace {

// Parameters whose values choose engine sets or content need a new snapshot
// when they change, whichever way the change arrives.
class SnapshotRebuildTest : public ProcessorFixture {
protected:
    enum class Path { HostParameter, MidiLink, Editor };
    static constexpr int kCc = 20;
    static constexpr int kBlock = 512;

    plugin::VantileProcessor& prepared(bool effect)
    {
        plugin::VantileProcessor& p = make(effect);
        p.setPlayConfigDetails(effect ? 2 : 0, 2, 48000.0, kBlock);
        p.prepareToPlay(48000.0, kBlock);
        return p;
    }

    static void removeOscillatorNodes(PatchData& patch, int keep)
    {
        for (int k = 0; k < PatchData::kOscillators; ++k)
            if (const uint32_t id = patch.graph.find(graph::NodeKind::Source, graph::OscA + k); id != 0 && k != keep)
                patch.graph.removeNode(id);
    }

    // Sets parameter `i` to `plain` the way `path` does, then runs the timer
    // until the tick after the one that took the value: the first tick that
    // may publish what it changed.
    static void change(plugin::VantileProcessor& p, Path path, int i, float plain)
    {
        plugin::PatchModel& model = p.model();
        switch (path) {
        case Path::HostParameter: {
            juce::RangedAudioParameter* param = model.hostParams()[size_t(i)];
            ASSERT_NE(param, nullptr);
            param->setValueNotifyingHost(param->convertTo0to1(plain));
            // poll() takes the value and publishes in the same tick.
            ASSERT_TRUE(pumpUntil([&] { return model.mirror()[size_t(i)] == plain; }));
            return;
        }
        case Path::MidiLink: {
            const ParamSpec& spec = params().specs[size_t(i)];
            const float x = (plain - spec.min) / (spec.max - spec.min);
            juce::AudioBuffer<float> buffer(2, kBlock);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::controllerEvent(1, kCc, int(std::lround(x * 127.0f))), 0);
            p.processBlock(buffer, midi);
            // One tick drives the link, the next publishes a dirty model.
            ASSERT_TRUE(pumpUntil([&] { return model.value(i) == plain && !model.dirty(); }));
            return;
        }
        case Path::Editor: model.setValue(i, plain, true, ""); return;
        }
    }

    static const char* pathName(Path path)
    {
        switch (path) {
        case Path::HostParameter: return "host parameter";
        case Path::MidiLink: return "MIDI link";
        case Path::Editor: return "editor";
        }
        return "";
    }
};

// RMS of the first difference over the RMS: grows with the share of high partials.
double brightness(const std::vector<float>& x)
{
    double diff = 0.0;
    double sum = 0.0;
    for (size_t i = 1; i < x.size(); ++i) {
        diff += double(x[i] - x[i - 1]) * double(x[i] - x[i - 1]);
        sum += double(x[i]) * double(x[i]);
    }
    return sum > 0.0 ? std::sqrt(diff / sum) : 0.0;
}

// Whatever the content key or the snapshot builder's choice of engine sets
// depends on is a rebuild parameter, and nothing else is: every host-visible
// parameter is moved from its default in turn, in a patch where no
// oscillator has a node (so each plays only when switched on).
TEST_F(SnapshotRebuildTest, RebuildParametersAreExactlyThoseTheSnapshotIsChosenBy)
{
    const ParamTable& table = params();
    PatchData patch = PatchData::makeDefault(false);
    removeOscillatorNodes(patch, -1);
    patch.resolve(table);
    InstancePool pool;
    const ContentSet none;
    auto choice = [&](const std::vector<float>& values) {
        std::string c = plugin::PatchModel::contentKey(values, patch, 48000.0);
        const auto snapshot = buildSnapshot(patch, values, false, pool, none);
        for (const auto& set : snapshot->engineSets) {
            c += '|';
            c += set ? std::to_string(int(set->type)) : std::string("-");
        }
        return c;
    };

    const std::vector<float> defaults = table.defaults();
    const std::string base = choice(defaults);
    std::vector<int32_t> found;
    for (int i = 0; i < table.size(); ++i) {
        const ParamSpec& spec = table.specs[size_t(i)];
        if (!spec.hostVisible)
            continue; // every change of a hidden value publishes anyway
        std::vector<float> moved = defaults;
        moved[size_t(i)] = spec.def == spec.max ? spec.min : spec.max;
        if (choice(moved) != base)
            found.push_back(i);
    }
    ASSERT_FALSE(found.empty());

    plugin::VantileProcessor& p = make(false);
    std::vector<int32_t> rebuild = p.model().rebuildParams();
    std::sort(rebuild.begin(), rebuild.end());
    auto ids = [&](const std::vector<int32_t>& list) {
        std::vector<std::string> out;
        for (int32_t i : list)
            out.push_back(table.specs[size_t(i)].id);
        return out;
    };
    EXPECT_EQ(ids(rebuild), ids(found));
}

// Oscillator k modulates the frequency of a carrier (A, or B for k = A) and
// has no node of its own. Switching k on brightens the held note and
// switching it off again restores the plain carrier, each within the timer
// tick after the switch moved, by the host parameter and by a MIDI link.
TEST_F(SnapshotRebuildTest, OscillatorSwitchReachesTheSoundByAnyPath)
{
    settings().knobPickup = 0; // a link moves its parameter at once
    for (const Path path : {Path::HostParameter, Path::MidiLink})
        for (int k = 0; k < PatchData::kOscillators; ++k) {
            SCOPED_TRACE(std::string(pathName(path)) + ", oscillator " + char('A' + k));
            const int carrier = k == 0 ? 1 : 0;
            const std::string c = oscPrefix(carrier);
            const int on = index(oscPrefix(k) + "on");

            PatchFile file;
            file.name = "Switch";
            file.values = params().defaults();
            file.values[size_t(index(c + "on"))] = 1.0f;
            file.values[size_t(index(c + "b1Mode"))] = 1.0f; // FM
            file.values[size_t(index(c + "b1Src"))] = float(k);
            file.values[size_t(index(c + "b1"))] = 1.0f;
            file.values[size_t(on)] = 0.0f;
            file.patch = PatchData::makeDefault(false);
            removeOscillatorNodes(file.patch, carrier);

            plugin::VantileProcessor& p = prepared(false);
            p.model().loadFile(file, "Switch", false);
            if (path == Path::MidiLink)
                p.model().addMidiLink(kCc, on);
            ASSERT_TRUE(pumpUntil([&] { return p.model().contentSettled(); }));

            juce::MidiBuffer noteOn;
            noteOn.addEvent(juce::MidiMessage::noteOn(1, 57, 0.8f), 0);
            auto render = [&](juce::MidiBuffer midi) {
                std::vector<float> out;
                juce::AudioBuffer<float> buffer(2, kBlock);
                for (int block = 0; block < 16; ++block) {
                    buffer.clear();
                    p.processBlock(buffer, midi);
                    midi.clear();
                    if (block >= 8) // past the ramps of the change
                        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
                }
                return brightness(out);
            };
            render(noteOn); // past the note's start
            const double plain = render({});
            ASSERT_GT(plain, 0.0) << "the carrier is silent";
            change(p, path, on, 1.0f);
            const double modulated = render({});
            change(p, path, on, 0.0f);
            const double back = render({});
            EXPECT_GT(modulated, 1.3 * plain);
            EXPECT_NEAR(back, plain, 0.05 * plain);
        }
}

// An effect slot's kind parameter gives the slot data of the new kind at once,
// also when the value comes from a MIDI link or the editor, which leave the
// host mirror nothing to notice; undoing the editor's step brings the kind back.
TEST_F(SnapshotRebuildTest, EffectKindFollowsItsParameterByAnyPath)
{
    settings().knobPickup = 0;
    for (const Path path : {Path::HostParameter, Path::MidiLink, Path::Editor}) {
        SCOPED_TRACE(pathName(path));
        plugin::VantileProcessor& p = prepared(true);
        plugin::PatchModel& model = p.model();
        const int kind = index("fx03_kind");
        if (path == Path::MidiLink)
            model.addMidiLink(kCc, kind);
        model.editPatch(
            "IR", [](PatchData& d) { d.fx[2].ir = "room.wav"; }, false);
        model.clearHistory();
        const int before = model.patch()->fx[2].kind;
        const float target = before == 5 ? 6.0f : 5.0f;
        const uint64_t published = currentSequence(model);

        change(p, path, kind, target);
        EXPECT_EQ(model.patch()->fx[2].kind, int(target));
        EXPECT_EQ(model.patch()->fx[2].ir, "") << "the slot starts afresh";
        EXPECT_GT(currentSequence(model), published);
        if (path == Path::Editor) {
            model.undo();
            EXPECT_EQ(model.patch()->fx[2].kind, before);
        } else {
            EXPECT_FALSE(model.canUndo());
        }
    }
}

} // namespace
} // namespace vtl::test
