#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/cards/ArpCard.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

// What the selected lane shows of a step, 0..1: the dot's size and strength.
float laneValue(const flow::ArpStep& s, int lane)
{
    float v = s.vel;
    switch (lane) {
    case ArpCard::Gate: v = s.gate; break;
    case ArpCard::Oct: v = (s.oct + 1.0f) / 2.0f; break;
    case ArpCard::Roll: v = s.roll < 1.0f ? 0.0f : (std::min(s.roll, 4.0f) - 1.0f) / 3.0f; break;
    case ArpCard::Chance: v = s.chance; break;
    case ArpCard::Wave: v = s.wave; break;
    default: break;
    }
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// The small text over a step on the Oct and Roll lanes; empty for none.
juce::String stepBadge(const flow::ArpStep& s, int lane)
{
    if (lane == ArpCard::Oct && std::abs(s.oct) > 0.5f)
        return s.oct > 0.0f ? "+1" : "-1";
    if (lane == ArpCard::Roll && s.roll > 1.5f)
        return juce::String(juce::CharPointer_UTF8("\xc3\x97")) + juce::String(std::lround(s.roll));
    return {};
}

// Whole repeats 1..4: 1 -> 2 -> 3 -> 4 -> 1; below 2 counts as a single hit.
float nextRoll(float roll)
{
    long c = std::isfinite(roll) ? std::lround(std::clamp(roll, 0.0f, 4.0f)) : 1;
    if (c < 2)
        c = 1;
    c = std::min(c, 4L);
    return float(c % 4 + 1);
}

} // namespace

ArpScreen::ArpScreen(ArpCard& owner) : card(&owner)
{
}

float ArpScreen::stepX(int i, int n) const
{
    const float span = std::max(float(getWidth()) - 40.0f, 0.0f);
    return 20.0f + (float(i) + 0.5f) * span / float(std::max(n, 1));
}

float ArpScreen::drawHeight() const
{
    return std::max(float(getHeight()) - 28.0f, 0.0f);
}

float ArpScreen::centreLine() const
{
    return drawHeight() / 2.0f + 14.0f;
}

float ArpScreen::halfRange() const
{
    return drawHeight() / 2.0f - 6.0f;
}

float ArpScreen::dotY(float pitch) const
{
    return centreLine() - pitch / 3.0f * halfRange();
}

int ArpScreen::stepAt(float x, int n) const
{
    const float span = std::max(float(getWidth()) - 40.0f, 0.0f);
    if (n <= 0 || span <= 0.0f || !std::isfinite(x))
        return 0;
    const double at = std::trunc(double(x - 20.0f) / double(span) * double(n));
    return int(std::clamp(at, 0.0, double(n - 1)));
}

void ArpScreen::paintAt(juce::Point<float> p)
{
    const int n = int(card->steps().size());
    const int step = stepAt(p.x, n);
    const int lane = card->lane;
    if (lane == ArpCard::Oct || lane == ArpCard::Roll || !std::isfinite(p.y))
        return;
    if (lane == ArpCard::Pitch) {
        const float k = halfRange();
        if (k <= 0.0f)
            return;
        const float pitch = std::clamp(float(std::round((centreLine() - p.y) / k * 3.0f)), -3.0f, 3.0f);
        card->editStep(step, "Draw pitch", [pitch](flow::ArpStep& s) { s.pitch = pitch; });
        return;
    }
    const float h = drawHeight();
    if (h <= 0.0f)
        return;
    const float v = std::clamp((h + 14.0f - p.y) / h, 0.0f, 1.0f);
    card->editStep(step, "Draw " + juce::String(ArpCard::kLaneNames[size_t(lane)]), [v, lane](flow::ArpStep& s) {
        switch (lane) {
        case ArpCard::Gate: s.gate = v; break;
        case ArpCard::Vel: s.vel = v; break;
        case ArpCard::Chance: s.chance = v; break;
        default: s.wave = v; break;
        }
    });
}

juce::String ArpScreen::tipText() const
{
    return ArpCard::kLaneTips[size_t(card->lane)];
}

void ArpScreen::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const auto steps = card->steps();
    const int n = int(steps.size());
    const int lane = card->lane;
    const float w = float(getWidth());
    const float c = centreLine();

    if (w > 40.0f) {
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x24)));
        g.fillRect(20.0f, std::trunc(c), w - 40.0f, 1.0f);
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x0a)));
        for (const float row : {-3.0f, -2.0f, -1.0f, 1.0f, 2.0f, 3.0f})
            g.fillRect(20.0f, std::trunc(dotY(row)), w - 40.0f, 1.0f);
    }

    juce::Path contour;
    bool started = false;
    for (int i = 0; i < n; ++i) {
        if (!steps[size_t(i)].on)
            continue;
        const juce::Point<float> at(stepX(i, n), dotY(steps[size_t(i)].pitch));
        if (started)
            contour.lineTo(at);
        else
            contour.startNewSubPath(at);
        started = true;
    }
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x73)));
    g.strokePath(contour, juce::PathStrokeType(1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const int playing = card->playingStep(n);
    if (playing >= 0) {
        g.setColour(t.accent.withAlpha(juce::uint8(0x80)));
        g.fillRect(std::trunc(stepX(playing, n)), 8.0f, 1.0f, drawHeight() + 12.0f);
    }

    const auto played = t.accent.interpolatedWith(t.accentStrong, 0.3f);
    for (int i = 0; i < n; ++i) {
        const auto& s = steps[size_t(i)];
        const float x = stepX(i, n), y = dotY(s.pitch);
        if (!s.on) {
            g.setColour(t.inkAlt.withAlpha(juce::uint8(0x66)));
            g.drawEllipse(x - 5.0f, y - 5.0f, 10.0f, 10.0f, 1.2f);
        } else if (i == playing) {
            g.setColour(played);
            g.fillEllipse(x - 15.0f, y - 15.0f, 30.0f, 30.0f);
            g.setColour(played.withAlpha(juce::uint8(0x8c)));
            g.drawEllipse(x - 24.0f, y - 24.0f, 48.0f, 48.0f, 1.4f);
        } else {
            const float v = laneValue(s, lane);
            const float r = 4.0f + 6.5f * v;
            g.setColour(t.inkAlt.withAlpha(juce::uint8(std::lround(255.0f * (0.45f + 0.55f * v)))));
            g.fillEllipse(x - r, y - r, 2.0f * r, 2.0f * r);
            const auto badge = stepBadge(s, lane);
            if (badge.isNotEmpty()) {
                g.setColour(t.accentStrong);
                g.setFont(uiFont(11.0f, true));
                g.drawText(badge, juce::Rectangle<float>(x - 12.0f, y - r - 16.0f, 24.0f, 12.0f),
                           juce::Justification::centred, true);
            }
        }
    }
}

void ArpScreen::mouseDown(const juce::MouseEvent& e)
{
    if (isPopupClick(e.mods))
        return;
    const int n = int(card->steps().size());
    const int step = stepAt(e.position.x, n);
    switch (card->lane) {
    case ArpCard::Oct:
        card->editStep(step, "Step octave",
                       [](flow::ArpStep& s) { s.oct = s.oct > 0.5f ? -1.0f : std::min(s.oct + 1.0f, 1.0f); });
        break;
    case ArpCard::Roll: card->editStep(step, "Step roll", [](flow::ArpStep& s) { s.roll = nextRoll(s.roll); }); break;
    default:
        card->dragEdit.begin();
        drawing = true;
        paintAt(e.position);
        break;
    }
}

void ArpScreen::mouseDrag(const juce::MouseEvent& e)
{
    if (drawing && !isPopupClick(e.mods))
        paintAt(e.position);
}

void ArpScreen::mouseUp(const juce::MouseEvent&)
{
    if (!drawing)
        return;
    drawing = false;
    card->dragEdit.end("Draw " + juce::String(ArpCard::kLaneNames[size_t(card->lane)]));
}

void ArpScreen::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (card->lane != ArpCard::Pitch || isPopupClick(e.mods))
        return;
    const int step = stepAt(e.position.x, int(card->steps().size()));
    card->editStep(step, "Rest", [](flow::ArpStep& s) { s.on = !s.on; });
}

} // namespace vtl::ui::cards
