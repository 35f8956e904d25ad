/*
 * Sends hover tips to the editor's status strip. One listener, attached to an editor and
 * everything nested in it, finds the tip by walking up from the component under the mouse, and the
 * `tooltips` setting decides whether that text or an empty message reaches the strip. A property
 * on the editor records that its listener is installed.
 */
#include "ui/Tips.h"

#include "plugin/AppSettings.h"
#include "ui/Strip.h"
#include "ui/VantileEditor.h"

namespace vtl::ui {
namespace {

const juce::Identifier kRouterId("vtlTipRouter");

// Shows the tip of whatever the mouse enters inside one editor; deletes
// itself with the editor.
class TipRouter : public juce::MouseListener, public juce::ComponentListener {
public:
    explicit TipRouter(plugin::VantileEditor& editor) : editor_(&editor) {}

    void mouseEnter(const juce::MouseEvent& e) override
    {
        if (e.eventComponent != nullptr)
            showTip(*editor_, tipOf(*e.eventComponent));
    }
    void mouseExit(const juce::MouseEvent&) override { editor_->strip().setMessage({}); }

    // Runs from the Component destructor, when the VantileEditor part is already gone, so the
    // cleanup works on `c` and leaves editor_ alone. The delete stays last because no member may
    // be used after it.
    void componentBeingDeleted(juce::Component& c) override
    {
        c.removeMouseListener(this);
        c.removeComponentListener(this);
        c.getProperties().remove(kRouterId);
        delete this;
    }

private:
    plugin::VantileEditor* editor_;
};

} // namespace

const juce::Identifier kTipId("vtlTip");

juce::String tipOf(const juce::Component& c)
{
    for (const juce::Component* at = &c; at != nullptr; at = at->getParentComponent()) {
        if (const auto* client = dynamic_cast<const TipClient*>(at)) {
            auto text = client->tipText();
            if (text.isNotEmpty())
                return text;
        }
        // A property that is present ends the walk even when empty, while an empty TipClient text
        // falls through to here.
        if (const auto* tip = at->getProperties().getVarPointer(kTipId))
            return tip->toString();
    }
    return {};
}

void showTip(plugin::VantileEditor& editor, const juce::String& text)
{
    editor.strip().setMessage(plugin::AppSettings::get().tooltips ? text : juce::String());
}

void showTip(UiContext& context, const juce::String& text)
{
    if (context.editor != nullptr)
        showTip(*context.editor, text);
}

void installTipRouter(UiContext& context)
{
    auto* editor = context.editor;
    if (editor == nullptr || editor->getProperties().contains(kRouterId))
        return;
    editor->getProperties().set(kRouterId, true);
    auto* router = new TipRouter(*editor);
    editor->addMouseListener(router, true);
    editor->addComponentListener(router);
}

} // namespace vtl::ui
