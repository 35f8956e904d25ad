/*
 * Drives the Robin card, which edits a rotation of eight stations lettered A to H through a wheel,
 * three tabs and a slot row. The tests set parameters and live state directly, click the widgets,
 * then read back parameter values, undo names and the number of undo steps. The wheel and the
 * station row change the same station parameters, so clicks on either share one undo history. Live
 * values take a separate path: four atomics feed the wheel's readout and picture, and tick()
 * decides from them whether to repaint.
 */
#include "ui/cards/RobinCard.h"
#include "ui/FlowCardFixture.h"
#include "ui/PaintCounter.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"
#include "ui/cards/widgets/Stepper.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::RobinCard;

// Built from its code point so that it does not depend on the encoding of the source; the readout
// shows it when there is no station to name.
const juce::String kDash = juce::String::charToString(juce::juce_wchar(0x2014));

// Setup helpers clear the undo history when they finish, because the tests count undo steps and
// must see only those made by the card.
class RobinCardTest : public FlowCardFixture {
protected:
    RobinCard& card()
    {
        auto* c = openCard<RobinCard>(CardKind::Robin, 0);
        EXPECT_NE(c, nullptr);
        return *c;
    }
    float value(const std::string& id) { return model().value(paramId(id)); }
    // Stations, oscillators and steps are counted from 0 here, while the ids use letters or count
    // from 1: station 2 is robin1_stationC, and step 0 is robin1_order1.
    static std::string station(int s) { return "robin1_station" + std::string(1, char('A' + s)); }
    static std::string osc(int s) { return "osc" + std::string(1, char('A' + s)) + "_on"; }
    static std::string order(int step) { return "robin1_order" + std::to_string(step + 1); }

    void selectTab(RobinCard& c, int tab)
    {
        // Tabs are 140 wide and start at x 30, so the clicks land on their centres at 100, 240 and
        // 380.
        ui.click(c.tabs, {30.0f + 140.0f * (float(tab) + 0.5f), 21.0f});
        ASSERT_EQ(c.tabs.current, tab);
    }
    // Stations and oscillators on exactly where `letters` names them.
    void setStations(const std::string& letters)
    {
        for (int s = 0; s < 8; ++s)
            quietly(station(s), letters.find(char('A' + s)) != std::string::npos ? 1.0f : 0.0f);
        model().clearHistory();
    }
    void setOscillators(const std::string& letters)
    {
        for (int s = 0; s < 8; ++s)
            quietly(osc(s), letters.find(char('A' + s)) != std::string::npos ? 1.0f : 0.0f);
        model().clearHistory();
    }
    // Each order parameter holds an oscillator's index as a float, so values 0 to 7 read as
    // ABCDEFGH. Rounding keeps a value slightly under a whole number from turning into the letter
    // before.
    std::string orderText()
    {
        std::string out;
        for (int k = 0; k < 8; ++k)
            out += char('A' + int(std::lround(value(order(k)))));
        return out;
    }
    // Needs eight letters. Repeats are written as given, which lets a test start from an order
    // that is not a permutation.
    void setOrder(const std::string& letters)
    {
        for (int k = 0; k < 8; ++k)
            quietly(order(k), float(letters[size_t(k)] - 'A'));
        model().clearHistory();
    }
    // The atomics hold unsigned words, so signed values are stored bit for bit and a -1 comes back
    // as -1.
    void setLive(int now, int next, int notes, int inCycle)
    {
        const int32_t v[4] = {now, next, notes, inCycle};
        for (size_t i = 0; i < 4; ++i)
            live().robinState[i].store(std::bit_cast<uint32_t>(v[i]));
    }
    juce::String note() { return editor().strip().note(); }
};

TEST_F(RobinCardTest, OpensAsKindThreeWithEveryControlOnItsParameter)
{
    host().open(CardKind::Robin, 5, 0);
    auto* f = frame(CardKind::Robin, 0);
    ASSERT_NE(f, nullptr);
    auto* c = dynamic_cast<RobinCard*>(&content(*f));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->title(), "Robin");
    EXPECT_EQ(c->naturalSize().width, 540);
    EXPECT_EQ(c->naturalSize().height, 674);
    EXPECT_EQ(c->mixParam(), paramId("robin1_mix"));
    EXPECT_EQ(c->wheel.getComponentID(), "screen");
    EXPECT_EQ(c->aFirst.paramIndex(), paramId("robin1_aFirst"));
    EXPECT_EQ(c->retrig.paramIndex(), paramId("robin1_retrig"));

    // The position in this list is the control's index, which the layout test relies on too.
    // Indices 0 to 8 are not steppers; mode, at 9, is the first that is.
    const std::vector<std::string> suffixes = {"vary",    "drift",   "wobble", "level", "pan",    "after",
                                               "glide",   "overlap", "fade",   "mode",  "legato", "steal",
                                               "sameKey", "times",   "reset",  "run"};
    const std::vector<juce::String> labels = {"Vary",    "Drift",   "Wobble", "Level", "Pan",    "After",
                                              "Glide",   "Overlap", "Fade",   "Mode",  "Legato", "Steal",
                                              "Release", "Times",   "Reset",  "Run"};
    for (int k = 0; k < 16; ++k) {
        auto& control = c->control(k);
        EXPECT_EQ(control.paramIndex(), paramId("robin1_" + suffixes[size_t(k)])) << k;
        EXPECT_EQ(control.displayName(), labels[size_t(k)]);
        const bool stepper = dynamic_cast<ui::cards::Stepper*>(&control) != nullptr;
        EXPECT_EQ(stepper, k >= 9) << k;
        if (k < 3 || stepper) {
            EXPECT_FLOAT_EQ(control.dragSpan, 160.0f) << k;
        }
    }
    EXPECT_EQ(c->control(0).dragDirection, 1);
    // Halves round away from zero, so -2.5 gives -3. A small negative must not show as a negative
    // zero, and NaN also falls back to 0.
    for (const auto& [v, text] : {std::pair{-2.5f, "-3"}, {2.5f, "3"}, {0.4f, "0"}, {-0.4f, "0"}, {NAN, "0"}})
        EXPECT_EQ(c->control(1).format(v), text) << v;
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(c->picker(s).step, s);
    EXPECT_EQ(c->picker(2).label, "3rd");
    EXPECT_EQ(c->picker(2).tipText(),
              "Which oscillator plays 3rd in the rotation; picking a letter swaps it into place");
}

TEST_F(RobinCardTest, TabsShowAndPlaceTheirControls)
{
    auto& c = card();
    using R = juce::Rectangle<int>;
    struct Placed {
        int tab;
        juce::Component* component;
        R bounds;
    };
    // Bounds are in the card's coordinates. The pickers form two rows of four, 116 apart across
    // and 62 down, so picker 4 is back at x 43 below picker 0.
    const Placed placed[] = {
        {0, &c.stations, {38, 314, 464, 66}},     {0, &c.aFirst, {43, 436, 97, 32}},
        {0, &c.retrig, {146, 436, 97, 32}},       {0, &c.control(0), {40, 478, 69, 70}},
        {0, &c.control(1), {109, 478, 69, 70}},   {0, &c.control(2), {177, 478, 69, 70}},
        {0, &c.control(3), {281, 446, 72, 84}},   {0, &c.control(5), {429, 446, 72, 84}},
        {1, &c.control(9), {43, 320, 106, 70}},   {1, &c.control(12), {391, 320, 106, 70}},
        {1, &c.control(6), {79, 454, 72, 84}},    {1, &c.control(7), {234, 454, 72, 84}},
        {1, &c.control(8), {389, 454, 72, 84}},   {2, &c.picker(0), {43, 314, 106, 60}},
        {2, &c.picker(3), {391, 314, 106, 60}},   {2, &c.picker(4), {43, 376, 106, 60}},
        {2, &c.picker(7), {391, 376, 106, 60}},   {2, &c.control(13), {46, 480, 139, 66}},
        {2, &c.control(14), {201, 480, 139, 66}}, {2, &c.control(15), {355, 480, 139, 66}},
    };
    const std::vector<std::vector<juce::String>> titles = {
        {"Cycle", "Feel", "Humanize"}, {"Voice", "Timing", ""}, {"Rotation", "Steps", ""}};
    EXPECT_EQ(c.wheel.getBounds(), R(26, 10, 488, 222));
    EXPECT_EQ(c.slots.getBounds(), R(8, 576, 524, 96));
    // The first tab is visited again at the end to show that switching away and back restores its
    // layout.
    for (int tab : {0, 1, 2, 0}) {
        selectTab(c, tab);
        for (const auto& p : placed) {
            EXPECT_EQ(p.component->isVisible(), p.tab == tab) << "tab " << tab << " " << p.bounds.toString();
            // A hidden control's bounds are left unchecked; only its invisibility on the other
            // tabs matters.
            if (p.tab == tab) {
                EXPECT_EQ(p.component->getBounds(), p.bounds) << "tab " << tab;
            }
        }
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(c.panels[k].title, titles[size_t(tab)][k]) << tab;
        // Only the first tab uses the third panel; elsewhere it has an empty area and no title.
        EXPECT_EQ(c.panels[2].area.isEmpty(), tab != 0);
        EXPECT_TRUE(c.wheel.isVisible() && c.tabs.isVisible() && c.slots.isVisible());
    }

    // The connectors join the Cycle panel to the two below it, on this tab only.
    const auto line = ui::theme().inkAlt.withAlpha(juce::uint8(0x33));
    auto image = render(c);
    EXPECT_TRUE(near(image.getPixelAt(200, 406), line));
    EXPECT_TRUE(near(image.getPixelAt(270, 400), line));
    // Two rows above the connector the picture is fully transparent, so the match at 406 comes
    // from a thin line and not from a filled area.
    EXPECT_EQ(image.getPixelAt(200, 404).getAlpha(), 0);
    selectTab(c, 2);
    image = render(c);
    // Two neighbouring pixels are compared instead of a fixed colour, so the check holds whatever
    // this tab draws there, as long as no line runs between them.
    EXPECT_EQ(image.getPixelAt(200, 406), image.getPixelAt(200, 404));
}

TEST_F(RobinCardTest, StationClicksToggleButNeverEmptyTheRotation)
{
    auto& c = card();
    // The row is 464 wide, so each of the eight cells takes 58 and cell 2 is clicked at x 145.
    const auto cell = [](int s) { return juce::Point<float>(58.0f * float(s) + 29.0f, 20.0f); };
    setOscillators("AB");
    setStations("A");

    // Clock readings on both sides of the click bracket its unknown moment: the note has to expire
    // two seconds after some time between them.
    const double before = plugin::Strip::now();
    ui.click(c.stations, cell(0));
    const double after = plugin::Strip::now();
    EXPECT_EQ(note(), "The rotation can never be empty");
    EXPECT_GE(editor().strip().noteExpiry(), before + 2.0);
    EXPECT_LE(editor().strip().noteExpiry(), after + 2.0);
    EXPECT_FLOAT_EQ(value(station(0)), 1.0f);
    // A refused click must not leave an undo step behind.
    EXPECT_FALSE(model().canUndo());

    ui.click(c.stations, cell(2));
    EXPECT_FLOAT_EQ(value(station(2)), 1.0f);
    EXPECT_EQ(model().undoName(), "Station C");

    // C's oscillator is off, yet C keeps the rotation from emptying.
    ui.click(c.wheel, c.wheel.stationCentre(0));
    EXPECT_FLOAT_EQ(value(station(0)), 0.0f);
    EXPECT_EQ(model().undoName(), "Station A");
    // C is now the only station on, so this call is refused like the first click on A.
    c.toggleStation(2);
    EXPECT_FLOAT_EQ(value(station(2)), 1.0f);
    // Two steps, C on and A off; neither refusal was recorded. Undoing both brings back A alone.
    EXPECT_EQ(undoAll(), 2);
    EXPECT_FLOAT_EQ(value(station(0)), 1.0f);
    EXPECT_FLOAT_EQ(value(station(2)), 0.0f);

    // Out-of-range stations do nothing.
    c.toggleStation(-1);
    c.toggleStation(8);
    EXPECT_FALSE(model().canUndo());
}

TEST_F(RobinCardTest, WheelClicksHitStationsWithinTwentyPixels)
{
    auto& c = card();
    auto& w = c.wheel;
    int steps = 0;
    for (int s = 0; s < 8; ++s) {
        const auto at = w.stationCentre(s);
        // Dividing by the radius of the station circle gives a vector of length 1 pointing from
        // the wheel's centre through the station, so the offsets below are in pixels.
        const auto out = (at - w.centre()) / ui::cards::RobinWheel::kRadius;
        EXPECT_EQ(w.stationAt(at + out * 19.5f), s);
        EXPECT_EQ(w.stationAt(at + out * 20.5f), -1);
        // Just outside the hit circle: the station keeps its value and no step is recorded. The
        // next two clicks are hits that switch it off and on again, which adds two steps per
        // station, 16 in all. At most one station is off at a time, so the rule against an empty
        // rotation never interferes.
        ui.click(w, at + out * 20.5f);
        EXPECT_FLOAT_EQ(value(station(s)), 1.0f) << s;
        ui.click(w, at + out * 19.5f);
        EXPECT_FLOAT_EQ(value(station(s)), 0.0f) << s;
        ui.click(w, at - out * 19.5f);
        EXPECT_FLOAT_EQ(value(station(s)), 1.0f) << s;
        steps += 2;
    }
    EXPECT_EQ(w.stationAt(w.centre()), -1);
    EXPECT_EQ(undoAll(), steps);
}

TEST_F(RobinCardTest, OrderPicksSwapTwoLettersInOneStep)
{
    auto& c = card();
    selectTab(c, 2);
    struct Case {
        const char* before;
        int step;
        float at; // fraction of the picker's width
        const char* after;
    };
    // A click near the left edge picks the previous letter and one near the right edge the next;
    // the step that held the picked letter receives the old one. In CABDEFGH, step 0 goes from C
    // to D, and step 3, which held D, gets C, giving DABCEFGH. The neighbour is thus found by
    // letter and not by position. Fractions 0.29 and 0.71 still count as the sides.
    const Case cases[] = {
        {"ABCDEFGH", 0, 0.15f, "HBCDEFGA"}, // A wraps to H
        {"HBCDEFGA", 0, 0.85f, "ABCDEFGH"}, // H wraps to A
        {"ABCDEFGH", 2, 0.29f, "ACBDEFGH"}, {"ABCDEFGH", 2, 0.71f, "ABDCEFGH"},
        {"CABDEFGH", 0, 0.85f, "DABCEFGH"}, {"ABCDEFGH", 7, 0.85f, "HBCDEFGA"},
    };
    for (const auto& k : cases) {
        setOrder(k.before);
        auto& p = c.picker(k.step);
        ui.click(p, {k.at * float(p.getWidth()), 40.0f});
        EXPECT_EQ(orderText(), k.after) << k.before << " step " << k.step;
        EXPECT_EQ(model().undoName(), "Order");
        // A swap writes two parameters, yet a single undo has to restore both, or the order would
        // be left with a letter twice.
        EXPECT_EQ(undoAll(), 1);
        EXPECT_EQ(orderText(), k.before);
    }
    // None of the side clicks may open the menu that belongs to the middle.
    EXPECT_TRUE(menus.empty());

    // The middle opens the oscillators with the current one ticked.
    setOrder("ABCDEFGH");
    auto& third = c.picker(2);
    ui.click(third, {0.5f * float(third.getWidth()), 40.0f});
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(texts(menus[0]),
              (std::vector<std::string>{"Oscillator A", "Oscillator B", "Oscillator C*", "Oscillator D", "Oscillator E",
                                        "Oscillator F", "Oscillator G", "Oscillator H"}));
    // Picking the letter already in place changes nothing and records nothing.
    EXPECT_TRUE(choose(menus[0], "Oscillator C"));
    EXPECT_FALSE(model().canUndo());
    EXPECT_TRUE(choose(menus[0], "Oscillator F"));
    EXPECT_EQ(orderText(), "ABFDECGH");
    EXPECT_EQ(model().undoName(), "Order");

    // A letter no other step holds is set alone; bad arguments do nothing.
    setOrder("AACDEFGH");
    // No step holds B, so there is nothing to swap: step 1 alone changes and the doubled A is
    // gone.
    c.orderPicked(1, 1);
    EXPECT_EQ(orderText(), "ABCDEFGH");
    model().clearHistory();
    // Each index is tried just below and just above its range of 0 to 7. The last pair is valid,
    // but D is already at step 3.
    for (const auto& [step, letter] : {std::pair{-1, 0}, {8, 0}, {0, -1}, {0, 8}, {3, 3}})
        c.orderPicked(step, letter);
    EXPECT_EQ(orderText(), "ABCDEFGH");
    EXPECT_FALSE(model().canUndo());
    // An early return must not leave an undo group open, or later edits would be gathered into it.
    EXPECT_EQ(model().groupDepth(), 0);
}

TEST_F(RobinCardTest, ReadoutFollowsTheLiveRobin)
{
    auto& c = card();
    auto& w = c.wheel;
    using Texts = std::array<juce::String, 5>;
    setOscillators("ABC");
    setStations("ABCDEFGH");
    quietly("robin1_mode", 3.0f);
    // An in-cycle figure of 0 means there is no live one, so the readout counts from the
    // parameters: all eight stations are on but only oscillators A to C, which gives 3.
    setLive(2, 3, 17, 0);
    quietly("robin1_on", 0.0f);
    // With the module off, the current and next letters become dashes, while the note count, cycle
    // length and mode are still shown.
    EXPECT_EQ(w.readout(), (Texts{kDash, kDash, "17", "3", "Pong"}));

    quietly("robin1_on", 1.0f);
    EXPECT_EQ(w.readout(), (Texts{"C", "D", "17", "3", "Pong"}));
    // Only stations that are on and whose oscillator is on count without a live figure.
    quietly(station(1), 0.0f);
    quietly(station(6), 0.0f);
    // Only B lowers the count. G was not counted before either, as its oscillator is off.
    EXPECT_EQ(w.readout()[3], "2");
    // Out-of-range station numbers are clamped, 9 to H and -4 to A, while the note count is shown
    // as it is. The live 5 replaces the count of 2.
    setLive(9, -4, -1, 5);
    quietly("robin1_mode", 1.0f);
    EXPECT_EQ(w.readout(), (Texts{"H", "A", "-1", "5", "Shuffle"}));
}

// The wheel's pointer, the playing station's disc and the dimmed outline of
// a station whose oscillator is off, computed from the theme.
TEST_F(RobinCardTest, WheelPicturesThePlayingAndDimmedStations)
{
    auto& c = card();
    auto& w = c.wheel;
    const auto& t = ui::theme();
    setOscillators("ABCD");
    setStations("ABCDEFGH");
    quietly("robin1_on", 1.0f);
    setLive(2, 3, 5, 0);
    const auto cw = w.centre();
    ASSERT_EQ(cw, juce::Point<float>(150.0f, 111.0f));

    auto image = render(w);
    const auto pointer = t.accent.interpolatedWith(t.accentStrong, 0.4f);
    // Station C lies a quarter turn from A at the top, so the pointer runs to the right and covers
    // the pixel 30 beside the centre at x 150.
    EXPECT_TRUE(near(image.getPixelAt(180, 111), pointer));
    const auto playing = w.stationCentre(2);
    EXPECT_TRUE(near(image.getPixelAt(int(playing.x), int(playing.y) + 12), t.inkAlt.interpolatedWith(t.ink, 0.25f)));

    // Station A (top, oscillator on) and E (bottom, oscillator off): the ring's
    // outermost pixel row over the dimmed disc.
    const auto dim = [](juce::uint8 v) { return juce::uint8(float(v) / 1.55f); };
    // The darkened disc divides each colour channel by 1.55, so 155 becomes 100, and keeps an
    // alpha of 0x99. The ring goes over it at alpha 204, or at half that, 102, when the oscillator
    // is off.
    const auto disc =
        juce::Colour(dim(t.shade.getRed()), dim(t.shade.getGreen()), dim(t.shade.getBlue()), juce::uint8(0x99));
    const auto lit = disc.overlaidWith(t.ink.withAlpha(juce::uint8(204)));
    const auto dimmed = disc.overlaidWith(t.ink.withAlpha(juce::uint8(102)));
    // The ring's edge row is all but covered: a few steps of coverage short.
    EXPECT_TRUE(near(image.getPixelAt(150, 20), lit, 12));
    // Rows 20 and 201 mirror each other about the centre at 111: the outer edge of each is 91
    // away, so both sample the same part of a ring.
    EXPECT_TRUE(near(image.getPixelAt(150, 201), dimmed, 12));
    // Each match above allows 12, so the two colours must be more than 24 apart, or one pixel
    // could pass as both lit and dimmed.
    EXPECT_FALSE(near(lit, dimmed, 24));
    // The dimmed station still counts for toggling.
    EXPECT_TRUE(c.stationOn(4));

    // Off: no pointer, no playing station.
    quietly("robin1_on", 0.0f);
    image = render(w);
    EXPECT_FALSE(near(image.getPixelAt(180, 111), pointer, 20));
    // Station C falls back to the plain darkened disc at the spot that showed the playing colour.
    EXPECT_TRUE(near(image.getPixelAt(int(playing.x), int(playing.y) + 12), disc, 5));
}

TEST_F(RobinCardTest, SlotRowRecordsRobinSlotsAndNeverPlaysAStep)
{
    auto& c = card();
    // The row is 524 wide with a margin of 18 at each end, leaving 488 for twelve slots. The click
    // below at 3.5 cells hits the middle of slot index 3, which the undo name counts from 1 as
    // slot 4.
    const float cell = (524.0f - 36.0f) / 12.0f;
    ui.click(c.slots, {18.0f + 3.5f * cell, 12.0f});
    EXPECT_EQ(model().patch()->robin.current, 3);
    EXPECT_EQ(model().undoName(), "Robin slot 4");
    EXPECT_EQ(c.slots.playingStep(), -1);
    ui.click(c.slots, {524.0f - 24.0f, 76.0f});
    // After this one press the chain holds the current slot twice.
    EXPECT_EQ(model().patch()->robin.chain, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(model().undoName(), "Chain +");
    EXPECT_EQ(c.slots.playingStep(), -1);
    EXPECT_EQ(undoAll(), 2);
}

TEST_F(RobinCardTest, TickRepaintsTheWheelOnlyForANewStationOrNoteCount)
{
    auto& c = card();
    PaintCounter counter;
    // The counter covers the whole wheel as its child, so a repaint of the wheel paints the
    // counter as well.
    c.wheel.addAndMakeVisible(counter);
    counter.setBounds(c.wheel.getLocalBounds());
    setLive(1, 2, 10, 0);
    c.tick();
    flushPaints(editor(), counter);
    // Paints from opening the card and from the first tick are taken as the baseline; only growth
    // beyond it counts.
    const int settled = counter.paints;

    setLive(1, 5, 10, 6); // next and in-cycle alone
    c.tick();
    flushPaints(editor(), counter);
    EXPECT_EQ(counter.paints, settled);

    setLive(1, 5, 11, 6);
    c.tick();
    flushPaints(editor(), counter);
    const int afterNotes = counter.paints;
    EXPECT_GT(afterNotes, settled);

    setLive(4, 5, 11, 6);
    c.tick();
    flushPaints(editor(), counter);
    EXPECT_GT(counter.paints, afterNotes);
    // The key is the playing station times 1000 plus the note count, here 4011. The next station
    // and the cycle figure are not part of it, which is why changing them alone caused no repaint.
    EXPECT_EQ(c.lastKey, 4 * 1000 + 11);
    // The wheel outlives this local counter and does not own it, so the counter is detached before
    // it goes out of scope.
    c.wheel.removeChildComponent(&counter);
}

TEST_F(RobinCardTest, ShotsOfEveryTabWithLiveValues)
{
    auto& c = card();
    // Chosen so that the pictures show differing stations: C is playing, G is on with its
    // oscillator off, and H is off.
    setOscillators("ABCDEF");
    setStations("ABCDEFG");
    quietly("robin1_on", 1.0f);
    setLive(2, 3, 42, 0);
    c.tick();
    auto* f = frame(CardKind::Robin, 0);
    ASSERT_NE(f, nullptr);
    const char* names[3] = {"robin-cycle", "robin-behavior", "robin-order"};
    for (int tab = 0; tab < 3; ++tab) {
        selectTab(c, tab);
        EXPECT_TRUE(saveShot(*f, "module-cards", names[tab]).existsAsFile());
    }
}

} // namespace
} // namespace vtl::test
