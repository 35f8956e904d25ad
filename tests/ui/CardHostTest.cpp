/*
 * Tests the card host, which opens, places, retargets, pops out and closes cards named by kind,
 * index and sub. Tests that need known sizes first swap a kind's builder for one that makes
 * TestContent, and the fixture puts the table back afterwards. A frame is its content's natural
 * size plus 24 across and 54 down, which is where 424 by 354 comes from for a content of 400 by
 * 300. Closing through the frame's button is posted as a message, while host().close() acts at
 * once, so tests of the button must run the message loop. The last tests delete the editor while
 * cards are open, popped out or being dragged.
 */
#include "ui/CardHostFixture.h"

#include "flow/FlowParams.h"
#include "ui/Menus.h"
#include "ui/controls/Knob.h"
#include "ui/controls/ValueReadout.h"

namespace vtl::test {
namespace {

using ui::CardKind;
using Size = ui::cards::CardSize;

// Tests compare this count before and after, so a window left behind is noticed whatever else
// happens to be open.
int topLevelWindows()
{
    return juce::TopLevelWindow::getNumTopLevelWindows();
}

class CardHostTest : public CardHostFixture {};

TEST_F(CardHostTest, LfoRetargetsOneFrameWhileArpInstancesGetTheirOwn)
{
    useTestContent(CardKind::Lfo, {400, 300});
    useTestContent(CardKind::Arp, {400, 300});
    host().open(CardKind::Lfo, 0, 0);
    auto* lfo = frame(CardKind::Lfo, 0);
    ASSERT_NE(lfo, nullptr);
    lfo->setTopLeftPosition(200, 300);
    // Kept purely as an address to compare. The next open replaces this content, so it must not be
    // dereferenced after that.
    auto* first = &content(*lfo);

    host().open(CardKind::Lfo, 2, 0);
    EXPECT_EQ(frame(CardKind::Lfo, 2), lfo);
    EXPECT_FALSE(host().isOpen(CardKind::Lfo, 0, 0));
    EXPECT_EQ(lfo->getPosition(), juce::Point<int>(200, 300));
    EXPECT_NE(&content(*lfo), first);
    // TestContent builds its title from the kind's number, 4 for an LFO, and the index counted
    // from one: index 2 gives "Test 4/3".
    EXPECT_EQ(lfo->title, "Test 4/3");
    EXPECT_EQ(content(*lfo).index, 2);

    // An Arp card belongs to its instance, so the second open must add a frame and leave the first
    // where it is. An LFO card is shared by the whole kind.
    host().open(CardKind::Arp, 0, 0);
    host().open(CardKind::Arp, 1, 0);
    ASSERT_NE(frame(CardKind::Arp, 0), nullptr);
    ASSERT_NE(frame(CardKind::Arp, 1), nullptr);
    EXPECT_NE(frame(CardKind::Arp, 0), frame(CardKind::Arp, 1));
    EXPECT_EQ(frame(CardKind::Arp, 1)->getParentComponent(), &editor().canvas());
}

// Each flow module opens its own card kind, one card per instance (an index
// past the last is the last), titled by the module.
TEST_F(CardHostTest, FlowModulesOpenTheirOwnCards)
{
    for (const flow::Card c : flow::kCards) {
        SCOPED_TRACE(flow::cardName(c));
        const CardKind kind = ui::cardKindOf(c);
        EXPECT_EQ(ui::flowCardOf(kind), c);
        // No test contents are installed here, so the real builders run. Index 99 is brought down
        // to the last instance: with four of them the content gets index 3 and the title ends in "
        // 4", while a module with a single instance has no number in its title.
        const int last = flow::cardInstances(c) - 1;
        host().open(kind, 99, 0);
        auto* f = frame(kind, last);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(content(*f).index, last);
        juce::String title(flow::cardName(c));
        if (last >= 1)
            title << " " << (last + 1);
        EXPECT_EQ(f->title, title);
    }
    // These kinds belong to no flow module, so the reverse lookup must come back empty and not
    // with some default module.
    for (const CardKind k : {CardKind::Lfo, CardKind::WarpCurve, CardKind::BigFilter, CardKind::RouteCurve,
                             CardKind::DistortionCurve, CardKind::DiceSheet})
        EXPECT_FALSE(ui::flowCardOf(k).has_value()) << int(k);
}

TEST_F(CardHostTest, KindsWithoutContentShowNothingAndKeepNoEntry)
{
    // The builder is installed so that the missing route is the one thing that can refuse this
    // card. The Shaper below covers the opposite case, with its builder removed.
    useTestContent(CardKind::RouteCurve, {400, 300});
    const int children = editor().canvas().getNumChildComponents();
    ASSERT_TRUE(model().patch()->routes.empty());
    host().open(CardKind::RouteCurve, 0, 0); // no such route
    ui::cardBuilders()[size_t(CardKind::Shaper)] = {};
    host().open(CardKind::Shaper, 1, 0); // no builder
    EXPECT_FALSE(host().isOpen(CardKind::RouteCurve, 0, 0));
    EXPECT_FALSE(host().isOpen(CardKind::Shaper, 1, 0));
    EXPECT_EQ(editor().canvas().getNumChildComponents(), children);
    // A refused open must not leave an empty entry behind in the host's list.
    EXPECT_EQ(dynamic_cast<ui::CardHostImpl&>(host()).entries.size(), 0u);
}

TEST_F(CardHostTest, NewCardsCascadeAndStayOnTheCanvas)
{
    // Within this test an index of a kind is opened no more than once, because a card opened again
    // returns to the place it was left in and skips the cascade.
    struct Case {
        CardKind kind;
        int index;
        Size size;
        juce::Rectangle<int> bounds;
    };
    // Cards opened in this order; the fifth starts the cascade again, the
    // sixth is one step in. The last two open alone and hit the clamps.
    const Case cascade[] = {
        {CardKind::Arp, 0, {400, 300}, {514, 110, 424, 354}},   {CardKind::Arp, 1, {400, 300}, {554, 132, 424, 354}},
        {CardKind::Arp, 2, {400, 300}, {594, 154, 424, 354}},   {CardKind::Arp, 3, {400, 300}, {634, 176, 424, 354}},
        {CardKind::Glitch, 2, {400, 300}, {516, 88, 424, 354}}, {CardKind::Glitch, 3, {400, 300}, {556, 110, 424, 354}},
    };
    for (const auto& c : cascade) {
        useTestContent(c.kind, c.size);
        host().open(c.kind, c.index, 0);
        ASSERT_NE(frame(c.kind, c.index), nullptr);
        EXPECT_EQ(frame(c.kind, c.index)->getBounds(), c.bounds) << int(c.kind) << "/" << c.index;
    }
    // Emptying the host also starts the cascade afresh: the far right card below opens at y = 110,
    // like the first card above.
    host().closeAll();
    EXPECT_EQ(frame(CardKind::Arp, 0), nullptr);

    // A frame too large for the canvas keeps its left and top edges reachable, at x = 4 and y =
    // 80. One that would pass the right edge is pushed back until it ends at 1096 + 300 = 1396.
    const Case alone[] = {
        {CardKind::Shaper, 0, {1500, 1200}, {4, 80, 1524, 1254}},           // too big: left and top edges
        {CardKind::DistortionCurve, 47, {276, 200}, {1096, 110, 300, 254}}, // far right: right edge
    };
    for (const auto& c : alone) {
        useTestContent(c.kind, c.size);
        host().open(c.kind, c.index, 0);
        ASSERT_NE(frame(c.kind, c.index), nullptr);
        EXPECT_EQ(frame(c.kind, c.index)->getBounds(), c.bounds) << int(c.kind);
        host().closeAll();
    }
}

TEST_F(CardHostTest, ClosedCardReopensWhereItWasLeft)
{
    useTestContent(CardKind::Arp, {400, 300});
    useTestContent(CardKind::Lfo, {400, 300});
    host().open(CardKind::Arp, 1, 0);
    host().open(CardKind::Lfo, 4, 0);
    // Both sizes differ from the natural 424 by 354, so a card that came back with just its
    // position, or with default bounds, would fail.
    frame(CardKind::Arp, 1)->setBounds(300, 400, 500, 380);
    frame(CardKind::Lfo, 4)->setBounds(100, 200, 450, 300);
    host().close(CardKind::Arp, 1, 0);
    host().close(CardKind::Lfo, 9, 0); // the LFO card, whatever it shows
    EXPECT_FALSE(host().isOpen(CardKind::Arp, 1, 0));
    EXPECT_FALSE(host().isOpen(CardKind::Lfo, 4, 0));

    // Arp cards remember a place per instance, so the same index is used again. The LFO comes back
    // under another index and must still find the shared place.
    host().open(CardKind::Arp, 1, 0);
    host().open(CardKind::Lfo, 7, 0); // one place for every LFO
    EXPECT_EQ(frame(CardKind::Arp, 1)->getBounds(), juce::Rectangle<int>(300, 400, 500, 380));
    EXPECT_EQ(frame(CardKind::Lfo, 7)->getBounds(), juce::Rectangle<int>(100, 200, 450, 300));
}

TEST_F(CardHostTest, ReopeningAPoppedOutCardLeavesItsWindowAlone)
{
    useTestContent(CardKind::Lfo, {400, 300});
    // Taken before the pop-out, so the last check proves that closing a card which is out also
    // removes its window.
    const int windows = topLevelWindows();
    host().open(CardKind::Lfo, 0, 0);
    host().popOut(CardKind::Lfo, 0, 0);
    auto* f = frame(CardKind::Lfo, 0);
    ASSERT_TRUE(host().isPoppedOut(CardKind::Lfo, 0, 0));
    auto* window = f->window.get();
    ASSERT_NE(window, nullptr);

    // Opening what is already shown must neither dock the card nor build it a second window; the
    // window is compared by address to tell.
    host().open(CardKind::Lfo, 0, 0);
    EXPECT_EQ(f->window.get(), window);
    EXPECT_EQ(window->getContentComponent(), f);
    EXPECT_TRUE(window->isVisible());

    host().open(CardKind::Lfo, 1, 0); // a new target still rebuilds the content
    EXPECT_EQ(f->title, "Test 4/2");
    EXPECT_TRUE(host().isPoppedOut(CardKind::Lfo, 1, 0));

    host().close(CardKind::Lfo, 1, 0);
    EXPECT_EQ(topLevelWindows(), windows);
}

TEST_F(CardHostTest, MenuOfAPoppedOutCardOpensOverItsWindowOnce)
{
    useTestContent(CardKind::Lfo, {400, 300});
    host().open(CardKind::Lfo, 0, 0);
    host().popOut(CardKind::Lfo, 0, 0);
    auto* f = frame(CardKind::Lfo, 0);
    ASSERT_TRUE(host().isPoppedOut(CardKind::Lfo, 0, 0));
    auto& card = content(*f);
    ASSERT_EQ(card.getTopLevelComponent(), f->window.get());
    EXPECT_EQ(ui::menuParent(card.context, card), nullptr);
    juce::PopupMenu menu;
    menu.addItem("One", [] {});

    std::vector<juce::Component*> captured;
    const auto previous =
        ui::setMenuHook([&](const juce::PopupMenu&, juce::Component& target) { captured.push_back(&target); });
    ui::showMenu(card.context, menu, card);
    // A second request for the menu might be posted and not made at once. Running the loop before
    // the count is checked would catch it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Besides captured being a local, the hook has to go because the next showMenu must reach the
    // real menu code.
    ui::setMenuHook(previous);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0], &card);

    // Shown for real: a window of its own over the card's window, not a child
    // of the editor.
    auto& desktop = juce::Desktop::getInstance();
    const int editorChildren = editor().getNumChildComponents();
    // The menu's window offers no handle to the test, so it is found as the desktop component that
    // was not in this list before the call.
    std::vector<juce::Component*> before;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        before.push_back(desktop.getComponent(i));
    ui::showMenu(card.context, menu, card);
    juce::Component* shown = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); std::find(before.begin(), before.end(), c) == before.end())
                shown = c;
        // Being on the desktop is not enough: the position is compared below, so the wait also
        // asks for the window to be visible.
        return shown != nullptr && shown->isVisible();
    }));
    EXPECT_EQ(editor().getNumChildComponents(), editorChildren);
    EXPECT_TRUE(shown->getScreenBounds().intersects(f->window->getScreenBounds()));
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissed menus disappear through the message loop. Waiting for the old count keeps the menu
    // from outliving the card that it was opened for.
    EXPECT_TRUE(pumpUntil([&] { return desktop.getNumComponents() == int(before.size()); }));
    host().close(CardKind::Lfo, 0, 0);
}

TEST_F(CardHostTest, DiceSheetSitsTopRightWithoutResizerOrPopOut)
{
    // Uses the real builder, as no test content is installed. The sheet takes no part in the
    // cascade: its right edge is fixed at 1370, which puts its left edge at 1370 - 684 = 686.
    host().open(CardKind::DiceSheet, 0, 0);
    auto* f = frame(CardKind::DiceSheet, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(1370 - 684, 82, 684, 524));
    EXPECT_EQ(f->resizer, nullptr);
    EXPECT_FALSE(f->popOutButton.isVisible());
    EXPECT_TRUE(f->closeButton.isVisible());
    EXPECT_EQ(f->title, "Randomize");
}

TEST_F(CardHostTest, CornerDoubleClickResetsToNaturalSize)
{
    useTestContent(CardKind::Arp, {400, 300});
    host().open(CardKind::Arp, 0, 0);
    auto* f = frame(CardKind::Arp, 0);
    ASSERT_NE(f, nullptr);
    f->setBounds(100, 120, 600, 500);
    ASSERT_NE(f->resizer, nullptr);

    // The corner is the resizer's 16 by 16 square. The first two clicks are inside it in one
    // direction and 30 away in the other, so a test of a single coordinate would wrongly accept
    // one of them. As they change nothing, the points for the third click are still right.
    ui.doubleClick(*f, {600.0f - 30.0f, 500.0f - 10.0f}); // left of the corner
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(100, 120, 600, 500));
    ui.doubleClick(*f, {600.0f - 10.0f, 500.0f - 30.0f}); // above it
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(100, 120, 600, 500));
    ui.doubleClick(*f, {600.0f - 10.0f, 500.0f - 10.0f});
    // The size returns to 400 + 24 by 300 + 54, and the top left corner stays where the user had
    // put it.
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(100, 120, 424, 354));
}

TEST_F(CardHostTest, ScaledHolderFitsTopAlignedWithAFloor)
{
    struct Case {
        int w, h;
        juce::Point<float> topLeft, bottomRight;
    };
    // The scale is the smaller of w / 760 and h / 520, but not below 0.3. At 380 by 520 that is
    // min(0.5, 1) = 0.5. At 1520 by 520 it is 1, and the spare 760 is split into 380 on either
    // side. At 100 by 100 the floor makes the content 228 by 156, which overhangs by (100 - 228) /
    // 2 = -64 on the left and is cut off below.
    const Case cases[] = {
        {380, 520, {0.0f, 0.0f}, {380.0f, 260.0f}},     // 0.5, top-aligned
        {1520, 520, {380.0f, 0.0f}, {1140.0f, 520.0f}}, // 1.0, centred across
        {100, 100, {-64.0f, 0.0f}, {164.0f, 156.0f}},   // the 0.3 floor
    };
    for (const auto& c : cases) {
        ui::ScaledHolder holder(std::make_unique<TestContent>(context(), CardKind::Arp, 0, 0, Size{760, 520}));
        holder.setSize(c.w, c.h);
        const auto t = holder.content().getTransform();
        // The content is laid out at its natural size whatever the holder's size is. Fitting
        // happens in the transform alone, so contents need no layout for small frames.
        EXPECT_EQ(holder.content().getBounds(), juce::Rectangle<int>(0, 0, 760, 520));
        const auto tl = juce::Point<float>(0, 0).transformedBy(t), br = juce::Point<float>(760, 520).transformedBy(t);
        EXPECT_NEAR(tl.x, c.topLeft.x, 1e-3) << c.w;
        EXPECT_NEAR(tl.y, c.topLeft.y, 1e-3) << c.w;
        EXPECT_NEAR(br.x, c.bottomRight.x, 1e-3) << c.w;
        EXPECT_NEAR(br.y, c.bottomRight.y, 1e-3) << c.w;
    }
}

TEST_F(CardHostTest, HeaderGetsTheMixReadoutOnlyForContentWithAMix)
{
    // Any valid parameter would do here. The content reports it through mixParam(), and the -1
    // that the Arp content reports is what leaves that header without a readout.
    const int mix = index("voice_glide");
    useTestContent(CardKind::Glitch, {400, 300}, mix);
    useTestContent(CardKind::Arp, {400, 300});
    host().open(CardKind::Glitch, 0, 0);
    host().open(CardKind::Arp, 0, 0);
    auto* readout = dynamic_cast<ui::ValueReadout*>(frame(CardKind::Glitch, 0)->mixReadout.get());
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->paramIndex(), mix);
    EXPECT_EQ(readout->label, "Blend");
    EXPECT_EQ(frame(CardKind::Glitch, 0)->mixLabel, "Blend");
    EXPECT_EQ(readout->dragSpan, 300.0f);
    EXPECT_TRUE(readout->inlineLayout);
    EXPECT_EQ(readout->textSize, 14.0f);
    EXPECT_EQ(readout->tipText(), "Dry/wet of the card");
    EXPECT_EQ(readout->getParentComponent(), frame(CardKind::Glitch, 0));
    EXPECT_EQ(frame(CardKind::Arp, 0)->mixReadout, nullptr);
}

TEST_F(CardHostTest, FrameControlsShowTheirTipsDockedAndPoppedOut)
{
    useTestContent(CardKind::Glitch, {400, 300}, index("voice_glide"));
    host().open(CardKind::Glitch, 0, 0);
    auto* f = frame(CardKind::Glitch, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->mixReadout, nullptr);
    auto& strip = editor().strip();
    // The pointers stay valid through all three passes, since popping out and docking move the
    // same frame and do not rebuild its controls.
    const struct {
        juce::Component* control;
        const char* tip;
    } controls[] = {{&f->closeButton, "Close"},
                    {&f->popOutButton, "Pop out into its own window"},
                    {f->mixReadout.get(), "Dry/wet of the card"}};
    auto& body = content(*f);
    // A pass checks one state and then switches to the next, and the assertion at its top confirms
    // that the switch took place. The third pass switches as well, so the loop ends with the card
    // popped out, and the close after it also removes that window.
    for (const char* state : {"docked", "popped out", "docked again"}) {
        SCOPED_TRACE(state);
        ASSERT_EQ(f->isPoppedOut(), juce::String(state) == "popped out");
        for (const auto& c : controls) {
            ui.move(*c.control, c.control->getLocalBounds().getCentre().toFloat());
            EXPECT_TRUE(strip.message().endsWith(c.tip)) << strip.message();
        }
        // Moving onto the body proves that the strip is cleared, and makes the next pass start
        // without a tip left over from this one.
        ui.move(body, {20.0f, 20.0f}); // no tip of its own
        EXPECT_TRUE(strip.message().isEmpty());
        if (f->isPoppedOut())
            host().dock(CardKind::Glitch, 0, 0);
        else
            host().popOut(CardKind::Glitch, 0, 0);
    }
    host().close(CardKind::Glitch, 0, 0);
}

// Every one of these should also run under the address sanitizer.
TEST_F(CardHostTest, PendingCloseOutlivedByItsEditorDoesNothing)
{
    useTestContent(CardKind::Arp, {400, 300});
    host().open(CardKind::Arp, 0, 0);
    auto* f = frame(CardKind::Arp, 0);
    ASSERT_NE(f, nullptr);
    f->onClose(); // posts the close
    // Used only as a key into the table of hosts, never dereferenced. The fixture keeps its editor
    // pointer after the close, so editor(), host() and frame() must not be called from here on.
    auto* gone = &editor();
    close(editor());
    EXPECT_EQ(ui::hosts().count(gone), 0u);
    // Delivers the close that was posted while the editor existed. It must find that its host is
    // gone and do nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST_F(CardHostTest, ClosingTheButtonLeavesTheCardUntilTheClickReturns)
{
    useTestContent(CardKind::Arp, {400, 300});
    host().open(CardKind::Arp, 0, 0);
    auto* f = frame(CardKind::Arp, 0);
    ASSERT_NE(f, nullptr);
    auto& button = f->closeButton;
    ui.click(button, button.getLocalBounds().getCentre().toFloat());
    // The button is part of the card that it closes, and its click handler is still running when
    // the request is made. Deleting the card at once would destroy the button under that handler,
    // so the card has to survive until the message loop runs.
    EXPECT_TRUE(host().isOpen(CardKind::Arp, 0, 0));
    EXPECT_TRUE(pumpUntil([&] { return !host().isOpen(CardKind::Arp, 0, 0); }));
}

// A card with one knob, for a gesture held open while the editor goes.
class KnobContent : public TestContent {
public:
    KnobContent(ui::UiContext& c, int param)
        : TestContent(c, ui::CardKind::Glitch, 0, 0, {400, 300}), knob(c, param, {})
    {
        addAndMakeVisible(knob);
        knob.setBounds(100, 100, 120, 120);
    }
    ui::Knob knob;
};

TEST_F(CardHostTest, DeletingTheEditorWithCardsMidGestureLeavesTheModelClean)
{
    const int param = index("voice_glide");
    ui::cardBuilders()[size_t(CardKind::Glitch)] = [param](ui::UiContext& c, int, int) {
        return std::make_unique<KnobContent>(c, param);
    };
    useTestContent(CardKind::Lfo, {400, 300});
    const int windows = topLevelWindows();
    host().open(CardKind::Glitch, 0, 0);
    host().open(CardKind::Lfo, 0, 0);
    host().popOut(CardKind::Lfo, 0, 0);
    ASSERT_TRUE(host().isPoppedOut(CardKind::Lfo, 0, 0));
    auto& knob = dynamic_cast<KnobContent&>(content(*frame(CardKind::Glitch, 0))).knob;
    press(knob, knob.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE(knob.isDragging());
    // Fetched before the editor is closed, because model() goes through the editor. The model
    // belongs to the processor and is still used after the editor has gone.
    auto& m = model();
    // Leaves a group open on top of the knob's held gesture, so closing the editor has two
    // unfinished edits to end. No release is ever sent for the press.
    m.beginGroup("Held");

    close(editor());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(m.groupDepth(), 0);
    EXPECT_EQ(topLevelWindows(), windows);
    // A fresh gesture opens and closes as one step: none was left open.
    m.beginGesture(param);
    m.setValue(param, 0.25f, true, {});
    m.endGesture(param);
    EXPECT_TRUE(m.canUndo());
}

TEST_F(CardHostTest, CascadedCardsPicture)
{
    useTestContent(CardKind::Arp, {400, 300});
    for (int i = 0; i < 3; ++i)
        host().open(CardKind::Arp, i, 0);
    frame(CardKind::Arp, 2)->setSize(300, 260); // drawn scaled down
    auto& body = *frame(CardKind::Arp, 2)->body;
    const auto t = content(*frame(CardKind::Arp, 2)).getTransform();
    // The frame of 300 by 260 leaves a body of 276 by 206. The height decides the scale, 206 / 300
    // = 0.687, so the content is about 274.7 wide and, centred, ends near 275.3, within the body.
    // The extra 0.5 allows for rounding.
    EXPECT_LT(juce::Point<float>(400, 0).transformedBy(t).x, float(body.getWidth()) + 0.5f);
    EXPECT_TRUE(saveShot(editor(), "host", "cascaded-cards").existsAsFile());
}

} // namespace
} // namespace vtl::test
