/*
 * Reads and edits the shape data of a Shaper lane and builds the card's popup menus. Shape changes
 * go through editLane, which gives a lane with too few points its default shape before it applies
 * a callback, while on/off, grid and type are written to the model as parameter values. Menu items
 * run after the method that built them has returned, so they hold weak pointers or the model and
 * take the lane number by value. Brush and snap are view state and leave the patch alone.
 */
#include "core/Counts.h"
#include "core/Numeric.h"
#include "flow/CardSlots.h"
#include "flow/FlowParams.h"
#include "flow/LaneDesc.h"
#include "flow/ShapeLibrary.h"
#include "mod/FilterTypes.h"
#include "patch/ParamRegistry.h"
#include "ui/Menus.h"
#include "ui/cards/LaterInEditor.h"
#include "ui/cards/ShapeClipboard.h"
#include "ui/cards/ShapeMenus.h"
#include "ui/cards/ShaperCard.h"

#include <algorithm>

namespace vtl::ui::cards {
namespace {

// Going through CharPointer_UTF8 matters because juce::String's plain const char* constructor
// expects ASCII, and strings below hold multi-byte characters such as the arrow in the wavetable
// entry.
juce::String text(const char* utf8)
{
    return juce::String(juce::CharPointer_UTF8(utf8));
}

// Returns a reference into d, so it is good only while that patch data lives. Only the lane is
// clamped; instance and slot index the arrays directly and must already be in range.
const flow::ShaperLane& storedLane(const PatchData& d, int instance, int slot, int lane)
{
    return d.shaper[size_t(instance)].slots[size_t(slot)].lanes[size_t(std::clamp(lane, 0, kNumShaperLanes - 1))];
}

} // namespace

// Returns a copy, so a caller such as the screen can keep it as the starting state of a drag while
// the stored lane changes underneath.
std::vector<float> ShaperCard::points(int l) const
{
    if (context.model != nullptr) {
        const auto& stored = storedLane(*context.model->patch(), ref.instance, currentSlot(), l).points;
        // Points are flat triples, so 6 numbers are two points, the least that makes a segment.
        if (stored.size() >= 6)
            return stored;
    }
    return flow::defaultShape(flow::LaneKind(laneKind(l)));
}

// The lambda captures locals by reference, so it relies on editPatch running it before returning.
// Kind, slot and lane index are worked out beforehand and stay fixed during the edit.
void ShaperCard::editLane(int l, const juce::String& name, const std::function<void(flow::ShaperLane&)>& edit)
{
    if (context.model == nullptr || !edit)
        return;
    const auto kind = flow::LaneKind(laneKind(l));
    const int instance = ref.instance;
    const int slot = currentSlot();
    const int at = std::clamp(l, 0, kNumShaperLanes - 1);
    // While a drag is open the edit is passed as not undoable by itself, so a drag with fifty
    // mouse moves does not leave fifty undo steps.
    const bool drag = dragEdit.active;
    context.model->editPatch(
        name,
        [&](PatchData& d) {
            auto& stored = d.shaper[size_t(instance)].slots[size_t(slot)].lanes[size_t(at)];
            // The default goes in before the callback, so an edit such as adding a point works on
            // the curve the user sees and can count on the points of that default.
            if (stored.points.size() < 6)
                stored.points = flow::defaultShape(kind);
            edit(stored);
        },
        !drag);
    if (drag)
        dragEdit.changed = true;
}

// A stored name wins over the point count; points without a name read "Custom". A lane with
// neither gets the name for its kind's default, matching the fallback in points().
juce::String ShaperCard::libraryText() const
{
    const auto kind = flow::LaneKind(laneKind(lane));
    if (context.model != nullptr) {
        const auto& stored = storedLane(*context.model->patch(), ref.instance, currentSlot(), lane);
        if (!stored.shape.empty())
            return text(stored.shape.c_str());
        if (stored.points.size() >= 6)
            return "Custom";
    }
    switch (kind) {
    case flow::LaneKind::Vol: return "Gate 1/8";
    case flow::LaneKind::Time: return "Unity";
    case flow::LaneKind::Rep: return "Gate";
    default: return "Sine";
    }
}

juce::String ShaperCard::typeText() const
{
    const auto kind = flow::LaneKind(laneKind(lane));
    const auto names = flow::laneTypeNames(kind);
    if (names.empty())
        return {};
    const float type = ref.value(laneParam(lane, 15));
    // Filter lanes number their types through the filter table, starting at 1, whereas the other
    // kinds index their own name list from 0. The separator dot is dropped for the chip, so "A ·
    // B" reads "A B".
    if (kind == flow::LaneKind::Filt) {
        const int t = roundClamp(type, 1, filter::numTypes() - 1);
        return text(filter::typeInfo(t).name).replace(text(" \xc2\xb7 "), " ");
    }
    return text(names[size_t(roundClamp(type, 0, int(names.size()) - 1))].c_str());
}

void ShaperCard::setLaneOn(int i, bool on)
{
    // ref.param turns the card-relative number into a model index, negative when there is none.
    // For lane 2 the relative number is 2 + 20 * 2 + 1 = 43.
    const int index = ref.param(laneParam(i, 1));
    if (index < 0 || context.model == nullptr)
        return;
    const juce::String name = text(flow::laneDesc(flow::LaneKind(laneKind(i))).name) + (on ? " on" : " off");
    context.model->setValue(index, on ? 1.0f : 0.0f, true, name);
}

void ShaperCard::toggleGlobalClock()
{
    // The namespace is spelled out because the member of the same name hides the free function
    // inside this class.
    cards::toggleGlobalClock(context);
}

void ShaperCard::showBrushMenu(juce::Component& target)
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<ShaperCard> safe(this);
    // Relies on the brushes being numbered without gaps from 0 and on FreeDraw being the last one;
    // a brush added after it would not appear here.
    for (int b = 0; b <= int(flow::Brush::FreeDraw); ++b)
        menu.addItem(flow::brushName(flow::Brush(b)), true, b == int(brush), [safe, b] {
            if (safe == nullptr)
                return;
            safe->brush = flow::Brush(b);
            // Point handles are painted only with the Point brush, so a selection kept across a
            // brush change could not be seen.
            safe->selection.clear();
            safe->brushChip.repaint();
            safe->screen.repaint();
        });
    ui::showMenu(context, menu, target);
}

void ShaperCard::showLibraryMenu(juce::Component& target)
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<ShaperCard> safe(this);
    // The lane is fixed when the menu opens, so switching lanes before choosing does not redirect
    // the shape to another lane.
    const int l = lane;
    for (const auto& group : flow::shapeLibrary(laneKind(l) == int(flow::LaneKind::Time))) {
        juce::PopupMenu sub;
        // The shape name is copied into the item because the item outlives this loop and its
        // references.
        for (const auto& shape : group.shapes)
            sub.addItem(text(shape.c_str()), [safe, l, shape] {
                if (safe == nullptr)
                    return;
                const uint32_t seed = safe->nextSeed();
                safe->editLane(l, "Shape " + text(shape.c_str()),
                               [&](flow::ShaperLane& lane) { flow::makeLibraryShape(shape, lane, seed); });
            });
        menu.addSubMenu(text(group.name.c_str()), sub);
    }
    ui::showMenu(context, menu, target);
}

void ShaperCard::showTypeMenu(juce::Component& target)
{
    const auto kind = flow::LaneKind(laneKind(lane));
    const int index = ref.param(laneParam(lane, 15));
    // The wide limits only keep the conversion to int in range. Clamping to the real types instead
    // would tick an entry for a value that matches none.
    const int current = roundClamp(ref.value(laneParam(lane, 15)), -1 << 20, 1 << 20);
    // The items use the model and the index found here, not the card, so they set the lane that
    // was current on opening. The model has to outlive the open menu.
    auto* model = context.model;
    juce::PopupMenu menu;
    if (kind == flow::LaneKind::Filt) {
        // Family 0 is left out, just as typeText never shows type 0. Types of a family are
        // consecutive: a first type of 5 and a size of 3 give 5, 6 and 7.
        for (int f = 1; f < filter::numFamilies(); ++f) {
            juce::PopupMenu sub;
            const int first = filter::familyFirstType(f);
            for (int t = first; t < first + filter::familySize(f); ++t)
                sub.addItem(text(filter::typeInfo(t).name), true, t == current,
                            [model, index, t] { model->setValue(index, float(t), true, "Filter type"); });
            menu.addSubMenu(text(filter::familyName(f)), sub, true, nullptr, filter::familyOf(current) == f);
        }
    } else {
        const auto names = flow::laneTypeNames(kind);
        for (size_t t = 0; t < names.size(); ++t)
            menu.addItem(text(names[t].c_str()), true, int(t) == current,
                         [model, index, t] { model->setValue(index, float(t), true, "Lane type"); });
    }
    ui::showMenu(context, menu, target);
}

void ShaperCard::showLaneEffectMenu(int i, juce::Component& target)
{
    std::vector<int> kinds(flow::kNumLaneKinds);
    for (int k = 0; k < flow::kNumLaneKinds; ++k)
        kinds[size_t(k)] = k;
    const auto nameOf = [](int k) { return text(flow::laneDesc(flow::LaneKind(k)).name); };
    // The natural comparison puts a name ending in 2 before one ending in 10. The menu order
    // therefore differs from the kind numbers, which is why each item carries its own k.
    std::stable_sort(kinds.begin(), kinds.end(), [&](int a, int b) { return nameOf(a).compareNatural(nameOf(b)) < 0; });

    juce::PopupMenu menu;
    menu.addSectionHeader("Lane effect at position " + juce::String(i + 1));
    juce::Component::SafePointer<ShaperCard> safe(this);
    const int current = laneKind(i);
    for (const int k : kinds)
        menu.addItem(nameOf(k), true, k == current, [safe, i, k, name = nameOf(k)] {
            if (safe == nullptr)
                return;
            // The kind change gets both the instance's data and its parameter values, so the two
            // are altered within one edit.
            safe->ref.edit("Lane " + name, [i, k](void* data, float* values) {
                flow::setShaperLaneKind(*static_cast<flow::ShaperData*>(data), values, i, k);
            });
            if (i != safe->lane)
                safe->makeCurrent(i);
        });
    ui::showMenu(context, menu, target);
}

void ShaperCard::showScreenMenu(juce::Component& target, juce::Point<int> position)
{
    ui::showMenu(context, screenMenu(target, position), target);
}

// Lane, grid index and step count are read while building, so the menu describes the lane as it
// was on opening. Without a model it comes back empty.
juce::PopupMenu ShaperCard::screenMenu(juce::Component& target, juce::Point<int> position)
{
    juce::PopupMenu menu;
    const juce::Component::SafePointer<ShaperCard> safe(this);
    // The target is held weakly as well, because the random entries use it again after this menu
    // has closed.
    const juce::Component::SafePointer<juce::Component> at(&target);
    const int l = lane;
    auto* model = context.model;
    if (model == nullptr)
        return menu;
    const auto& gridNames = flow::shaperGridNames();
    const int gridIndex = roundClamp(ref.value(laneParam(l, 17)), 0, int(gridNames.size()) - 1);
    const int gridParam = ref.param(laneParam(l, 17));

    juce::PopupMenu grid;
    for (int g = 0; g < int(gridNames.size()); ++g)
        grid.addItem(text(gridNames[size_t(g)].c_str()), true, g == gridIndex,
                     [model, gridParam, g] { model->setValue(gridParam, float(g), true, "Grid"); });
    menu.addSubMenu("Grid  " + text(gridNames[size_t(gridIndex)].c_str()), grid);
    // Snap belongs to the card, so toggling it makes no undo step.
    menu.addItem("Snap to grid", true, snap, [safe] {
        if (safe != nullptr)
            safe->snap = !safe->snap;
    });
    menu.addSeparator();

    // Wraps a lane edit into a menu action with the card check, the optional clearing of the
    // selection and the repaint. Pass true when the edit removes or replaces points, because the
    // selection holds point indices that would then mean other points.
    const auto laneEdit = [safe, l](const juce::String& name, std::function<void(flow::ShaperLane&)> edit,
                                    bool clearSelection) {
        return [safe, l, name, edit, clearSelection] {
            if (safe == nullptr)
                return;
            if (clearSelection)
                safe->selection.clear();
            safe->editLane(l, name, edit);
            safe->screen.repaint();
        };
    };
    menu.addItem("Flip vertical", laneEdit("Flip vertical", &flow::flipVertical, false));
    menu.addItem("Flip horizontal", laneEdit("Flip horizontal", &flow::flipHorizontal, false));
    menu.addSeparator();

    menu.addItem("Copy shape", [safe, l] {
        if (safe != nullptr)
            copyShape(safe->context, mod::lfoPointsFromTriples(safe->points(l)));
    });
    menu.addItem("Paste shape", canPasteShape(), false,
                 laneEdit(
                     "Paste shape",
                     [](flow::ShaperLane& lane) {
                         // The clipboard triples go to LFO points and back before they are stored.
                         // With fewer than two points left, the paste writes neither points nor
                         // name.
                         const auto triples = mod::lfoPointsToTriples(mod::lfoPointsFromTriples(clipTriples()));
                         if (triples.size() < 6)
                             return;
                         lane.points = triples;
                         lane.shape = "Custom";
                     },
                     false));
    menu.addSeparator();

    // Uses the same step count as the screen's grid, so it lies in 1..64.
    const int steps = ShaperScreen::steps(roundClamp(ref.value(laneParam(l, 16)), 0, 7), gridIndex);
    const char* randomNames[] = {"Random flat", "Random curve", "Random both"};
    for (int k = 0; k < 3; ++k)
        menu.addItem(randomNames[k], [safe, at, l, k, steps, position, name = juce::String(randomNames[k])] {
            if (safe == nullptr)
                return;
            const uint32_t seed = safe->nextSeed();
            safe->editLane(l, name, [&](flow::ShaperLane& lane) { flow::randomShape(lane, k, steps, seed); });
            safe->screen.repaint();
            // Open again so the user can roll once more.
            laterInEditor(safe->context, [safe, at, position](UiContext&) {
                if (safe != nullptr && at != nullptr)
                    safe->showScreenMenu(*at, position);
            });
        });
    menu.addSeparator();

    addWavetableMenu(menu, context, text("Wavetable \xe2\x86\x92 Shape"), [safe, l](const std::vector<float>& cycle) {
        if (safe == nullptr)
            return;
        safe->editLane(l, "Wavetable to shape",
                       [&](flow::ShaperLane& lane) { flow::shapeFromWave(lane, cycle.data(), int(cycle.size()), 32); });
        safe->screen.repaint();
    });
    // This copy is needed because laneEdit clears the card's selection before running the edit; a
    // callback reading the selection itself would find it empty.
    const std::vector<int> selected(selection.begin(), selection.end());
    menu.addItem("Remove selected", !selected.empty(), false,
                 laneEdit(
                     "Remove points",
                     [selected](flow::ShaperLane& lane) {
                         flow::removePoints(lane, selected);
                         lane.shape = "Custom";
                     },
                     true));
    menu.addItem(
        "Straighten selected", !selected.empty(), false,
        laneEdit(
            "Straighten", [selected](flow::ShaperLane& lane) { flow::straightenPoints(lane, selected); }, false));
    // Time lanes are cleared with a different flag from the other kinds, in line with the separate
    // library they get in showLibraryMenu.
    const bool unity = laneKind(l) == int(flow::LaneKind::Time);
    menu.addItem("Clear",
                 laneEdit(
                     "Clear shape", [unity](flow::ShaperLane& lane) { flow::clearShape(lane, unity); }, true));
    return menu;
}

} // namespace vtl::ui::cards
