/*
 * Builds the context menu of the LFO drawing surface. Grid, snap and loopback items edit the patch
 * directly, while flips, paste, random shapes and wavetable tracing compute a new list of points
 * and hand it to the card's setPoints with an undo name. The LFO index is copied when the menu is
 * built, so the direct edits go to the LFO that was current then.
 */
#include "mod/LfoTools.h"
#include "ui/Menus.h"
#include "ui/cards/LaterInEditor.h"
#include "ui/cards/LfoCard.h"
#include "ui/cards/ShapeClipboard.h"
#include "ui/cards/ShapeMenus.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {

void LfoCard::showEditorMenu(juce::Component& target)
{
    showMenu(context, editorMenu(target), target);
}

juce::PopupMenu LfoCard::editorMenu(juce::Component& target)
{
    juce::PopupMenu menu;
    const juce::Component::SafePointer<LfoCard> safe(this);
    const juce::Component::SafePointer<juce::Component> at(&target);
    auto* model = context.model;
    // Without a model the menu stays empty, because the grid, snap and loopback actions below call
    // it without a check.
    if (model == nullptr)
        return menu;
    const int l = lfo;
    const auto& data = lfoData();

    // One choice sets both directions: picking 8 gives 8 time steps and 8 levels. The tick follows
    // gridTime alone, so a stored value outside this list, such as 12, ticks nothing.
    juce::PopupMenu grid;
    for (const int n : {2, 4, 8, 16, 32})
        grid.addItem(juce::String(n), true, data.gridTime == n, [model, l, n] {
            model->editPatch(
                "LFO grid",
                [l, n](PatchData& d) {
                    d.lfo[size_t(l)].gridLevel = n;
                    d.lfo[size_t(l)].gridTime = n;
                },
                true);
        });
    menu.addSubMenu("Grid", grid);
    menu.addItem("Snap to grid", true, data.snap, [model, l] {
        model->editPatch(
            "LFO snap", [l](PatchData& d) { d.lfo[size_t(l)].snap = !d.lfo[size_t(l)].snap; }, true);
    });
    menu.addSeparator();

    // Makes a menu action from a function that changes points in place. It works on the points
    // current at the click, and the menu text doubles as the undo name.
    const auto transformed = [safe](const juce::String& name, void (*transform)(std::vector<mod::LfoPoint>&)) {
        return [safe, name, transform] {
            if (safe == nullptr)
                return;
            auto pts = safe->points();
            transform(pts);
            safe->setPoints(pts, name);
        };
    };
    menu.addItem("Flip vertical", transformed("Flip vertical", &mod::lfoFlipVertical));
    menu.addItem("Flip horizontal", transformed("Flip horizontal", &mod::lfoFlipHorizontal));
    menu.addItem("Copy shape", [safe] {
        if (safe != nullptr)
            copyShape(safe->context, safe->points());
    });
    menu.addItem("Paste shape", canPasteShape(), false, [safe] {
        // The clipboard can change while the menu is open, so it is read again here and ignored if
        // it holds fewer than six entries.
        const auto triples = clipTriples();
        if (safe != nullptr && triples.size() >= 6)
            safe->setPoints(mod::lfoPointsFromTriples(triples), "Paste shape");
    });
    menu.addSeparator();

    const char* randomNames[] = {"Random flat", "Random curve", "Random both"};
    for (int k = 0; k < 3; ++k)
        menu.addItem(randomNames[k], [safe, at, k, name = juce::String(randomNames[k])] {
            if (safe == nullptr)
                return;
            // Each roll takes a new seed. The grid is limited first, so a stored gridTime of 0
            // still gives one step and 100 gives 64.
            const uint32_t seed = safe->nextSeed();
            const auto& grid = safe->lfoData();
            const int steps = std::clamp(grid.gridTime, 1, 64);
            const int levels = std::max(grid.gridLevel, 1);
            safe->setPoints(mod::lfoRandomShape(mod::LfoRandomKind(k), seed, steps, levels), name);
            // Open again so the user can roll once more.
            laterInEditor(safe->context, [safe, at](UiContext&) {
                // This runs later, when the card or the target may have gone, so both are checked
                // again.
                if (safe != nullptr && at != nullptr)
                    safe->showEditorMenu(*at);
            });
        });
    menu.addSeparator();

    menu.addSubMenu("Brushes", brushMenu());
    addWavetableMenu(menu, context, juce::String::fromUTF8("Wavetable \xe2\x86\x92 LFO"),
                     [safe](const std::vector<float>& cycle) {
                         if (safe == nullptr)
                             return;
                         const auto traced = mod::lfoPatternFromWave(cycle.data(), int(cycle.size()), 64);
                         safe->setPoints(traced.points, "Wavetable to LFO");
                     });

    // The loopback items appear only when the Mode parameter rounds to 2.
    if (std::lround(paramValue(mod::LfoParamIndex::Mode)) == 2) {
        menu.addSeparator();
        // The position is taken as the menu is built, before the pointer moves to an item. At
        // pixel 100 of a 400 pixel wide editor x is 0.25; left of the editor it is 0. The minimum
        // width of 1 avoids a division by zero.
        const float x =
            std::clamp(float(editor.getMouseXYRelative().x) / float(std::max(1, editor.getWidth())), 0.0f, 1.0f);
        menu.addItem("Set loopback point here", [model, l, x] {
            model->editPatch(
                "Loopback point", [l, x](PatchData& d) { slotIn(d, l).loopback = x; }, true);
        });
        // A negative loopback means there is none, so 0 is a real point that can be removed.
        menu.addItem("Remove loopback point", currentPattern().loopback >= 0.0f, false, [model, l] {
            model->editPatch(
                "Loopback point", [l](PatchData& d) { slotIn(d, l).loopback = -1.0f; }, true);
        });
    }
    return menu;
}

} // namespace vtl::ui::cards
