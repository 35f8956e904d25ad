#pragma once

#include "ui/PaintCounter.h"
#include "ui/UiHarness.h"
#include "ui/VantileEditor.h"

#include <memory>
#include <vector>

namespace vtl::test {

// Editors of real processors, each in its own window, in a temporary HOME
// with default settings.
class EditorFixture : public ProcessorFixture {
protected:
    ~EditorFixture() override { editors_.clear(); }

    plugin::VantileEditor& open(bool effect, plugin::PresetLibrary::Catalogue catalogue = &factoryPresets)
    {
        auto& processor = make(effect, std::move(catalogue));
        editors_.push_back(std::make_unique<plugin::VantileEditor>(processor));
        auto& editor = *editors_.back();
        EXPECT_TRUE(UiDriver::show(editor));
        return editor;
    }

    void close(plugin::VantileEditor& editor)
    {
        std::erase_if(editors_, [&](const auto& e) { return e.get() == &editor; });
    }

    // A point of the canvas (in canvas units) in the editor's pixels.
    static juce::Point<float> scaled(const plugin::VantileEditor& editor, float x, float y)
    {
        return {x * editor.scale(), y * editor.scale()};
    }

    UiDriver ui;

private:
    std::vector<std::unique_ptr<plugin::VantileEditor>> editors_;
};

// Lets the window paint everything that waits for a paint. A paint waits
// while the X server still shows the previous one, which on a loaded machine
// can take a while, so this runs until `counter` has seen no paint for a few
// rounds in a row.
inline void flushPaints(juce::Component& c, const PaintCounter& counter)
{
    int quiet = 0, last = counter.paints;
    for (int round = 0; round < 100 && quiet < 4; ++round) {
        UiDriver::peer(c).performAnyPendingRepaintsNow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        quiet = counter.paints == last ? quiet + 1 : 0;
        last = counter.paints;
    }
}

} // namespace vtl::test
