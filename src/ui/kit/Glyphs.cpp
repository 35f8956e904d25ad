/*
 * Draws each icon from code, in coordinates relative to the centre of a square, so that one set of
 * numbers serves every size. drawGlyph sets the colour, maps the area to a Square and picks a
 * case. Most cases only add lines and arcs to a shared path, which is stroked or filled once at
 * the end. Icons that mix fills with strokes, or consist of simple shapes, draw straight to the
 * graphics context, and those that are then complete return early.
 */
#include "ui/kit/Glyphs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace vtl::ui::kit {
namespace {

constexpr float kPi = juce::MathConstants<float>::pi;

// The glyph square: points are offsets from its centre in units of half its side.
struct Square {
    juce::Point<float> centre;
    // Half the side, so coordinates from -1 to 1 span the whole square.
    float r;

    // y grows downwards. In a 24 pixel square centred on (12, 12), at(0.5, -0.5) is (18, 6).
    juce::Point<float> at(float x, float y) const { return {centre.x + x * r, centre.y + y * r}; }
    // x and y give the top left corner, not the centre; a width of 2 spans the square.
    juce::Rectangle<float> box(float x, float y, float w, float h) const
    {
        return {centre.x + x * r, centre.y + y * r, w * r, h * r};
    }
};

// One sub-path of straight lines through `points`.
void polyline(juce::Path& p, const Square& sq, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    bool first = true;
    for (const auto& pt : points) {
        const auto at = sq.at(pt.x, pt.y);
        if (first)
            p.startNewSubPath(at);
        else
            p.lineTo(at);
        first = false;
    }
    if (closed)
        p.closeSubPath();
}

// Angles are radians clockwise from the top, so -pi/2 to pi/2 is the upper half. With `newSubPath`
// false the arc is joined to the current end of the path.
void arc(juce::Path& p, const Square& sq, float x, float y, float rx, float ry, float from, float to, bool newSubPath)
{
    const auto c = sq.at(x, y);
    p.addCentredArc(c.x, c.y, rx * sq.r, ry * sq.r, 0.0f, from, to, newSubPath);
}

void heart(juce::Path& p, const Square& sq)
{
    // Scales all the points together. The outline runs from the bottom tip up one side to the
    // notch and back down the mirrored side.
    constexpr float k = 0.85f;
    p.startNewSubPath(sq.at(0.0f, 0.8f * k));
    p.cubicTo(sq.at(-1.5f * k, -0.1f * k), sq.at(-0.8f * k, -1.15f * k), sq.at(0.0f, -0.45f * k));
    p.cubicTo(sq.at(0.8f * k, -1.15f * k), sq.at(1.5f * k, -0.1f * k), sq.at(0.0f, 0.8f * k));
    p.closeSubPath();
}

void arrowTray(juce::Path& p, const Square& sq)
{
    polyline(p, sq, {{-0.6f, 0.3f}, {-0.6f, 0.62f}, {0.6f, 0.62f}, {0.6f, 0.3f}});
}

void chevronRight(juce::Path& p, const Square& sq)
{
    polyline(p, sq, {{-0.22f, -0.48f}, {0.26f, 0.0f}, {-0.22f, 0.48f}});
}

void lockBody(juce::Graphics& g, const Square& sq, float thickness)
{
    // Drawn at once rather than added to the path, so the colour must already be set on `g`.
    g.drawRoundedRectangle(sq.box(-0.525f, -0.18f, 1.05f, 0.8f), 0.14f * sq.r, thickness);
}

void fillCircle(juce::Graphics& g, const Square& sq, float radius)
{
    g.fillEllipse(sq.box(-radius, -radius, 2.0f * radius, 2.0f * radius));
}

} // namespace

void drawGlyph(juce::Graphics& g, Glyph glyph, juce::Rectangle<float> area, juce::Colour colour, float thickness)
{
    g.setColour(colour);
    const float s = std::min(area.getWidth(), area.getHeight());
    const Square sq{area.getCentre(), 0.5f * s};
    juce::Path p;
    bool fill = false;

    // A case that breaks leaves its path to the common code at the end; a case that returns has
    // drawn everything itself.
    switch (glyph) {
    case Glyph::Close:
        polyline(p, sq, {{-0.55f, -0.55f}, {0.55f, 0.55f}});
        polyline(p, sq, {{0.55f, -0.55f}, {-0.55f, 0.55f}});
        break;
    case Glyph::Search:
        p.addEllipse(sq.box(-0.62f, -0.62f, 1.1f, 1.1f));
        polyline(p, sq, {{0.3f, 0.3f}, {0.75f, 0.75f}});
        break;
    case Glyph::Heart: heart(p, sq); break;
    case Glyph::HeartFilled:
        heart(p, sq);
        fill = true;
        break;
    case Glyph::Dice: {
        // With s 100 the margin is 16 and the face 68 wide; the outer pips sit 17.68 from the
        // centre with a radius of 6.5.
        const float m = 0.16f * s;
        const float q = std::max(s - 2.0f * m, 0.0f);
        const auto corner = sq.at(-1.0f, -1.0f);
        g.drawRoundedRectangle(corner.x + m, corner.y + m, q, q, 0.14f * s, thickness);
        const float d = 0.26f * q, pip = 0.065f * s;
        for (const auto& o : {juce::Point<float>(-d, -d), {d, -d}, {0.0f, 0.0f}, {-d, d}, {d, d}})
            g.fillEllipse(sq.centre.x + o.x - pip, sq.centre.y + o.y - pip, 2.0f * pip, 2.0f * pip);
        return;
    }
    case Glyph::Folder:
        polyline(p, sq,
                 {{-0.72f, 0.52f},
                  {-0.72f, -0.52f},
                  {-0.1728f, -0.52f},
                  {0.0f, -0.3328f},
                  {0.72f, -0.3328f},
                  {0.72f, 0.52f}},
                 true);
        break;
    case Glyph::Download:
    case Glyph::Import:
        polyline(p, sq, {{0.0f, -0.62f}, {0.0f, 0.22f}});
        polyline(p, sq, {{-0.32f, -0.1f}, {0.0f, 0.22f}, {0.32f, -0.1f}});
        arrowTray(p, sq);
        break;
    case Glyph::Headphones: {
        arc(p, sq, 0.0f, 0.12f, 0.7f, 0.72f, -0.5f * kPi, 0.5f * kPi, true);
        // The band is stroked here because the cups are filled, and the common ending does only
        // one of the two.
        g.strokePath(p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        for (const float x : {-0.7f, 0.7f})
            g.fillRoundedRectangle(sq.box(x - 0.19f, 0.02f, 0.38f, 0.66f), 0.133f * sq.r);
        return;
    }
    case Glyph::Lock:
        lockBody(g, sq, thickness);
        polyline(p, sq, {{-0.325f, -0.18f}, {-0.325f, -0.48f}});
        // The arc starts at (-0.325, -0.48), exactly where the left leg ends, so leg, arc and
        // right leg form one unbroken line.
        arc(p, sq, 0.0f, -0.48f, 0.325f, 0.32f, -0.5f * kPi, 0.5f * kPi, false);
        p.lineTo(sq.at(0.325f, -0.18f));
        break;
    case Glyph::Unlock:
        lockBody(g, sq, thickness);
        polyline(p, sq, {{-0.045f, -0.18f}, {-0.045f, -0.48f}});
        arc(p, sq, 0.28f, -0.48f, 0.325f, 0.32f, -0.5f * kPi, 0.5f * kPi, false);
        // The right leg stops at -0.38, above the body's top edge at -0.18, which makes the
        // shackle look open.
        p.lineTo(sq.at(0.605f, -0.38f));
        break;
    case Glyph::Plus:
        polyline(p, sq, {{-0.55f, 0.0f}, {0.55f, 0.0f}});
        polyline(p, sq, {{0.0f, -0.55f}, {0.0f, 0.55f}});
        break;
    case Glyph::Minus: polyline(p, sq, {{-0.55f, 0.0f}, {0.55f, 0.0f}}); break;
    case Glyph::ChevronLeft: polyline(p, sq, {{0.22f, -0.48f}, {-0.26f, 0.0f}, {0.22f, 0.48f}}); break;
    case Glyph::ChevronRight:
    case Glyph::Collapsed: chevronRight(p, sq); break;
    case Glyph::ChevronDown: polyline(p, sq, {{-0.48f, -0.22f}, {0.0f, 0.26f}, {0.48f, -0.22f}}); break;
    case Glyph::Record: fillCircle(g, sq, 0.5f); return;
    case Glyph::Play:
        polyline(p, sq, {{-0.38f, -0.5f}, {0.52f, 0.0f}, {-0.38f, 0.5f}}, true);
        fill = true;
        break;
    case Glyph::Pause:
        // These are left edges: the bars cover -0.42 to -0.14 and 0.14 to 0.42, symmetrical about
        // the centre.
        for (const float x : {-0.42f, 0.14f})
            g.fillRoundedRectangle(sq.box(x, -0.48f, 0.28f, 0.96f), 0.06f * sq.r);
        return;
    case Glyph::Stop: g.fillRoundedRectangle(sq.box(-0.45f, -0.45f, 0.9f, 0.9f), 0.1f * sq.r); return;
    case Glyph::Restore:
        arc(p, sq, 0.05f, 0.1f, 0.48f, 0.44f, -0.55f * kPi, 0.45f * kPi, true);
        polyline(p, sq, {{-0.62f, -0.5f}, {-0.5f, -0.02f}, {-0.05f, -0.18f}});
        break;
    case Glyph::Trash:
        polyline(p, sq, {{-0.6f, -0.45f}, {0.6f, -0.45f}});
        polyline(p, sq, {{-0.2f, -0.45f}, {-0.15f, -0.65f}, {0.15f, -0.65f}, {0.2f, -0.45f}});
        polyline(p, sq, {{-0.45f, -0.3f}, {-0.35f, 0.65f}, {0.35f, 0.65f}, {0.45f, -0.3f}});
        break;
    case Glyph::Dot: fillCircle(g, sq, 0.3f); return;
    case Glyph::Export:
        polyline(p, sq, {{0.0f, 0.22f}, {0.0f, -0.62f}});
        polyline(p, sq, {{-0.32f, -0.3f}, {0.0f, -0.62f}, {0.32f, -0.3f}});
        arrowTray(p, sq);
        break;
    case Glyph::Menu:
        for (const float y : {-0.32f, 0.0f, 0.32f}) {
            const auto left = sq.at(-0.5f, y);
            // Moving up by half the thickness centres the bar on y. Its width of one r runs from
            // -0.5 to 0.5.
            g.fillRect(left.x, left.y - 0.5f * thickness, sq.r, thickness);
        }
        return;
    case Glyph::Refresh:
        // Leaves a gap of 0.7 radians around the top, where the arrowhead goes.
        arc(p, sq, 0.0f, 0.0f, 0.55f, 0.55f, 0.4f, 2.0f * kPi - 0.3f, true);
        polyline(p, sq, {{0.15f, -0.75f}, {0.25f, -0.5f}, {-0.02f, -0.4f}});
        break;
    case Glyph::Wave:
        // 24 segments cover one and a half sine periods, 8 for each half wave. The minus sign
        // makes the first half wave rise, as y grows downwards.
        for (int i = 0; i <= 24; ++i) {
            const float t = static_cast<float>(i) / 24.0f;
            const auto at = sq.at(-0.7f + 1.4f * t, -0.45f * std::sin(3.0f * kPi * t));
            if (i == 0)
                p.startNewSubPath(at);
            else
                p.lineTo(at);
        }
        break;
    case Glyph::Speaker:
        polyline(p, sq, {{-0.6f, -0.2f}, {-0.3f, -0.2f}, {0.05f, -0.55f}, {0.05f, 0.55f}, {-0.3f, 0.2f}, {-0.6f, 0.2f}},
                 true);
        // The sweep is centred on pi/2, the right-hand side, so the sound wave faces away from the
        // cone.
        arc(p, sq, 0.1f, 0.0f, 0.4f, 0.4f, 0.6f, kPi - 0.6f, true);
        break;
    case Glyph::None:
    default: return;
    }

    // Round caps reach half the thickness beyond the end points, so a thick stroke needs more room
    // than the coordinates suggest.
    if (fill)
        g.fillPath(p);
    else
        g.strokePath(p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace vtl::ui::kit
