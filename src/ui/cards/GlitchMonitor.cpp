/*
 * Draws the glitch card's monitor from the live playback state, the card's parameters and the
 * level stored for each slice. GlitchCard::tick writes energy and lastSlice and asks for a
 * repaint; the methods here just read them. paint goes from back to front: background, texts,
 * slice bars, playhead, dot meters. The bars and the playhead share one horizontal scale, written
 * out separately in barBounds, playheadX and paint, so a change to it must be made in all three.
 */
#include "flow/FlowParams.h"
#include "flow/GlitchImpl.h"
#include "ui/Theme.h"
#include "ui/cards/FlowLive.h"
#include "ui/cards/GlitchCard.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

namespace gp = flow::glitch;

// Effects with a shape of their own; the values must match the effect numbers in the live state.
// Other effects take the default branch of paintShape.
enum Effect : int { Repeat = 0, Reverse = 1, TapeStop = 2, Gate = 3 };

// Bar i of the playing slice in the shape of the firing effect.
void paintShape(juce::Graphics& g, int fx, juce::Rectangle<float> bar, float slotWidth)
{
    const float x = bar.getX(), b = bar.getWidth(), top = bar.getY(), bottom = bar.getBottom();
    const float h = bar.getHeight();
    switch (fx) {
    case Repeat:
        // Three strips with gaps between them: a bar 35 wide gets strips 10 wide at 0, 12.6 and
        // 25.2.
        for (const float at : {0.0f, 0.36f, 0.72f})
            g.fillRect(x + at * b, top, std::max(b / 3.5f, 0.0f), h);
        break;
    // A ramp that rises from nothing at the left to full height at the right.
    case Reverse: {
        juce::Path p;
        p.addTriangle(x + b, top, x + b, bottom, x, bottom);
        g.fillPath(p);
        break;
    }
    // A slope falling to the right. It runs 0.3 of a slot past the bar, and since the bar ends at
    // 0.82 of its slot, the tip reaches into the next one.
    case TapeStop: {
        juce::Path p;
        p.addTriangle(x, top, x, bottom, x + b + 0.3f * slotWidth, bottom);
        g.fillPath(p);
        break;
    }
    // Three bands, each a fifth of the height: in a bar 50 high they start 0, 16.5 and 33 above
    // the base.
    case Gate:
        for (const float at : {0.2f, 0.53f, 0.86f})
            g.fillRect(x, bottom - at * h, b, std::max(h / 5.0f, 0.0f));
        break;
    // Replaces the colour set by the caller, which the shapes above keep.
    default: g.setColour(theme().accentStrong); g.fillRect(bar);
    }
}

} // namespace

int GlitchMonitor::sliceCount() const
{
    const int reported = glitchLive(card->context, card->ref.instance).slices;
    // A count below 1 means nothing usable is reported, so the Loop setting stands in; a report of
    // 20 is cut to 16, the size of energy.
    return reported >= 1 ? std::min(reported, kMaxSlices) : card->loopLen();
}

juce::Rectangle<float> GlitchMonitor::barBounds(int i, int n) const
{
    const float w = float(getWidth()), h = float(getHeight());
    // 222 pixels at the left are kept for the texts and 112 at the right for the meters. At a
    // width of 528 with 8 slices a slot is 24.25 wide.
    const float a = (w - 334.0f) / float(std::max(n, 1));
    const float e = i >= 0 && i < kMaxSlices ? energy[size_t(i)] : 0.0f;
    // A slice with no level keeps a stub of 0.12, while a heard one starts at 0.25 so the two stay
    // distinct. At a height of 172 the stub is 14.4 high, and energy 0.4 gives 0.55, or 66.
    const float barHeight = (h - 52.0f) * std::clamp(e > 0.0f ? 0.75f * e + 0.25f : 0.12f, 0.06f, 1.0f);
    return {222.0f + a * float(i) + 0.18f * a, h - 26.0f - barHeight, 0.64f * a, barHeight};
}

float GlitchMonitor::playheadX(int s, int n) const
{
    // The middle of the slot, which is also the middle of its bar: slice 0 of 8 at a width of 528
    // gives 234.125.
    return 222.0f + (float(getWidth()) - 334.0f) / float(std::max(n, 1)) * (float(s) + 0.5f);
}

int GlitchMonitor::firingEffect() const
{
    return card->ref.value(gp::On) > 0.5f ? glitchLive(card->context, card->ref.instance).fx : -1;
}

juce::String GlitchMonitor::fxText() const
{
    const int fx = firingEffect();
    return fx >= 0 ? juce::String(flow::glitchFxLongName(fx)) : juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
}

juce::String GlitchMonitor::statusText() const
{
    // Tested first, because firingEffect also returns -1 for a module that is off and would read
    // as Waiting.
    if (card->ref.value(gp::On) <= 0.5f)
        return "Off";
    return firingEffect() >= 0 ? "Firing" : "Waiting";
}

juce::String GlitchMonitor::sliceText() const
{
    const int n = sliceCount();
    const int s = glitchLive(card->context, card->ref.instance).slice;
    // Slices count from 0 inside and from 1 on screen, so slice 3 of 8 shows as 4. With no slice
    // playing it shows 1.
    const int shown = s < 0 ? 1 : std::min(n, s + 1);
    return "Slice " + juce::String(shown) + juce::String(juce::CharPointer_UTF8(" \xc2\xb7 ")) + juce::String(n);
}

juce::String GlitchMonitor::tipText() const
{
    return "The monitor: what fires, the grid, the seed and the captured sound, slice by slice";
}

void GlitchMonitor::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    const auto& ref = card->ref;
    const auto live = glitchLive(card->context, ref.instance);

    const float dim = t.dark ? 0.645161f : 0.961538f;
    // Both factors are below 1, so the result fits a byte. The alpha is passed on unscaled.
    const auto scaled = [dim](juce::uint8 c) { return juce::uint8(float(c) * dim); };
    g.setColour(juce::Colour(scaled(t.shade.getRed()), scaled(t.shade.getGreen()), scaled(t.shade.getBlue()),
                             t.shade.getAlpha()));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 14.0f);

    const bool on = ref.value(gp::On) > 0.5f;
    const int fx = firingEffect();
    const bool firing = fx >= 0;

    const auto dimInk = t.ink.withAlpha(juce::uint8(0x9e));
    g.setFont(uiFont(16.0f, false).withExtraKerningFactor(0.04f));
    g.setColour(dimInk);
    g.drawText("FX:", juce::Rectangle<float>(22.0f, 20.0f, 60.0f, 26.0f), juce::Justification::centredLeft, true);
    g.setColour(t.ink);
    g.drawText(fxText(), juce::Rectangle<float>(56.0f, 20.0f, 150.0f, 26.0f), juce::Justification::centredLeft, true);
    g.setColour(dimInk);
    g.drawText("Status:", juce::Rectangle<float>(22.0f, 104.0f, 70.0f, 26.0f), juce::Justification::centredLeft, true);
    g.setColour(firing ? t.accentStrong : t.ink);
    g.drawText(statusText(), juce::Rectangle<float>(88.0f, 104.0f, 120.0f, 26.0f), juce::Justification::centredLeft,
               true);

    const int n = sliceCount();
    const int s = live.slice;
    g.setColour(t.ink.withAlpha(juce::uint8(0x47)));
    g.setFont(uiFont(15.0f, false));
    g.drawText(sliceText(), juce::Rectangle<float>(22.0f, h - 40.0f, 160.0f, 24.0f), juce::Justification::centredLeft,
               true);

    const float a = (w - 334.0f) / float(std::max(n, 1));
    // A monitor 334 wide or narrower has no room between texts and meters, so bars and playhead
    // are left out.
    if (a > 0.0f) {
        for (int i = 0; i < n; ++i) {
            const auto bar = barBounds(i, n);
            if (firing && i == s) {
                g.setColour(t.inkAlt.withAlpha(juce::uint8(0xd9)));
                paintShape(g, fx, bar, a);
            } else {
                // With nothing firing, the current slice stands out just by being more opaque.
                g.setColour(t.inkAlt.withAlpha(juce::uint8(!firing && i == s ? 0xf2 : 0xc7)));
                g.fillRect(bar);
            }
        }
        if (on && s >= 0 && s < n) {
            const float x = playheadX(s, n);
            g.setColour(t.accent);
            g.drawLine(x, 20.0f, x, h - 20.0f, 2.0f);
        }
    }

    // Brings each setting to roughly 0 to 1: a Hold of 2 gives 3 / 6, or 0.5.
    const float meters[3] = {ref.value(gp::Chance) / 99.0f, (ref.value(gp::Hold) + 1.0f) / 6.0f,
                             ref.value(gp::Streak) / 100.0f};
    const auto lit = t.accent.interpolatedWith(t.accentStrong, 0.5f);
    const auto unlit = t.ink.withAlpha(juce::uint8(0x2e));
    for (int c = 0; c < 3; ++c) {
        const float v = meters[c];
        // The clamp keeps the rounding within -8 to 16, and a value that is not finite lights
        // nothing.
        const long level = std::isfinite(v) ? std::lround(std::clamp(v, -1.0f, 2.0f) * 8.0f) : 0;
        for (int j = 0; j < 8; ++j) {
            // Dots are drawn from the top down but light from the bottom up: level 4 lights j 4 to
            // 7.
            g.setColour(level >= 8 - j ? lit : unlit);
            g.fillEllipse(w - 84.0f + 22.0f * float(c) - 3.6f, 28.4f + 15.0f * float(j), 7.2f, 7.2f);
        }
    }
}

} // namespace vtl::ui::cards
