/*
 * Exercises ui::Card by itself, without the card host: header layout, preset pill, header
 * dragging, popping out to a window and docking back, and where its menus open. The tests act as
 * the card's owner would: they set its flags, hand it a body, readout or resizer, and then give it
 * bounds, which lays the header out. Pop-out moves the card itself from its parent into a window
 * that the card owns, and docking reverses that, so the checks follow the parent, the bounds and
 * the callback counts through the round trip. The canvas does not own the cards, which live in the
 * tests.
 */
#include "ui/cards/Card.h"
#include "ui/cards/CardContent.h"

#include "ui/CardFixture.h"
#include "ui/Menus.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"
#include "ui/controls/ValueReadout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vtl::test {
namespace {

class CardFrameTest : public CardFixture {
protected:
    // Repeats the card's own sum for the width a title asks for: the text in the 20 point font,
    // rounded up, plus 18 of padding. The result depends on the installed font, so cases that need
    // a real title width take it from here and not from a constant.
    static int titleWidth(const juce::String& title)
    {
        return int(std::ceil(ui::uiFont(20.0f, false).getStringWidthFloat(title))) + 18;
    }
};

TEST_F(CardFrameTest, HeaderLaidOutRightToLeft)
{
    const juce::String shortTitle = "Arp";
    const juce::String longTitle = "A rather long card title for a frame";
    // These two checks keep the table independent of the font. The short title must ask for less
    // than the floor of 60, and the long one for more than the 238 that are free, so both end at
    // fixed numbers.
    ASSERT_LT(titleWidth(shortTitle), 60);
    ASSERT_GT(titleWidth(longTitle), 238);
    const int mid = titleWidth("Glitch 4");
    const struct {
        const char* label;
        int w, h;
        juce::String title;
        bool pill;
        // Expected positions in the card's own coordinates. titleW is the whole slot starting at x
        // = 10, not the title area itself. A pillX of -1 marks a case without a pill, where the
        // pill fields are not read.
        int closeX, popX, readoutX, readoutW, titleW, pillX, pillW;
    } cases[] = {
        // 400 wide: a = 380, close at 362, pop-out at 330, readout 254..330, 238 left.
        {"short title, no pill", 400, 300, shortTitle, false, 362, 330, 254, 76, 60, -1, 0},
        {"short title, pill", 400, 300, shortTitle, true, 362, 330, 254, 76, 60, 70, 170},
        {"title up to its width", 400, 300, "Glitch 4", false, 362, 330, 254, 76, std::max(mid, 60), -1, 0},
        {"long title, no pill", 400, 300, longTitle, false, 362, 330, 254, 76, 238, -1, 0},
        {"long title leaves the pill 120", 400, 300, longTitle, true, 362, 330, 254, 76, 118, 128, 120},
        // 150 wide: a = 130; the readout gets the last 70, the title nothing.
        {"narrower than its controls", 150, 300, shortTitle, true, 112, 80, 10, 70, 0, 10, 0},
        // 60 wide: a = 40; the pop-out button gets 8 of its 28.
        {"narrower than its buttons", 60, 300, shortTitle, false, 22, 10, 10, 0, 0, -1, 0},
    };
    // The widths are handed out from the right: 400 - 10 - 28 puts the close button at 362, and 4
    // more and another 28 put the pop-out button at 330. The readout's 76 end there, starting at
    // 254. With a pill, the long title gives way first: 238 - 120 leaves it 118, so the pill
    // starts at 10 + 118 = 128.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui::Card card(context(), c.title);
        // The flags go in before setBounds, because the layout that it triggers decides from them
        // which buttons get room.
        card.closable = card.poppable = true;
        card.mixReadout = std::make_unique<ui::ValueReadout>(context(), index("arp1_mix"));
        card.addAndMakeVisible(*card.mixReadout);
        // Assigning the pointer only passes ownership. The part must also be added as a child to
        // be shown and to receive the mouse.
        card.body = std::make_unique<juce::Component>();
        card.addAndMakeVisible(*card.body);
        card.resizer = std::make_unique<juce::ResizableCornerComponent>(&card, &card.constrainer);
        card.addAndMakeVisible(*card.resizer);
        if (c.pill)
            card.setPresetText("Init");
        card.setBounds(0, 0, c.w, c.h);

        EXPECT_TRUE(card.closeButton.isVisible());
        EXPECT_EQ(card.closeButton.getBounds(), juce::Rectangle<int>(c.closeX, 8, std::min(28, c.w - 20), 28));
        EXPECT_EQ(card.popOutButton.getX(), c.popX);
        EXPECT_EQ(card.mixReadout->getBounds(), juce::Rectangle<int>(c.readoutX, 8, c.readoutW, 28));
        // The title area begins 4 inside its slot, so it is 4 narrower: a slot of 238 gives 234. A
        // slot of 0 must give 0 and not -4.
        EXPECT_EQ(card.titleArea, juce::Rectangle<int>(14, 0, std::max(c.titleW - 4, 0), 44));
        if (c.pill) {
            EXPECT_EQ(card.presetPill->getBounds(), juce::Rectangle<int>(c.pillX, 8, c.pillW, 28));
        }
        // The body keeps 12 free on both sides, 44 above for the header and 10 below, so a 400 by
        // 300 card leaves it 376 by 246. Seen from the content, a frame adds 24 to the width and
        // 54 to the height.
        EXPECT_EQ(card.body->getBounds(), juce::Rectangle<int>(12, 44, c.w - 24, c.h - 54));
        EXPECT_EQ(card.resizer->getBounds(), juce::Rectangle<int>(c.w - 16, c.h - 16, 16, 16));
    }

    // Without buttons the title may take the row; a low frame shrinks the controls.
    ui::Card bare(context(), longTitle);
    bare.setBounds(0, 0, 200, 30);
    EXPECT_FALSE(bare.closeButton.isVisible());
    EXPECT_FALSE(bare.popOutButton.isVisible());
    // With no controls the slot is 200 - 20 = 180, and 176 after the inset. The area keeps the
    // header's 44 although the frame is just 30 high.
    EXPECT_EQ(bare.titleArea, juce::Rectangle<int>(14, 0, 176, 44));
    bare.closable = true;
    // The bounds do not change here, so the layout has to be asked for by hand after the flag is
    // set. The button's height is then 30 - 16 = 14.
    bare.resized();
    EXPECT_EQ(bare.closeButton.getBounds(), juce::Rectangle<int>(162, 8, 28, 14));
}

TEST_F(CardFrameTest, PresetPillAndPanel)
{
    ui::Card card(context(), "Arp");
    int menus = 0;
    card.onPresetMenu = [&] { ++menus; };
    card.setPresetText("Init");
    ASSERT_NE(card.presetPill, nullptr);
    // Kept to show that a second setPresetText changes the existing pill. A replacement would
    // leave this pointer, and whatever else refers to the pill, dangling.
    auto* pill = card.presetPill.get();
    EXPECT_EQ(pill->label, juce::String(juce::CharPointer_UTF8("\xe2\x9c\xa6  Init \xe2\x96\xbe")));
    card.setPresetText("Bounce");
    EXPECT_EQ(card.presetPill.get(), pill); // one pill, relabelled
    EXPECT_TRUE(pill->label.contains("Bounce"));
    EXPECT_EQ(ui::tipOf(*pill), "Presets: load, save, browse");
    // -1 means that no parameter is behind the pill.
    EXPECT_EQ(pill->paramIndex(), -1);

    place(card, {100, 200, 400, 300});
    ui.click(*pill, {20, 10});
    EXPECT_EQ(menus, 1);

    // The panel: base blended halfway to shade.
    const auto& t = ui::theme();
    const auto image = render(card);
    // The card has no body here, so its middle shows the bare panel. The tolerance of 1 allows for
    // rounding in the blend.
    EXPECT_TRUE(near(image.getPixelAt(200, 200), t.base.interpolatedWith(t.shade, 0.5f), 1));
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0); // a rounded corner
    editor().canvas().removeChildComponent(&card);
}

// The header is 44 high, so presses at y = 20 and 43 take hold of the card and those at 45 and 200
// do not.
TEST_F(CardFrameTest, DraggedOnlyByItsHeader)
{
    ui::Card card(context(), "Arp");
    card.closable = true;
    card.movable = true;
    place(card, {100, 200, 400, 300});
    const struct {
        juce::Point<float> from;
        bool moves;
    } presses[] = {
        {{100, 20}, true},
        {{100, 43}, true},
        {{100, 45}, false},
        {{100, 200}, false},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.from.y);
        // Read again for each press, since successful drags add up: the card goes from (100, 200)
        // to (150, 240) and then to (200, 280). The press points are relative to the card and stay
        // valid as it moves.
        const auto before = card.getPosition();
        ui.drag(card, p.from, p.from + juce::Point<float>(50, 40));
        EXPECT_EQ(card.getPosition(), p.moves ? before + juce::Point<int>(50, 40) : before);
        EXPECT_FALSE(card.dragging);
    }
    // A drag that starts on a header control is the control's.
    const auto before = card.getPosition();
    // Covers the same distance as the drags above, and begins inside the header's height, so the
    // button alone is what keeps the card still.
    ui.drag(card.closeButton, {14, 14}, {64, 54});
    EXPECT_EQ(card.getPosition(), before);

    card.movable = false;
    ui.drag(card, {100, 20}, {150, 60});
    EXPECT_EQ(card.getPosition(), before);
    editor().canvas().removeChildComponent(&card);
}

TEST_F(CardFrameTest, PopOutAndDock)
{
    // A card smaller than 320 by 220 gets a window of that size, while a larger one keeps its own:
    // 200 by 150 is raised in both directions, 700 by 500 passes unchanged.
    const struct {
        int w, h, windowW, windowH;
    } sizes[] = {{200, 150, 320, 220}, {700, 500, 700, 500}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.w);
        ui::Card card(context(), "Glitch 2");
        card.poppable = true;
        int popped = 0, docked = 0;
        card.onPoppedOut = [&] { ++popped; };
        card.onDocked = [&] { ++docked; };
        place(card, {50, 100, s.w, s.h});

        ui.click(card.popOutButton, {14, 14});
        ASSERT_NE(card.window, nullptr);
        EXPECT_EQ(popped, 1);
        EXPECT_TRUE(card.popOutButton.on);
        EXPECT_EQ(card.window->getContentComponent(), &card);
        EXPECT_EQ(card.getParentComponent(), card.window.get());
        EXPECT_TRUE(card.window->isOnDesktop());
        EXPECT_TRUE(card.window->isUsingNativeTitleBar());
        EXPECT_EQ(card.window->getName(), "Glitch 2");
        EXPECT_EQ(card.window->getWidth(), s.windowW);
        EXPECT_EQ(card.window->getHeight(), s.windowH);
        // dockBounds holds the place on the canvas, not the window's size. The small card grows to
        // 320 by 220 while it is out and must still return to 200 by 150.
        EXPECT_EQ(card.dockBounds, juce::Rectangle<int>(50, 100, s.w, s.h));
        card.popOut(); // already out: nothing
        EXPECT_EQ(popped, 1);

        // No window manager delivers a close request under a bare X server.
        card.window->closeButtonPressed();
        EXPECT_EQ(card.window, nullptr);
        EXPECT_EQ(docked, 1);
        EXPECT_FALSE(card.popOutButton.on);
        EXPECT_EQ(card.getParentComponent(), &editor().canvas());
        EXPECT_EQ(card.getBounds(), juce::Rectangle<int>(50, 100, s.w, s.h));
        EXPECT_TRUE(card.isVisible());
        card.dock(); // already docked: nothing
        EXPECT_EQ(docked, 1);

        // The button pops out and docks again.
        ui.click(card.popOutButton, {14, 14});
        ASSERT_NE(card.window, nullptr);
        // The button travels with the card, so this click lands in the window. The second docking
        // counts with the one from closeButtonPressed, which makes docked 2.
        ui.click(card.popOutButton, {14, 14});
        EXPECT_EQ(card.window, nullptr);
        EXPECT_EQ(docked, 2);
        editor().canvas().removeChildComponent(&card);
    }
}

TEST_F(CardFrameTest, DockingAfterTheParentIsGone)
{
    auto parent = std::make_unique<juce::Component>();
    ui::Card card(context(), "Arp");
    int docked = 0;
    card.onDocked = [&] { ++docked; };
    parent->addAndMakeVisible(card);
    card.setBounds(10, 10, 300, 200);
    card.popOut();
    ASSERT_NE(card.window, nullptr);
    // The card now belongs to its window, so deleting the old parent leaves it alone. Docking must
    // notice that there is nowhere to return to, yet still drop the window and report through
    // onDocked; the card ends without a parent.
    parent.reset();
    card.dock();
    EXPECT_EQ(card.window, nullptr);
    EXPECT_EQ(card.getParentComponent(), nullptr);
    EXPECT_EQ(docked, 1);
}

// Run under the address sanitizer too: the window must not outlive its card.
TEST_F(CardFrameTest, DestroyingAPoppedOutCardDestroysItsWindow)
{
    auto card = std::make_unique<ui::Card>(context(), "Arp");
    place(*card, {50, 100, 300, 200});
    card->popOut();
    // A SafePointer turns null when its component is deleted, so the window can be checked after
    // the card has gone without touching freed memory.
    juce::Component::SafePointer<juce::Component> window(card->window.get());
    ASSERT_NE(window, nullptr);
    const int windows = juce::Desktop::getInstance().getNumComponents();
    card.reset();
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windows - 1);
    // Lets messages still queued for the card or its window arrive while the test is running, so
    // one that refers to a deleted object shows up here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// The least a card body can be, giving the menu test a real content with a context to ask for the
// menu's parent.
class MenuContent : public ui::cards::CardContent {
public:
    explicit MenuContent(ui::UiContext& c) : CardContent(c, ui::CardKind::Glitch, 0, 0) {}
    juce::String title() const override { return "Menus"; }
    ui::cards::CardSize naturalSize() const override { return {300, 200}; }
};

TEST_F(CardFrameTest, CardMenusOpenInsideTheEditorOnlyWhileDocked)
{
    juce::Component* captured = nullptr;
    int shown = 0;
    // The hook receives the menus in place of the screen. It captures locals by reference, so the
    // previous hook must be put back before the test returns.
    const auto previous = ui::setMenuHook([&](const juce::PopupMenu&, juce::Component& target) {
        captured = &target;
        ++shown;
    });
    ui::Card card(context(), "Glitch");
    auto content = std::make_unique<MenuContent>(context());
    // Taken before the move, which leaves content empty.
    auto* body = content.get();
    card.body = std::move(content);
    card.addAndMakeVisible(*card.body);
    place(card, {50, 100, 400, 300});

    juce::PopupMenu menu;
    menu.addItem("One", [] {});
    ui::showMenu(body->context, menu, *body);
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(captured, body);
    // While docked, the menu's parent is the editor. Once popped out there is none, and the menu
    // becomes a desktop window of its own. The parent is worked out at the time of asking, so
    // docking brings the editor back.
    EXPECT_EQ(ui::menuParent(body->context, *captured), &editor());

    card.popOut();
    ui::showMenu(body->context, menu, *body);
    ASSERT_EQ(shown, 2);
    EXPECT_EQ(ui::menuParent(body->context, *captured), nullptr);
    card.dock();
    EXPECT_EQ(ui::menuParent(body->context, *body), &editor());
    ui::setMenuHook(previous);
    editor().canvas().removeChildComponent(&card);
}

} // namespace
} // namespace vtl::test
