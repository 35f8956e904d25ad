/*
 * Shows pop-up menus without blocking, or hands them to the hook. One function-local static holds
 * the hook, so setMenuHook() affects later showMenu() calls for every editor.
 */
#include "ui/Menus.h"

#include "ui/VantileEditor.h"

namespace vtl::ui {
namespace {

MenuHook& hook()
{
    static MenuHook h;
    return h;
}

} // namespace

void showMenu(UiContext& context, const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> done)
{
    // The copy keeps the callable alive even if it replaces the hook while running. On this path
    // `done` is dropped.
    if (auto h = hook()) {
        h(menu, target);
        return;
    }
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent(&target)
                       .withParentComponent(menuParent(context, target))
                       .withMinimumWidth(180)
                       .withStandardItemHeight(26);
    juce::PopupMenu shown(menu);
    if (context.editor != nullptr)
        shown.setLookAndFeel(&context.editor->getLookAndFeel());
    // The menu closes after this function has returned, so the editor may be gone by then. With a
    // null editor `done` does not run.
    juce::Component::SafePointer<juce::Component> editor(context.editor);
    shown.showMenuAsync(options, [editor, done = std::move(done)](int result) {
        if (editor != nullptr && done)
            done(result);
    });
}

juce::Component* menuParent(const UiContext& context, juce::Component& target)
{
    auto* editor = context.editor;
    if (editor != nullptr && target.getTopLevelComponent() == editor->getTopLevelComponent())
        return editor;
    return nullptr;
}

MenuHook setMenuHook(MenuHook h)
{
    return std::exchange(hook(), std::move(h));
}

bool isPopupClick(const juce::ModifierKeys& mods)
{
    return mods.isPopupMenu() || mods.isCtrlDown();
}

} // namespace vtl::ui
