/*
 * Builds the popup menus through which a parameter is edited outside a drag. The menu is assembled
 * at once, but its actions run later, when a row is picked. Each action here therefore captures
 * its own copy of the context and the parameter index, and checks the pointers it needs again
 * before it writes to the model or the processor.
 */
#include "ui/controls/ParamMenus.h"

#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"
#include "ui/VantileEditor.h"
#include "ui/controls/ModItems.h"
#include "ui/controls/ParamText.h"

#include <cmath>

namespace vtl::ui {
namespace {

constexpr double kLearnNoteSeconds = 5.0;

juce::String nameOf(const ParamSpec& spec)
{
    return juce::CharPointer_UTF8(spec.name.c_str());
}

bool hasMidiLink(const UiContext& context, int param)
{
    const auto& links = context.model->patch()->midiMap;
    return std::any_of(links.begin(), links.end(), [param](const MidiLink& l) { return l.index == param; });
}

} // namespace

void addChoiceRows(UiContext& context, juce::PopupMenu& menu, int param, const juce::String& header,
                   const std::vector<std::string>& choices)
{
    if (param < 0 || context.model == nullptr)
        return;
    const auto* spec = specAt(param);
    // Both branches name an existing vector, so this binds by reference without a copy. The action
    // lambdas capture only the row number, not this reference.
    const auto& names = choices.empty() && spec != nullptr ? spec->choices : choices;
    if (names.empty())
        return;
    if (header.isNotEmpty())
        menu.addSectionHeader(header);
    const float v = context.model->value(param);
    // A non-finite value becomes -1, which matches no row, so nothing is ticked. A value of 1.6
    // rounds to 2 and ticks the third row.
    const double current = std::isfinite(v) ? std::round(double(v)) : -1.0;
    UiContext ctx = context;
    for (size_t i = 0; i < names.size(); ++i)
        menu.addItem(juce::CharPointer_UTF8(names[i].c_str()), true, current == double(i), [ctx, param, i, header] {
            if (ctx.model != nullptr)
                ctx.model->setValue(param, float(i), true, header);
        });
}

juce::PopupMenu buildParamMenu(UiContext& context, int param, const ParamMenuExtras& extras)
{
    juce::PopupMenu menu;
    if (extras.addTop) {
        extras.addTop(menu);
        menu.addSeparator();
    }
    // Without a parameter or a model only the owner's own items are offered.
    if (param < 0 || context.model == nullptr) {
        if (extras.addBottom) {
            menu.addSeparator();
            extras.addBottom(menu);
        }
        return menu;
    }
    if (extras.modulation) {
        addModulationItems(context, menu, param);
        menu.addSeparator();
    }
    UiContext ctx = context;
    if (extras.editValue)
        menu.addItem(juce::String(juce::CharPointer_UTF8("Edit value\xe2\x80\xa6")), extras.editValue);
    menu.addItem("Reset to default", [ctx, param] {
        // The spec is looked up when the item is chosen, so no pointer into the registry is held
        // while the menu is open.
        if (const auto* spec = specAt(param); spec != nullptr && ctx.model != nullptr)
            ctx.model->setValue(param, spec->def, true, "Reset " + nameOf(*spec));
    });
    if (hasMidiLink(context, param))
        menu.addItem("Remove MIDI link", [ctx, param] {
            if (specAt(param) != nullptr && ctx.model != nullptr)
                ctx.model->removeMidiLink(param);
        });
    menu.addItem("MIDI Learn", [ctx, param] {
        const auto* spec = specAt(param);
        if (spec == nullptr || ctx.processor == nullptr)
            return;
        // This only stores which parameter is waiting for a controller; no link is made here. The
        // note is optional feedback and is skipped without an editor.
        ctx.processor->learnParam().store(param);
        if (ctx.editor != nullptr)
            ctx.editor->strip().showNote("MIDI Learn: move a controller to link it to " + nameOf(*spec),
                                         kLearnNoteSeconds);
    });
    if (extras.addBottom) {
        menu.addSeparator();
        extras.addBottom(menu);
    }
    return menu;
}

} // namespace vtl::ui
