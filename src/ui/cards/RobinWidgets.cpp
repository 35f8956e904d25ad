/*
 * Draws the three controls that show and edit the oscillator rotation, and turns clicks on them
 * into edits. They keep no copy of the rotation: painting asks the card for station states, order
 * letters and whether the Robin is on, and the wheel also takes the live position from robinLive.
 * A click is first mapped to a station or a letter, then handed to the card's toggleStation or
 * orderPicked, so the rules about the last station and undo stay in one place.
 */
#include "core/Numeric.h"
#include "ui/Menus.h"
#include "ui/Painters.h"
#include "ui/Theme.h"
#include "ui/cards/FlowLive.h"
#include "ui/cards/RobinCard.h"
#include "ui/controls/ParamText.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

constexpr int kStations = RobinCard::kStations;

// Angle of station i: station 0 at the top, the others clockwise.
float angleOf(int station)
{
    // Screen y grows downwards, so growing angles run clockwise and angle 0 points right; the
    // quarter turn taken off puts station 0 at the top. Station 2 of eight gives a quarter turn
    // minus a quarter turn, 0, and so sits at the right.
    return float(station) * juce::MathConstants<float>::twoPi / float(kStations) - juce::MathConstants<float>::halfPi;
}

juce::String emDash()
{
    return juce::String::charToString(juce::juce_wchar(0x2014));
}

// Drawn stations of the wheel: the playing one large and ringed, the others
// dimmed by how much of them plays.
void paintStation(juce::Graphics& g, juce::Point<float> at, int station, bool playing, bool stationOn, bool oscOn)
{
    const auto& t = theme();
    const auto letter = stationLetter(station);
    // The playing look ignores both on flags, so the caller must pass `playing` only for a station
    // that is in the rotation.
    if (playing) {
        g.setColour(t.accent.withAlpha(juce::uint8(0xb2)));
        g.drawEllipse(juce::Rectangle<float>(44.0f, 44.0f).withCentre(at), 2.0f);
        const auto disc = juce::Rectangle<float>(42.0f, 42.0f).withCentre(at);
        g.setColour(t.dark ? t.inkAlt.interpolatedWith(t.ink, 0.25f) : t.inkAlt);
        g.fillEllipse(disc);
        g.setColour(t.base);
        g.setFont(uiFont(21.0f, true));
        g.drawText(letter, disc, juce::Justification::centred, false);
        return;
    }
    const auto box = juce::Rectangle<float>(34.0f, 34.0f).withCentre(at);
    g.setColour(plotShade().withAlpha(juce::uint8(0x99)));
    g.fillEllipse(box);
    // Being out of the rotation outranks the oscillator's state: 56 of 255 whichever way the
    // oscillator is switched. Within the rotation it is 204 with the oscillator on and 102 with it
    // off.
    const int alpha = !stationOn ? 56 : oscOn ? 204 : 102;
    g.setColour(t.ink.withAlpha(juce::uint8(alpha)));
    // Half the 1.4 px stroke, so the ring stays inside the 34 px box.
    const auto ring = box.reduced(0.7f);
    if (stationOn) {
        g.drawEllipse(ring, 1.4f);
    } else {
        juce::Path outline, dashed;
        outline.addEllipse(ring);
        const float dashes[] = {2.5f, 3.0f};
        juce::PathStrokeType(1.2f).createDashedStroke(dashed, outline, dashes, 2);
        g.fillPath(dashed);
    }
    g.setColour(t.ink.withAlpha(!stationOn ? 0.3f : oscOn ? 1.0f : 0.45f));
    g.setFont(uiFont(18.0f, false));
    g.drawText(letter, box, juce::Justification::centred, false);
}

} // namespace

// ---------------------------------------------------------------------------

juce::Point<float> RobinWheel::stationCentre(int station) const
{
    const float a = angleOf(station);
    return centre() + juce::Point<float>(std::cos(a), std::sin(a)) * kRadius;
}

int RobinWheel::stationAt(juce::Point<float> p) const
{
    // Neighbouring centres are about 57 px apart (2 * 74 * sin 22.5°), more than two hit radii, so
    // at most one station can match and the search order does not matter.
    for (int s = 0; s < kStations; ++s)
        if (stationCentre(s).getDistanceFrom(p) < kHitRadius)
            return s;
    return -1;
}

std::array<juce::String, 5> RobinWheel::readout() const
{
    const auto live = robinLive(card->context);
    const bool on = card->robinOn();
    int inCycle = live.inCycle;
    // Without a positive live count the number is worked out from the settings: stations that are
    // in the rotation and whose oscillator is on. With A, B and C in the rotation and B's
    // oscillator off it reads 2.
    if (inCycle <= 0) {
        inCycle = 0;
        for (int s = 0; s < kStations; ++s)
            inCycle += card->stationOn(s) && card->oscOn(s) ? 1 : 0;
    }
    juce::String mode;
    // The choice is clamped to 0..3 and then checked against the list as well, which may be
    // shorter than four. Without a spec or a matching name the mode stays blank.
    if (const auto* spec = specAt(card->ref.param(RobinCard::kMode)); spec != nullptr && !spec->choices.empty()) {
        const int choice = roundClamp(finiteOr(double(card->ref.value(RobinCard::kMode)), 0.0), 0, 3);
        if (size_t(choice) < spec->choices.size())
            mode = juce::String(juce::CharPointer_UTF8(spec->choices[size_t(choice)].c_str()));
    }
    // With the Robin off only the two station letters give way to a dash; the counts and the mode
    // are still shown.
    return {on ? stationLetter(live.station) : emDash(), on ? stationLetter(live.next) : emDash(),
            juce::String(live.notes), juce::String(inCycle), mode};
}

juce::String RobinWheel::tipText() const
{
    return "Stations A to H; the pointer marks the one playing. Click a station to put it in the rotation or take "
           "it out";
}

void RobinWheel::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const auto c = centre();
    const bool on = card->robinOn();
    // Clamped because it picks the pointer's angle and is compared with the station numbers below.
    const int now = std::clamp(robinLive(card->context).station, 0, kStations - 1);

    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x40)));
    g.drawEllipse(c.x - kRadius, c.y - kRadius, 2.0f * kRadius, 2.0f * kRadius, 1.2f);
    // Drawn before the stations so that they cover its end: the tip reaches 0.78 * 74, about 58
    // px, while the playing station's disc begins at 74 - 21 = 53 px.
    if (on) {
        const float a = angleOf(now);
        const auto tip = c + juce::Point<float>(std::cos(a), std::sin(a)) * (0.78f * kRadius);
        g.setColour(t.accent.interpolatedWith(t.accentStrong, 0.4f));
        g.drawLine({c, tip}, 3.0f);
    }
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0xcc)));
    g.fillEllipse(c.x - 4.5f, c.y - 4.5f, 9.0f, 9.0f);

    for (int s = 0; s < kStations; ++s) {
        const bool stationOn = card->stationOn(s);
        // A live station that has been taken out of the rotation is drawn dashed like the others
        // outside it, even while the pointer still aims at it.
        paintStation(g, stationCentre(s), s, on && s == now && stationOn, stationOn, card->oscOn(s));
    }

    static const char* const labels[5] = {"Now:", "Next:", "Notes:", "In cycle:", "Mode:"};
    const auto values = readout();
    const auto measure = uiFont(16.0f, false);
    g.setFont(measure.withExtraKerningFactor(0.03f));
    for (int k = 0; k < 5; ++k) {
        // Five rows 26.5 px apart and 26 px high run from 66 px above the centre to 66 px below
        // it, so the block is centred on the wheel.
        const float y = c.y - 66.0f + 26.5f * float(k);
        g.setColour(t.ink.withAlpha(juce::uint8(0xa6)));
        g.drawText(labels[k], juce::Rectangle<float>(300.0f, y, 180.0f, 26.0f), juce::Justification::centredLeft, true);
        // The width is measured without the extra kerning the text is drawn with. At 16 px that
        // adds about half a pixel per character, some 4 px for "In cycle:", which the 8 px gap
        // takes up.
        const float x = 300.0f + std::ceil(measure.getStringWidthFloat(labels[k])) + 8.0f;
        g.setColour(t.ink);
        g.drawText(values[size_t(k)], juce::Rectangle<float>(x, y, std::max(480.0f - x, 0.0f), 26.0f),
                   juce::Justification::centredLeft, true);
    }
}

void RobinWheel::mouseDown(const juce::MouseEvent& e)
{
    const int s = stationAt(e.position);
    if (s >= 0)
        card->toggleStation(s);
}

// ---------------------------------------------------------------------------

int StationRow::cellAt(juce::Point<float> p) const
{
    const float c = float(getWidth()) / float(kStations);
    // A row without width is turned away here, before the division by the cell width below.
    if (p.y < 0.0f || p.y >= float(getHeight()) || p.x < 0.0f || c <= 0.0f)
        return -1;
    // In a row 400 px wide a cell is 50 px, so x = 149 gives cell 2, while x = 400 gives 8 and
    // counts as outside.
    const int i = int(std::floor(p.x / c));
    return i < kStations ? i : -1;
}

juce::String StationRow::tipText() const
{
    return "Click a station to put that oscillator in the rotation or take it out; a station whose oscillator is "
           "off is dimmed and skipped";
}

void StationRow::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    const float c = w / float(kStations);
    // Each box leaves 10 px of its cell free across and 24 px below, where the dot goes; the floor
    // of 0 keeps tiny rows from giving negative sizes.
    const float bw = std::max(c - 10.0f, 0.0f), bh = std::max(h - 24.0f, 0.0f);
    for (int s = 0; s < kStations; ++s) {
        const float x = c * float(s);
        const bool stationOn = card->stationOn(s), oscOn = card->oscOn(s);
        const juce::Rectangle<float> outline(x + 5.7f, 0.7f, bw - 1.4f, bh - 1.4f);
        if (stationOn) {
            g.setColour(t.accent.withAlpha(juce::uint8(oscOn ? 0xd9 : 0x66)));
            g.drawRoundedRectangle(outline, 8.0f, 1.5f);
        } else {
            g.setColour(t.ink.withAlpha(juce::uint8(0x33)));
            g.drawRoundedRectangle(outline, 8.0f, 1.2f);
        }

        g.setColour(!stationOn  ? t.ink.withAlpha(juce::uint8(0x4c))
                        : oscOn ? t.ink
                                : t.ink.withAlpha(juce::uint8(0x73)));
        g.setFont(uiFont(17.0f, false));
        g.drawText(stationLetter(s), juce::Rectangle<float>(x + 5.0f, 0.0f, bw, bh), juce::Justification::centred,
                   false);

        const juce::Rectangle<float> dot(x + c / 2.0f - 6.5f, h - 15.5f, 13.0f, 13.0f);
        if (stationOn) {
            g.setColour(t.accent.interpolatedWith(t.accentStrong, 0.45f).withAlpha(oscOn ? 1.0f : 0.45f));
            g.fillEllipse(dot);
        } else {
            g.setColour(t.ink.withAlpha(juce::uint8(0x4c)));
            g.drawEllipse(dot.reduced(0.6f), 1.2f);
        }
    }
}

void StationRow::mouseDown(const juce::MouseEvent& e)
{
    const int s = cellAt(e.position);
    if (s >= 0)
        card->toggleStation(s);
}

// ---------------------------------------------------------------------------

juce::String OrderPicker::tipText() const
{
    return "Which oscillator plays " + label + " in the rotation; picking a letter swaps it into place";
}

void OrderPicker::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    const float top = std::min(h, 22.0f);
    const float bw = std::max(w - 4.0f, 0.0f), bh = std::max(h - top - 6.0f, 0.0f);
    g.setColour(t.ink.withAlpha(juce::uint8(0xc7)));
    g.setFont(uiFont(15.0f, false));
    g.drawText(label, juce::Rectangle<float>(0.0f, 0.0f, w, top), juce::Justification::centred, true);

    g.setColour(t.accent.withAlpha(juce::uint8(0x8c)));
    g.drawRoundedRectangle(2.0f, top + 3.0f, bw, bh, 8.0f, 1.3f);

    // The right arrow gets only what the left one leaves, so the two cannot overlap: a box 30 px
    // wide gives 24 and 6, and no room for the letter.
    const float l = std::min(bw, 24.0f), r = std::min(bw - l, 24.0f);
    const float y = top + 3.0f + (bh - 12.0f) / 2.0f;
    const auto arrow = t.ink.withAlpha(juce::uint8(0xb2));
    paint::chevron(g, {2.0f + (l - 9.0f) / 2.0f, y, 9.0f, 12.0f}, false, arrow, 1.5f);
    paint::chevron(g, {2.0f + bw - r + (r - 9.0f) / 2.0f, y, 9.0f, 12.0f}, true, arrow, 1.5f);

    g.setColour(t.ink);
    g.setFont(uiFont(18.0f, false));
    g.drawText(stationLetter(card->orderLetter(step)),
               juce::Rectangle<float>(2.0f + l, top + 3.0f, std::max(bw - l - r, 0.0f), bh),
               juce::Justification::centred, false);
}

void OrderPicker::mouseDown(const juce::MouseEvent& e)
{
    const float w = float(getWidth());
    // The wrap is decided on the rounded value, the step on the letter. At 0 the left zone goes to
    // 7, at 7 the right zone goes to 0, and a stored value beyond either end wraps too, so the
    // letter passed on stays within 0..7.
    const int rounded = card->orderValue(step);
    const int v = card->orderLetter(step);
    if (e.position.x < 0.3f * w) {
        card->orderPicked(step, rounded < 1 ? kStations - 1 : v - 1);
    } else if (e.position.x > 0.7f * w) {
        card->orderPicked(step, rounded > kStations - 2 ? 0 : v + 1);
    } else {
        juce::PopupMenu menu;
        // The menu's callbacks may run after the card is gone, and this picker with it. They
        // therefore hold a safe pointer to the card and a copy of the step instead of `this`.
        juce::Component::SafePointer<RobinCard> safe(card);
        for (int j = 0; j < kStations; ++j)
            menu.addItem("Oscillator " + stationLetter(j), true, j == v, [safe, s = step, j] {
                if (safe != nullptr)
                    safe->orderPicked(s, j);
            });
        showMenu(card->context, menu, *this);
    }
}

} // namespace vtl::ui::cards
