/*
 * Posts a callback to the JUCE message queue, holding the editor only through a SafePointer that
 * is checked again when the message runs.
 */
#include "ui/cards/LaterInEditor.h"

#include "ui/VantileEditor.h"

namespace vtl::ui::cards {

void laterInEditor(UiContext& context, std::function<void(UiContext&)> fn)
{
    if (context.editor == nullptr || fn == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::Component::SafePointer<plugin::VantileEditor> editor(context.editor);
    juce::MessageManager::callAsync([editor, fn = std::move(fn)] {
        if (auto* e = editor.getComponent())
            fn(e->context());
    });
}

} // namespace vtl::ui::cards
