/*
 * Rolls new patch content through the model with the shared dice settings and a fresh seed, then
 * shows a note in the editor's strip. The header roll also works without an editor and returns its
 * result, while the menu rolls one part at a time and comes back after each roll.
 */
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/VantileEditor.h"
#include "ui/cards/DiceSheet.h"
#include "ui/cards/LaterInEditor.h"

namespace vtl::ui::cards {

namespace {

// The sum of the 8 and 16 that the two menu entries pass singly.
constexpr uint32_t kEffectsAndLfos = 24;
const juce::String kDot = juce::String(" ") + juce::String::charToString(juce::juce_wchar(0x00B7)) + " ";

flow::DiceResult rollWith(UiContext& context, const flow::DiceSettings& settings)
{
    // The lowest bit is forced on, so the seed is never zero: 6 becomes 7, and an empty source
    // gives 1.
    const uint32_t seed = (diceSeedSource() ? diceSeedSource()() : 0u) | 1u;
    return context.model->rollDice(settings, seed);
}

bool effectBuild(const UiContext& context)
{
    return context.processor != nullptr && context.processor->isEffectBuild();
}

// A menu roll of one part: the note, then the menu again once the roll is in.
void rollPart(UiContext& context, uint32_t only, const juce::String& note)
{
    // A copy, so the restriction to one part applies to this roll and the shared settings keep
    // theirs.
    auto settings = diceSettings();
    settings.only = only;
    rollWith(context, settings);
    context.editor->strip().showNote(note, 2.0);
    laterInEditor(context, [](UiContext& c) { showFxDiceMenu(c); });
}

} // namespace

std::function<uint32_t()>& diceSeedSource()
{
    // Returned by reference, so assigning another function changes the seeds of all later rolls.
    static std::function<uint32_t()> source = [] { return uint32_t(juce::Random::getSystemRandom().nextInt()); };
    return source;
}

flow::DiceResult rollHeaderDice(UiContext& context)
{
    if (context.model == nullptr)
        return {};
    auto settings = diceSettings();
    const bool effect = effectBuild(context);
    // An effect build narrows the roll only when the settings name no part themselves.
    if (effect && settings.only == 0)
        settings.only = kEffectsAndLfos;
    const auto result = rollWith(context, settings);

    juce::String note =
        effect ? juce::String("Rolled a new effect chain") : "Rolled " + juce::String(flow::aimName(result.aim));
    note << kDot << flow::reachName(flow::Reach(settings.reach));
    if (result.capped)
        note << kDot << "toned down for the CPU cap";
    note << kDot << "Undo takes it back";
    if (context.editor != nullptr)
        context.editor->strip().showNote(note, 3.0);
    return result;
}

void showFxDiceMenu(UiContext& context)
{
    auto* editor = context.editor;
    if (editor == nullptr || context.model == nullptr)
        return;
    // The menu's actions run later, when the editor may be gone; the pointer is then null and
    // nothing is rolled.
    const juce::Component::SafePointer<plugin::VantileEditor> safe(editor);
    juce::PopupMenu menu;
    menu.addItem("New effect chain", [safe] {
        if (auto* e = safe.getComponent())
            rollPart(e->context(), 8, "Rolled a new effect chain");
    });
    menu.addItem("New modulation", [safe] {
        if (auto* e = safe.getComponent())
            rollPart(e->context(), 16, "Rolled new modulation");
    });
    menu.addSeparator();
    // Writes the shared settings, so the chosen reach also holds for header rolls.
    for (int i = 0; i < 5; ++i)
        menu.addItem(flow::reachName(flow::Reach(i)), true, diceSettings().reach == i,
                     [i] { diceSettings().reach = i; });

    // The header itself is the fallback when no child is named "Dice".
    juce::Component* anchor = &editor->header();
    for (auto* child : editor->header().getChildren())
        if (child->getName() == "Dice")
            anchor = child;
    showMenu(context, menu, *anchor);
}

} // namespace vtl::ui::cards
