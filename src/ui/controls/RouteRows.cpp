/*
 * Draws and edits one modulation route as a row inside a popup menu, with bars for amount and
 * curve and buttons to edit or remove it. One layout function gives the areas for both painting
 * and hit testing, so they stay in step. Pressing a bar opens an undo group on the model, dragging
 * writes the route through it, and release or destruction closes the group. The mode_ field
 * records which bar is held and also that a group is open, so it must be nonzero exactly between
 * those two calls.
 */
#include "ui/controls/RouteRows.h"

#include "plugin/PatchModel.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/cards/CardHost.h"
#include "ui/controls/ModItems.h"

namespace vtl::ui {
namespace {

constexpr float kBarLabel = 26.0f; // the bar's label in front of its track
constexpr float kSnap = 0.02f;     // values nearer 0 than this are 0

void paintBar(juce::Graphics& g, juce::Rectangle<float> bar, const char* name, float value)
{
    const auto& t = theme();
    g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
    g.setFont(uiFont(11.0f, false));
    g.drawText(name, bar.withWidth(std::min(bar.getWidth(), kBarLabel)), juce::Justification::centredLeft, false);
    const auto track = bar.withTrimmedLeft(std::min(bar.getWidth(), kBarLabel));
    const float cy = track.getCentreY();
    g.setColour(t.ink.withAlpha(juce::uint8(0x26)));
    g.fillRoundedRectangle(track.getX(), cy - 2.0f, track.getWidth(), 4.0f, 2.0f);
    const float half = track.getWidth() * 0.5f;
    const float centre = track.getCentreX();
    // The fill grows from the middle to either side. In a bar 104 wide the track is 78 and half of
    // it 39, so 0.5 ends 19.5 pixels right of the centre. The min and abs below keep the rectangle
    // valid for negative values.
    const float end = centre + value * half;
    g.setColour(t.accent);
    g.fillRoundedRectangle(std::min(centre, end), cy - 2.0f, std::abs(end - centre), 4.0f, 2.0f);
    g.setColour(t.ink);
    g.fillEllipse(end - 4.0f, cy - 4.0f, 8.0f, 8.0f);
}

} // namespace

// Hands out the width from left to right, each part taking at most its preferred size from what
// remains, so a narrow row shrinks from the right and no width goes negative. At 360 wide, 344 are
// shared: 76 label, 104 amount, 8 gap, 84 curve, 30 value, 22 edit and the last 20 for remove.
RouteRow::Layout RouteRow::layoutFor(float w, float h)
{
    const float y = 4.0f, ht = std::max(h - 8.0f, 0.0f);
    const float inner = std::max(w - 16.0f, 0.0f);
    const float L = std::min(inner, 76.0f);
    const float R = inner - L;
    const float A = std::min(R, 104.0f);
    const float gap = std::min(R - A, 8.0f);
    const float K = std::min(R - A - gap, 84.0f);
    const float T = std::min(R - A - gap - K, 30.0f);
    const float B = std::min(R - A - gap - K - T, 22.0f);
    Layout l;
    l.label = {8.0f, y, L, ht};
    l.amount = {L + 8.0f, y, A, ht};
    l.curve = {L + 8.0f + A + gap, y, K, ht};
    l.value = {l.curve.getRight(), y, T, ht};
    l.edit = {l.value.getRight(), y, B, ht};
    l.remove = {l.edit.getRight(), y, std::max(R - A - gap - K - T - B, 0.0f), ht};
    return l;
}

// Passing false tells the menu not to trigger the item on a click, which would close it in the
// middle of an edit. The row therefore dismisses the menus itself where that is wanted.
RouteRow::RouteRow(UiContext& context, int route)
    : juce::PopupMenu::CustomComponent(false), context_(context), editor_(context.editor), route_(route)
{
}

RouteRow::~RouteRow()
{
    // A menu closed while a bar was held must not leave the undo group open.
    if (mode_ != 0 && editor_ != nullptr && context_.model != nullptr)
        context_.model->endGroup();
}

bool RouteRow::routeValid() const
{
    // The row holds an index, not a route, and the list can shrink while the menu is open, so this
    // is checked before each access to the route. It proves that the index exists, not that it is
    // still the same route.
    return editor_ != nullptr && context_.model != nullptr && route_ >= 0
        && size_t(route_) < context_.model->patch()->routes.size();
}

void RouteRow::getIdealSize(int& width, int& height)
{
    width = 360;
    height = 32;
}

void RouteRow::resized()
{
    layout_ = layoutFor(float(getWidth()), float(getHeight()));
}

void RouteRow::paint(juce::Graphics& g)
{
    layout_ = layoutFor(float(getWidth()), float(getHeight()));
    if (!routeValid())
        return;
    const auto& route = context_.model->patch()->routes[size_t(route_)];
    const auto& t = theme();
    g.setColour(t.ink);
    g.setFont(uiFont(14.0f, false));
    g.drawText(modSourceLabel(*context_.model, route.src), layout_.label, juce::Justification::centredLeft, true);
    paintBar(g, layout_.amount, "Amt", route.amount);
    paintBar(g, layout_.curve, "Crv", route.curve);

    const auto dim = t.ink.withAlpha(juce::uint8(0x8c));
    g.setColour(dim);
    g.setFont(uiFont(12.0f, false));
    // Only the amount is shown as a number, in percent: 0.35 reads 35.
    g.drawText(juce::String(juce::roundToInt(route.amount * 100.0f)), layout_.value, juce::Justification::centred,
               false);

    const juce::PathStrokeType stroke(1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // The edit icon is two opposite corners of an 11 pixel box; the cross after it is the remove
    // button.
    const auto box = juce::Rectangle<float>(11.0f, 11.0f).withCentre(layout_.edit.getCentre());
    juce::Path corners;
    corners.startNewSubPath(box.getX(), box.getY() + 4.0f);
    corners.lineTo(box.getX(), box.getY());
    corners.lineTo(box.getX() + 4.0f, box.getY());
    corners.startNewSubPath(box.getRight(), box.getBottom() - 4.0f);
    corners.lineTo(box.getRight(), box.getBottom());
    corners.lineTo(box.getRight() - 4.0f, box.getBottom());
    g.strokePath(corners, stroke);

    const auto c = layout_.remove.getCentre();
    g.drawLine(c.x - 4.2f, c.y - 4.2f, c.x + 4.2f, c.y + 4.2f, 1.4f);
    g.drawLine(c.x - 4.2f, c.y + 4.2f, c.x + 4.2f, c.y - 4.2f, 1.4f);
}

void RouteRow::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (layout_.remove.contains(p)) {
        if (routeValid())
            context_.model->removeRoute(route_);
        // Closing comes last, as the row belongs to the menu being dismissed.
        juce::PopupMenu::dismissAllActiveMenus();
        return;
    }
    if (layout_.edit.contains(p)) {
        CardHost::of(context_).open(CardKind::RouteCurve, route_, 0);
        juce::PopupMenu::dismissAllActiveMenus();
        return;
    }
    mode_ = layout_.amount.contains(p) ? 1 : layout_.curve.contains(p) ? 2 : 0;
    if (mode_ == 0 || context_.model == nullptr || editor_ == nullptr) {
        // Clearing the mode when no group is opened keeps mouseUp and the destructor from closing
        // one that was not begun.
        mode_ = 0;
        return;
    }
    context_.model->beginGroup("Modulation amount");
    // Handling the press as a drag makes the bar jump to the pointer at once, inside the group
    // just opened.
    mouseDrag(e);
}

void RouteRow::mouseDrag(const juce::MouseEvent& e)
{
    if (mode_ == 0 || !routeValid())
        return;
    const auto bar = mode_ == 1 ? layout_.amount : layout_.curve;
    // Must use the same label width as paintBar, or the knob would not sit under the pointer.
    const float half = std::max(bar.getWidth() - kBarLabel, 0.0f) * 0.5f;
    if (!(half > 0.0f))
        return;
    const float centre = bar.getX() + kBarLabel + half;
    // With the amount bar at x 84 and 104 wide, the centre is 84 + 26 + 39 = 149. A pointer at
    // 168.5 gives 0.5; one at 149.5 gives about 0.013, which snaps to 0 so that an exact zero is
    // easy to hit.
    float value = std::clamp((e.position.x - centre) / half, -1.0f, 1.0f);
    if (std::abs(value) < kSnap)
        value = 0.0f;
    // Edits a copy and writes the whole route back, so the model makes the change itself and the
    // other fields keep their current values.
    auto route = context_.model->patch()->routes[size_t(route_)];
    (mode_ == 1 ? route.amount : route.curve) = value;
    context_.model->setRoute(route_, route);
    repaint();
}

void RouteRow::mouseUp(const juce::MouseEvent&)
{
    // Does not ask whether the route still exists, because the group has to be closed even if the
    // route vanished during the drag.
    if (mode_ != 0 && editor_ != nullptr && context_.model != nullptr)
        context_.model->endGroup();
    mode_ = 0;
}

} // namespace vtl::ui
