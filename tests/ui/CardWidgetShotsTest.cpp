/*
 * Renders one card filled with the shared widgets, checks chosen pixels, bounds and texts, and
 * saves pictures of it. The card feeds some widgets through fixed callbacks and binds the others
 * to parameters, so a test sets the model or a widget's state first and renders afterwards. The
 * fixture owns the card and places it at its natural size, which makes the layout's coordinates
 * and the image's pixels the same. The preset and name tests open their popups from the card's
 * preset button.
 */
#include "ui/cards/FlowPresets.h"
#include "ui/cards/NamePanel.h"
#include "ui/cards/widgets/BigNumber.h"
#include "ui/cards/widgets/ChipButton.h"
#include "ui/cards/widgets/LaneTiles.h"
#include "ui/cards/widgets/MiniSlider.h"
#include "ui/cards/widgets/MonitorValue.h"
#include "ui/cards/widgets/SlotChainRow.h"
#include "ui/cards/widgets/Stepper.h"
#include "ui/cards/widgets/TabBar.h"

#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtl::test {
namespace {

// Every shared widget on one card.
class WidgetsCard : public ui::cards::CardContent {
public:
    explicit WidgetsCard(ui::UiContext& c)
        : CardContent(c, ui::CardKind::Arp, 0, 0),
          slots(true),
          tabs({"Steps", "Groove", "Keys"}),
          tiles(8),
          stepper(c, params().at("oscA_engine")),
          slider(c, params().at("master_gain")),
          number(c, params().at("oscA_semi")),
          monitor(c, params().at("oscA_semi")),
          ref{&c, flow::Card::Arp, 0}
    {
        slots.currentSlot = [] { return 4; };
        // Hands the row a copy of the steps. chainSteps is declared before slots and so outlives
        // it, which keeps this capture and the next one valid.
        slots.chain = [this] { return chainSteps; };
        slots.playingStep = [] { return 2; };
        // The row reports steps counted from 1 while the chain stores them from 0: a 5 is kept as
        // 4. The position must be within the four entries.
        slots.onSetStep = [this](int i, int v) { chainSteps[size_t(i)] = v - 1; };
        tiles.label = [](int i) {
            static const char* names[] = {"Rep", "Rev", "Tape", "Gate", "Pitch", "Crush", "Freeze", "Scatter"};
            return juce::String(names[i]);
        };
        // Lanes 2 and 5 are off. With lanes 1 and 5 selected and lane 0 live, one picture shows a
        // selected lane both on and off.
        tiles.isOn = [](int i) { return i % 3 != 2; };
        tiles.isSelected = [](int i) { return i == 1 || i == 5; };
        tiles.isLive = [](int i) { return i == 0; };
        chip.text = [] { return juce::String("Triangle"); };
        chip.caret = true;
        stepper.label = "Engine";
        monitor.label = "Semi";
        // The list's type is spelled out because pointers to different widget classes would not
        // deduce to a common one.
        for (auto* c : std::initializer_list<juce::Component*>{&slots, &tabs, &tiles, &chip, &stepper, &slider, &number,
                                                               &monitor, &presetButton})
            addAndMakeVisible(c);
    }
    juce::String title() const override { return "Widgets"; }
    ui::cards::CardSize naturalSize() const override { return {760, 470}; }
    juce::String presetName() const override { return ui::cards::flowPresetName(ref); }
    void showPresetMenu(juce::Component& anchor) override { ui::cards::showFlowPresetMenu(*this, ref, anchor); }
    void paint(juce::Graphics& g) override { g.fillAll(ui::theme().base); }
    // The tests repeat these numbers: the slot row's origin (20, 56) and the preset button's edges
    // go into their expected positions, so moving either means changing them too.
    void resized() override
    {
        tabs.setBounds(0, 6, 760, 40);
        slots.setBounds(20, 56, 720, 100);
        tiles.setBounds(20, 170, 720, 100);
        chip.setBounds(20, 290, 160, 30);
        presetButton.setBounds(20, 330, 120, 30);
        stepper.setBounds(200, 290, 150, 64);
        slider.setBounds(370, 290, 180, 66);
        number.setBounds(570, 280, 100, 110);
        monitor.setBounds(200, 380, 180, 24);
    }

    std::vector<int> chainSteps{0, 4, 7, 2};
    ui::cards::SlotChainRow slots;
    ui::cards::TabBar tabs;
    ui::cards::LaneTiles tiles;
    ui::cards::ChipButton chip;
    ui::cards::Stepper stepper;
    ui::cards::MiniSlider slider;
    ui::cards::BigNumber number;
    ui::cards::MonitorValue monitor;
    juce::TextButton presetButton{"Preset"};
    ui::cards::FlowRef ref;
};

class CardWidgetShotsTest : public CardFixture {
protected:
    // Each call builds a new card and destroys the one before, so a reference from an earlier call
    // dangles.
    WidgetsCard& card()
    {
        card_ = std::make_unique<WidgetsCard>(context());
        place(*card_, {60, 180, 760, 470});
        return *card_;
    }
    // Destroys the card while the fixture, whose context it uses, is still whole.
    void TearDown() override { card_.reset(); }
    std::unique_ptr<WidgetsCard> card_;
};

TEST_F(CardWidgetShotsTest, AllWidgets)
{
    auto& c = card();
    // The values are set after the card is built, so the picture also shows that bound widgets
    // follow the model.
    model().setValue(params().at("oscA_engine"), 2.0f, true, {});
    model().setValue(params().at("oscA_semi"), 7.0f, true, {});
    model().setValue(params().at("master_gain"), 0.6f, true, {});
    c.tabs.current = 1;
    c.slots.beginTyping(1);
    ASSERT_NE(c.slots.typingEditor(), nullptr);
    // Boxes start at x 82 and are 50 apart, so the editor for position 1 covers its box from x
    // 132.
    EXPECT_EQ(c.slots.typingEditor()->getBounds(), juce::Rectangle<int>(82 + 50, 60, 32, 32));

    const auto image = render(c);
    const auto& t = ui::theme();
    // The playing box (position 2, boxes 50 apart) has the accent outline, the first one not.
    const auto row = c.slots.getPosition();
    // The row's position is relative to the card, as the image is: x = 20 + 82 + 100 = 202 and y =
    // 56 + 76 = 132, halfway down the box's left edge.
    EXPECT_TRUE(near(image.getPixelAt(row.x + 82 + 100, row.y + 76), t.accent, 8));
    EXPECT_FALSE(near(image.getPixelAt(row.x + 82, row.y + 76), t.accent, 8));
    // The live lane's dot is the large accentStrong one.
    const auto dot = c.tiles.dotCentre(0).toInt() + c.tiles.getPosition();
    EXPECT_TRUE(near(image.getPixelAt(dot.x + 7, dot.y), t.accentStrong, 8));
    EXPECT_EQ(c.number.numberText(), "07");

    EXPECT_TRUE(saveShot(c, "card-widgets", "widgets").existsAsFile());
}

TEST_F(CardWidgetShotsTest, PresetMenu)
{
    auto& c = card();
    // Both presets are saved under the card's own ref, the one showPresetMenu passes on.
    ASSERT_TRUE(ui::cards::saveFlowPreset(c.ref, "Morning Walk", false).wasOk());
    ASSERT_TRUE(ui::cards::saveFlowPreset(c.ref, "Night Run", false).wasOk());
    c.showPresetMenu(c.presetButton);
    auto& e = editor();
    ASSERT_TRUE(pumpUntil([&] {
        // The menu is recognised by elimination: a visible child of the editor that is neither the
        // canvas nor the resize corner and is taller than 26 * 8 = 208 px.
        for (auto* child : e.getChildren())
            if (child != &e.canvas() && dynamic_cast<juce::ResizableCornerComponent*>(child) == nullptr
                && child->isVisible() && child->getHeight() > 26 * 8)
                return true;
        return false;
    }));
    EXPECT_TRUE(saveShot(e, "card-widgets", "preset-menu").existsAsFile());
    // Closes the menu before TearDown destroys the card it was opened from.
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F(CardWidgetShotsTest, NamePanel)
{
    auto& c = card();
    ui::cards::askForName(c, c.presetButton, "Save card preset as", [](juce::String) {});
    ui::cards::NamePanel* panel = nullptr;
    for (auto* child : c.getChildren())
        if (auto* p = dynamic_cast<ui::cards::NamePanel*>(child))
            panel = p;
    ASSERT_NE(panel, nullptr);
    // Centred under the button (x 20..140, bottom 360), 8 px from the card's left edge at least.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(8, 366, 280, 76));
    panel->editor().setText("Evening", false);
    const auto image = render(c);
    // Halfway across and 3 px below the top edge, the panel shows its plain background.
    EXPECT_TRUE(near(image.getPixelAt(8 + 140, 366 + 3), ui::theme().shade, 4));
    EXPECT_TRUE(saveShot(c, "card-widgets", "name-panel").existsAsFile());
}

} // namespace
} // namespace vtl::test
