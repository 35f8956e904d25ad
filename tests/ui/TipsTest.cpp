#include "ui/Tips.h"
#include "ui/EditorFixture.h"
#include "ui/Painters.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

class TipComponent : public juce::Component, public ui::TipClient {
public:
    juce::String tipText() const override
    {
        ++asked;
        return text;
    }
    juce::String text;
    mutable int asked = 0;
};

TEST(Tips, TipOfWalksUpToTheNearestTip)
{
    juce::Component root;
    TipComponent client;
    juce::Component leaf;
    root.addChildComponent(client);
    client.addChildComponent(leaf);

    const struct {
        const char* label;
        const char* rootTip;   // nullptr: no property
        const char* clientTip; // nullptr: no property
        const char* clientText;
        const char* expected;
    } cases[] = {
        {"nothing anywhere", nullptr, nullptr, "", ""},
        {"empty client falls through to the root", "Root", nullptr, "", "Root"},
        {"computed tip wins over the property", "Root", "Fixed", "Computed", "Computed"},
        {"property under an empty client", "Root", "Fixed", "", "Fixed"},
        {"an empty property stops the walk", "Root", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        root.getProperties().remove(ui::kTipId);
        client.getProperties().remove(ui::kTipId);
        if (c.rootTip != nullptr)
            root.getProperties().set(ui::kTipId, juce::String(c.rootTip));
        if (c.clientTip != nullptr)
            client.getProperties().set(ui::kTipId, juce::String(c.clientTip));
        client.text = c.clientText;
        EXPECT_EQ(ui::tipOf(leaf), juce::String(c.expected));
        EXPECT_EQ(ui::tipOf(client), juce::String(c.expected));
    }
    EXPECT_EQ(ui::kTipId.toString(), "vtlTip");
}

// The bounding box of the pixels a painter touched.
juce::Rectangle<int> inkBounds(const std::function<void(juce::Graphics&)>& draw, int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(image);
        draw(g);
    }
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0x40) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

TEST(Tips, PaintersAreCentredAndSizedFromTheShorterSide)
{
    const juce::Rectangle<float> wide(0, 0, 200, 60);
    const auto right =
        inkBounds([&](auto& g) { ui::paint::chevron(g, wide, true, juce::Colours::white, 2.0f); }, 200, 60);
    const auto left =
        inkBounds([&](auto& g) { ui::paint::chevron(g, wide, false, juce::Colours::white, 2.0f); }, 200, 60);
    // r = 30: the chevron spans 2 x 0.32 r across and 2 x 0.62 r down, plus the stroke.
    EXPECT_NEAR(right.getWidth(), 2 * 0.32 * 30 + 2, 2);
    EXPECT_NEAR(right.getHeight(), 2 * 0.62 * 30 + 2, 2);
    EXPECT_NEAR(right.toFloat().getCentreX(), 100, 1);
    EXPECT_NEAR(right.toFloat().getCentreY(), 30, 1);
    EXPECT_EQ(left, right); // mirror images share their box

    // Pointing right: the tip (middle row) lies right of the ends (top row).
    juce::Image image(juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g(image);
        ui::paint::chevron(g, wide, true, juce::Colours::white, 2.0f);
    }
    int tipX = 0, endX = 200;
    for (int x = 0; x < 200; ++x) {
        if (image.getPixelAt(x, 30).getAlpha() > 0x40)
            tipX = std::max(tipX, x);
        if (image.getPixelAt(x, right.getY() + 1).getAlpha() > 0x40)
            endX = std::min(endX, x);
    }
    EXPECT_GT(tipX, endX + 10);

    const auto caret = inkBounds(
        [&](auto& g) {
            ui::paint::caretDown(g, {0, 0, 60, 200}, juce::Colours::white);
        },
        60, 200);
    // e = 18: 36 wide, from 9 above the centre to 10.8 below it.
    EXPECT_NEAR(caret.getWidth(), 36, 2);
    EXPECT_NEAR(caret.getHeight(), 19.8, 2);
    EXPECT_NEAR(caret.getX(), 30 - 18, 1);
    EXPECT_NEAR(caret.getY(), 100 - 9, 1);
}

class TipsEditor : public EditorFixture {};

TEST_F(TipsEditor, HoverShowsTipsAndTooltipsOffClearsOnce)
{
    auto& editor = open(false);
    auto& strip = editor.strip();
    PaintCounter counter;
    strip.addAndMakeVisible(counter);
    counter.setBounds(strip.getLocalBounds());

    // Two fixed-tip components side by side on the canvas.
    juce::Component a, b;
    a.getProperties().set(ui::kTipId, "Alpha");
    b.getProperties().set(ui::kTipId, "Beta");
    editor.canvas().addAndMakeVisible(a);
    editor.canvas().addAndMakeVisible(b);
    a.setBounds(100, 300, 100, 100);
    b.setBounds(200, 300, 100, 100);

    ui.move(a, {50, 50});
    EXPECT_EQ(strip.message(), "Alpha");
    EXPECT_EQ(strip.text(), "Alpha");
    ui.move(b, {50, 50});
    EXPECT_EQ(strip.message(), "Beta");
    ui.move(b, {60, 60}); // inside one component: no change

    flushPaints(editor, counter);
    const int before = counter.paints;
    settings().tooltips = false;
    ui::showTip(editor.context(), "Gamma");
    EXPECT_EQ(strip.message(), "");
    flushPaints(editor, counter);
    // The window may add a paint of its own after its first ones, so count
    // from the clearing paint on.
    const int cleared = counter.paints;
    EXPECT_GT(cleared, before);
    ui::showTip(editor, "Delta");
    ui.move(a, {50, 50});
    flushPaints(editor, counter);
    EXPECT_EQ(strip.message(), "");
    EXPECT_EQ(counter.paints, cleared); // cleared once, then nothing to repaint

    // Leaving clears whatever the setting.
    settings().tooltips = true;
    ui.move(a, {40, 40});
    ui.move(b, {50, 50});
    EXPECT_EQ(strip.message(), "Beta");
    settings().tooltips = false;
    ui.move(editor.canvas(), {150, 700});
    EXPECT_EQ(strip.message(), "");
    strip.removeChildComponent(&counter);
}

TEST_F(TipsEditor, OneRouterPerEditor)
{
    auto& editor = open(false);
    EXPECT_TRUE(editor.getProperties().contains("vtlTipRouter"));
    for (int i = 0; i < 3; ++i)
        ui::installTipRouter(editor.context());

    // Every router asks the entered component for its tip.
    TipComponent a;
    a.text = "Alpha";
    editor.canvas().addAndMakeVisible(a);
    a.setBounds(100, 300, 100, 100);
    ui.move(editor.canvas(), {700, 700});
    ui.move(a, {50, 50});
    EXPECT_EQ(editor.strip().message(), "Alpha");
    EXPECT_EQ(a.asked, 1);

    // A second editor of the same processor gets its own router.
    auto& second = open(false);
    EXPECT_TRUE(second.getProperties().contains("vtlTipRouter"));
}

} // namespace
} // namespace vtl::test
