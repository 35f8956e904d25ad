#pragma once

#include "common/TestConstants.h"
#include "engine/SnapshotExchange.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchFile.h"
#include "plugin/AppSettings.h"
#include "plugin/PatchModel.h"
#include "plugin/TestHome.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vtl::test {

// The block size the processor tests play at (the rate is kRate).
inline constexpr int kBlock = 512;

// The newest published sequence number of a model (0 before the first).
inline uint64_t currentSequence(plugin::PatchModel& model)
{
    const auto seqs = model.exchange().retainedSequences();
    return seqs.empty() ? 0 : seqs.back();
}

// Runs the message loop until `done` holds or the time runs out (generous:
// a loaded two-core machine can stall the display and timers for seconds).
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMs);
    while (!done()) {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

// A temporary HOME, the framework's message thread and the settings back at
// their defaults; `make` builds a processor of either build inside it.
class ProcessorFixture : public ::testing::Test {
protected:
    ProcessorFixture()
    {
        saved_ = static_cast<const plugin::AppSettingsData&>(plugin::AppSettings::get());
        static_cast<plugin::AppSettingsData&>(plugin::AppSettings::get()) = plugin::AppSettingsData();
    }
    ~ProcessorFixture() override
    {
        processors_.clear();
        static_cast<plugin::AppSettingsData&>(plugin::AppSettings::get()) = saved_;
    }

    plugin::VantileProcessor& make(bool effect, plugin::PresetLibrary::Catalogue catalogue = &factoryPresets)
    {
        processors_.push_back(std::make_unique<plugin::VantileProcessor>(effect, std::move(catalogue)));
        return *processors_.back();
    }

    static plugin::AppSettings& settings() { return plugin::AppSettings::get(); }
    static int index(const std::string& id) { return params().at(id); }

    // Writes a user preset file of the build below `pack` (empty: the user
    // folder itself); `links` go into its MIDI map.
    static juce::File writePreset(bool effect, const std::string& pack, const std::string& name,
                                  std::vector<MidiLink> links = {})
    {
        PatchFile f;
        f.name = name;
        f.values = params().defaults();
        f.patch = PatchData::makeDefault(effect);
        f.patch.midiMap = std::move(links);
        std::string text;
        f.toJson(params()).write(text);
        juce::File dir = plugin::PresetLibrary::userFolder(effect);
        if (!pack.empty())
            dir = dir.getChildFile(pack);
        const juce::File file = dir.getChildFile(name + ".vantile");
        EXPECT_TRUE(dir.createDirectory().wasOk());
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    static MidiLink link(int cc, const std::string& param)
    {
        MidiLink l;
        l.cc = cc;
        l.param = param;
        return l;
    }

    TestHome home_;
    juce::ScopedJuceInitialiser_GUI juce_;

private:
    plugin::AppSettingsData saved_;
    std::vector<std::unique_ptr<plugin::VantileProcessor>> processors_;
};

// Records every listener call of a model as text.
class ListenerLog : public plugin::PatchModel::Listener {
public:
    explicit ListenerLog(plugin::PatchModel& model) : model_(model) { model_.addListener(this); }
    ~ListenerLog() override { model_.removeListener(this); }

    void paramChanged(int index, float) override { calls.push_back("param " + std::to_string(index)); }
    void patchChanged() override { calls.push_back("patch"); }
    void presetChanged() override { calls.push_back("preset"); }
    void historyChanged() override { calls.push_back("history"); }

    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    std::vector<std::string> calls;

private:
    plugin::PatchModel& model_;
};

} // namespace vtl::test
