/*
 * Draws the card controls, and then a complete card, in chosen states and saves the pictures for
 * viewing by eye. The checks confirm that a picture was written and that the state it is meant to
 * show was reached. The control sheet is built by hand in a fixed grid, shown in a window, and
 * given a live modulation value and a hover before its shot. The card is pictured on the editor's
 * canvas first and then in its own window, with its values set before it gets its bounds.
 */
#include "ui/cards/Card.h"
#include "ui/cards/CardContent.h"

#include "engine/SynthEngine.h"
#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"
#include "ui/controls/ChipRow.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Pill.h"
#include "ui/controls/ValueReadout.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

// A plain sheet in the theme's background colour.
class Sheet : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(ui::theme().base); }
};

// A card body with two group boxes and a knob in each.
class GalleryContent : public ui::cards::CardContent {
public:
    explicit GalleryContent(ui::UiContext& c)
        : CardContent(c, ui::CardKind::Arp, 0, 0),
          rate(c, index("arp1_swing"), ""),
          gate(c, index("arp1_gateLength"), "")
    {
        addAndMakeVisible(rate);
        addAndMakeVisible(gate);
    }
    // Static, so the constructor can use it while the knobs are still being built. It hides the
    // index field that the content inherits, and stands in for the fixture's lookup, which is out
    // of reach from this class.
    static int index(const char* id) { return params().index.at(id); }
    juce::String title() const override { return "Arp"; }
    ui::cards::CardSize naturalSize() const override { return {520, 360}; }
    void resized() override
    {
        // Both knobs sit 30 in from the left of their group box, at 10 + 30 and 250 + 30. The
        // boxes are painted separately in paint(), so the two sets of numbers have to move
        // together.
        rate.setBounds(40, 40, 86, 98);
        gate.setBounds(280, 40, 86, 98);
    }
    void paint(juce::Graphics& g) override
    {
        ui::cards::paintGroup(g, {10, 20, 220, 150}, "Groove");
        ui::cards::paintGroup(g, {250, 20, 220, 150}, "Gate");
    }
    ui::Knob rate, gate;
};

class CardGallery : public CardFixture {};

TEST_F(CardGallery, ControlSheet)
{
    auto& m = model();
    const int swing = index("arp1_swing"), pan = index("oscA_pan"), gate = index("arp1_gateLength");
    m.applyValue(swing, 60.0f);
    m.applyValue(pan, 0.0f);
    ModRoute route;
    route.src = ModSrc(32);
    route.dst = "arp1_gateLength";
    route.amount = 0.25f;
    route.bipolar = true;
    const int r = m.addRoute(route);
    // r later selects an entry of the engine's routeValue after a cast to size_t, so a negative
    // result must stop the test here.
    ASSERT_GE(r, 0);

    Sheet sheet;
    sheet.setSize(940, 310);
    ui::Knob unipolar(context(), swing, ""), bipolar(context(), pan, ""), modulated(context(), gate, ""),
        bare(context(), swing, "");
    // With its label emptied this knob has no text to draw beneath it, which is why the loop below
    // gives the fourth one a height of 56 in place of 98.
    bare.label = {};
    ui::Knob* knobs[] = {&unipolar, &bipolar, &modulated, &bare};
    for (int i = 0; i < 4; ++i) {
        sheet.addAndMakeVisible(knobs[i]);
        knobs[i]->setBounds(20 + i * 100, 20, 86, i == 3 ? 56 : 98);
    }

    // The first two pills have no parameter (-1) and show just their names; the others are bound
    // to one, and the last of them to the parameter that the route modulates.
    ui::Pill lit(context(), "Lit", -1, -1), unlit(context(), "Unlit", -1, -1), numeric(context(), "Swing", swing, -1),
        numericModulated(context(), "Gate", gate, -1);
    lit.lit = true;
    ui::Pill* pills[] = {&lit, &unlit, &numeric, &numericModulated};
    for (int i = 0; i < 4; ++i) {
        sheet.addAndMakeVisible(pills[i]);
        // Two columns and two rows: the fourth pill, i = 3, lands at x = 560, y = 74.
        pills[i]->setBounds(440 + (i % 2) * 120, 30 + (i / 2) * 44, 110, 30);
    }

    // The same control in three layouts: label and value on one line, the default, and with a bar,
    // which gets 42 of height where the default has 32.
    ui::ValueReadout inlineReadout(context(), index("arp1_mix")), stacked(context(), swing), barred(context(), swing);
    inlineReadout.inlineLayout = true;
    inlineReadout.textSize = 14.0f;
    inlineReadout.label = "Mix";
    barred.showBar = true;
    sheet.addAndMakeVisible(inlineReadout);
    inlineReadout.setBounds(700, 30, 90, 28);
    sheet.addAndMakeVisible(stacked);
    stacked.setBounds(700, 70, 200, 32);
    sheet.addAndMakeVisible(barred);
    barred.setBounds(700, 112, 200, 42);

    ui::ChipRow boxed({"1", "2", "3", "+"}), tabs({"Steps", "Gate", "Vel"});
    // One flag per chip, in the order of the labels.
    boxed.on = {true, false, false, false};
    tabs.style = 1;
    tabs.chipWidth = 70.0f;
    tabs.on = {false, true, false};
    sheet.addAndMakeVisible(boxed);
    boxed.setBounds(20, 200, 200, 24);
    sheet.addAndMakeVisible(tabs);
    tabs.setBounds(240, 196, 260, 30);

    std::vector<std::unique_ptr<ui::IconButton>> icons;
    // Walks the enumeration up to and including Text, so an icon added after Text would not be
    // drawn.
    for (int i = 0; i <= int(ui::IconButton::Text); ++i) {
        icons.push_back(std::make_unique<ui::IconButton>(ui::IconButton::Icon(i), juce::String(), "Aa"));
        icons.back()->on = i == int(ui::IconButton::Dot);
        sheet.addAndMakeVisible(*icons.back());
        icons.back()->setBounds(20 + i * 40, 260, 32, 32);
    }
    // The loop drew Dot switched on, and this is the same icon switched off. It sits at 20 + 9 *
    // 40 = 380, the place a tenth icon from the loop would take.
    auto ring = std::make_unique<ui::IconButton>(ui::IconButton::Dot);
    sheet.addAndMakeVisible(*ring);
    ring->setBounds(380, 260, 32, 32);

    ASSERT_TRUE(UiDriver::show(sheet));
    // The live dot: the route's output as the engine would report it.
    editor().processor().engine().live().routeValue[size_t(r)].store(0.2f);
    // Called by hand so the knob picks up the stored value now and does not wait for its timer.
    modulated.timerCallback();
    ASSERT_GE(modulated.liveNorm(), 0.0f);
    ui.move(numeric, {55, 15}); // hovered: label and value
    EXPECT_TRUE(numeric.shownText().startsWith("Swing "));

    EXPECT_TRUE(saveShot(sheet, "cards", "controls").getSize() > 0);
    // Puts the engine's output back to zero, so the made-up value does not stay behind the
    // picture.
    editor().processor().engine().live().routeValue[size_t(r)].store(0.0f);
}

TEST_F(CardGallery, CardOnTheCanvasAndPoppedOut)
{
    const auto& t = ui::theme();
    ui::Card card(context(), "Arp");
    card.closable = card.poppable = card.movable = true;
    card.body = std::make_unique<GalleryContent>(context());
    card.addAndMakeVisible(*card.body);
    // Set up through a pointer of its own type before it is handed over, because the card holds
    // its readout by a more general type. The size of 14, the span of 300 and the inline layout
    // equal what the card host gives its readouts.
    auto readout = std::make_unique<ui::ValueReadout>(context(), index("arp1_mix"));
    readout->inlineLayout = true;
    readout->textSize = 14.0f;
    readout->dragSpan = 300.0f;
    readout->label = card.mixLabel;
    card.mixReadout = std::move(readout);
    card.addAndMakeVisible(*card.mixReadout);
    card.setPresetText("Init");
    place(card, {120, 180, 520, 360});
    PaintCounter counter;
    editor().addAndMakeVisible(counter);
    counter.setBounds(editor().getLocalBounds());
    flushPaints(editor(), counter);

    const auto docked = saveShot(editor(), "cards", "card-docked");
    EXPECT_GT(docked.getSize(), 0);
    // The panel in the editor's picture, inside the card below its header.
    const auto image = editor().createComponentSnapshot(editor().getLocalBounds());
    // x = 8 lies left of the body, which starts at 12, and y = 300 is well below the 44 of the
    // header. The pixel therefore shows the card's panel and not the content.
    const auto inside = UiDriver::inWindow(card, {8, 300}).toInt();
    EXPECT_TRUE(near(image.getPixelAt(inside.x, inside.y), t.base.interpolatedWith(t.shade, 0.5f), 2));

    card.popOut();
    ASSERT_NE(card.window, nullptr);
    // 520 by 360 is above the smallest window size, so the window takes the card's size as it is.
    EXPECT_EQ(card.window->getWidth(), 520);
    EXPECT_EQ(card.window->getHeight(), 360);
    // The window may not be on screen straight after popOut, so messages are run until it has a
    // peer and the card shows; only then is the picture worth taking.
    EXPECT_TRUE(pumpUntil([&] { return card.window->getPeer() != nullptr && card.isShowing(); }));
    const auto popped = saveShot(*card.window, "cards", "card-popped");
    EXPECT_GT(popped.getSize(), 0);
    card.dock();
    // The counter and the card are locals that the editor does not own, so both are taken off it
    // while they still exist.
    editor().removeChildComponent(&counter);
    editor().canvas().removeChildComponent(&card);
}

} // namespace
} // namespace vtl::test
