/*
 * Writes pictures of the kit's glyphs and buttons for a person to look at, and checks only that
 * each file exists and has content. Two components lay out the samples, one as a grid of glyphs
 * and one as a grid of buttons in preset states. Each sets its own size in its constructor, so a
 * test just builds one and hands it to saveShot.
 */
#include "ui/Theme.h"
#include "ui/UiHarness.h"
#include "ui/kit/Button.h"
#include "ui/kit/Glyphs.h"
#include "ui/kit/Heading.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vtl::test {
namespace {

using ui::kit::Glyph;

// Every glyph at one size: a row in ink above a row in a tint.
class GlyphSheet : public juce::Component {
public:
    // size_ must be set before the body runs, because cell() reads it. At size 24 a cell is 36, so
    // the sheet is 72 high.
    explicit GlyphSheet(float size) : size_(size)
    {
        setSize(static_cast<int>(cell() * ui::kit::kGlyphCount), static_cast<int>(cell() * 2));
    }

    void paint(juce::Graphics& g) override
    {
        const auto& t = ui::theme();
        g.fillAll(t.base);
        for (int row = 0; row < 2; ++row)
            for (int id = 0; id < ui::kit::kGlyphCount; ++id) {
                // The offset of 6 is half of the 12 that cell() adds, which centres the glyph in
                // its cell. At size 16, glyph 3 starts at x = 3 * 28 + 6 = 90.
                const juce::Rectangle<float> area(id * cell() + 6.0f, row * cell() + 6.0f, size_, size_);
                // Strokes grow with the size but never fall below 1.2: size 16 would give 1.14 and
                // is raised, while size 48 gives about 3.43.
                ui::kit::drawGlyph(g, static_cast<Glyph>(id), area, row == 0 ? t.ink : juce::Colour(0xFFE8603C),
                                   std::max(1.2f, size_ / 14.0f));
            }
    }

private:
    float cell() const { return size_ + 12.0f; }
    float size_;
};

// Kit buttons in each state on the theme's ground, under a heading.
class ButtonSheet : public juce::Component {
public:
    ButtonSheet()
    {
        setSize(620, 200);
        // Creates a button, lets the caller set its state, then places it by its index in rows of
        // five. The eighth button has i = 7, so it lands in column 2 of row 1 at (250, 120).
        auto add = [this](Glyph glyph, const juce::String& label, auto setup) {
            auto& b = *buttons_.emplace_back(std::make_unique<ui::kit::Button>(glyph, label, ""));
            setup(b);
            addAndMakeVisible(b);
            const int i = static_cast<int>(buttons_.size()) - 1;
            b.setBounds(10 + (i % 5) * 120, 50 + (i / 5) * 70, 110, 40);
        };
        add(Glyph::None, "Plain", [](auto&) {});
        add(Glyph::None, "Framed", [](auto& b) { b.framed = true; });
        add(Glyph::None, "Pill", [](auto& b) { b.framed = b.pill = true; });
        add(Glyph::None, "On", [](auto& b) { b.framed = b.on = true; });
        add(Glyph::None, "Dimmed", [](auto& b) { b.framed = b.dimmed = true; });
        // The hover and press flags are set directly, so the picture shows these states without a
        // mouse.
        add(Glyph::None, "Hovered", [](auto& b) { b.framed = b.hovered = true; });
        add(Glyph::None, "Pressed", [](auto& b) { b.framed = b.pressed = true; });
        add(Glyph::Close, "", [](auto& b) { b.pressed = true; });
        add(Glyph::Folder, "Open", [](auto& b) { b.framed = true; });
        add(Glyph::Trash, "Delete", [](auto& b) {
            b.framed = true;
            b.tint = juce::Colour(0xFFE8603C);
            b.setEnabled(false);
        });
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(ui::theme().base);
        ui::kit::heading(g, {10, 10, 300, 20}, "Kit buttons", 13.0f);
    }

private:
    // Owns the buttons. Growing the vector moves the pointers and not the components, so the
    // parent's child list stays valid.
    std::vector<std::unique_ptr<ui::kit::Button>> buttons_;
};

bool written(const juce::File& f)
{
    return f.existsAsFile() && f.getSize() > 0;
}

TEST(KitGallery, WritesGlyphAndButtonPictures)
{
    for (const float size : {16.0f, 24.0f, 48.0f}) {
        GlyphSheet sheet(size);
        EXPECT_TRUE(written(saveShot(sheet, "kit", "glyphs-" + juce::String(static_cast<int>(size)))));
    }
    ButtonSheet buttons;
    EXPECT_TRUE(written(saveShot(buttons, "kit", "buttons")));
}

} // namespace
} // namespace vtl::test
