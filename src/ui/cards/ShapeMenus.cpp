/*
 * Gives shape menus their shared actions: fresh seeds, copying with a status note, the paste check
 * and a submenu that hands over an oscillator's cycle.
 */
#include "ui/cards/ShapeMenus.h"

#include "ui/VantileEditor.h"
#include "ui/cards/OscCycle.h"
#include "ui/cards/ShapeClipboard.h"

namespace vtl::ui::cards {

uint32_t oddSeed()
{
    thread_local juce::Random random;
    // Setting the low bit turns 6 into 7 and 0 into 1.
    return uint32_t(random.nextInt()) | 1u;
}

void stripNote(UiContext& context, const juce::String& text, double seconds)
{
    if (context.editor != nullptr)
        context.editor->strip().showNote(text, seconds);
}

void copyShape(UiContext& context, const std::vector<mod::LfoPoint>& points)
{
    ShapeClipboard::set(points);
    stripNote(context, "Shape copied", 1.5);
}

bool canPasteShape()
{
    // Two points of three numbers each.
    return clipTriples().size() >= 6;
}

void addWavetableMenu(juce::PopupMenu& menu, UiContext& context, const juce::String& title,
                      std::function<void(const std::vector<float>&)> traced)
{
    juce::PopupMenu sub;
    for (int i = 0; i < 4; ++i) {
        const juce::String letter = juce::String::charToString(juce::juce_wchar('A' + i));
        // The cycle is fetched on the click, not when the menu is built. The context is held by
        // reference and must outlive the menu.
        sub.addItem("Oscillator " + letter, [&context, i, letter, traced] {
            std::vector<float> cycle;
            if (!oscCurrentCycle(context, i, cycle)) {
                stripNote(context, "Oscillator " + letter + " must be on a wavetable", 2.5);
                return;
            }
            traced(cycle);
        });
    }
    menu.addSubMenu(title, sub);
}

} // namespace vtl::ui::cards
