/*
 * Checks the window driver and the picture saver against a small component that records the
 * clicks, drags, releases and keys it receives. The first test needs the window shown and focused
 * before it sends input, and its click counts accumulate from one gesture to the next. The second
 * test paints the component to a PNG without opening a window.
 */
#include "ui/UiHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtl::test {
namespace {

// Records what reaches it.
class Probe : public juce::Component {
public:
    Probe()
    {
        setSize(200, 100);
        setWantsKeyboardFocus(true);
    }
    void mouseDown(const juce::MouseEvent& e) override { clicks.push_back(e.getNumberOfClicks()); }
    void mouseDrag(const juce::MouseEvent& e) override { dragged = dragged || e.mouseWasDraggedSinceMouseDown(); }
    void mouseUp(const juce::MouseEvent& e) override
    {
        ++ups;
        shiftAtUp = e.mods.isShiftDown();
    }
    bool keyPressed(const juce::KeyPress& k) override
    {
        keys.push_back(k);
        return true;
    }

    std::vector<int> clicks;
    std::vector<juce::KeyPress> keys;
    int ups = 0;
    bool dragged = false;
    bool shiftAtUp = false;
};

TEST(UiHarness, ClicksAndKeysReachARealWindow)
{
    TestHome home;
    Probe probe;
    ASSERT_TRUE(UiDriver::show(probe));
    ASSERT_NE(probe.getPeer(), nullptr);

    UiDriver ui;
    ui.click(probe, {50, 50}, juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    EXPECT_EQ(probe.clicks, std::vector<int>{1});
    EXPECT_EQ(probe.ups, 1);
    EXPECT_TRUE(probe.shiftAtUp);
    EXPECT_FALSE(probe.dragged);
    // The release itself still carried shift; gesture() clears the global modifiers only after
    // sending it.
    EXPECT_FALSE(juce::ModifierKeys::currentModifiers.isShiftDown());

    // A second click later is a new single click; two presses 60 ms apart are one double click.
    ui.click(probe, {60, 50});
    ui.doubleClick(probe, {60, 50});
    // Counted from the first press, the presses come at 0, 1020, 2040 and 2100 ms, so only the
    // last one follows closely enough to count 2.
    EXPECT_EQ(probe.clicks, (std::vector<int>{1, 1, 1, 2}));

    probe.grabKeyboardFocus();
    const juce::KeyPress undo('z', juce::ModifierKeys::commandModifier, 0);
    EXPECT_TRUE(UiDriver::key(probe, undo));
    ASSERT_EQ(probe.keys.size(), 1u);
    EXPECT_EQ(probe.keys[0], undo);
}

TEST(UiHarness, SavesAPictureOfAComponent)
{
    Probe probe;
    const auto file = saveShot(probe, "harness", "probe");
    ASSERT_TRUE(file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom(file);
    EXPECT_EQ(image.getWidth(), 200);
    EXPECT_EQ(image.getHeight(), 100);
}

} // namespace
} // namespace vtl::test
