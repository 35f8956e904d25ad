#pragma once

#include "core/ModSrc.h"
#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::ui {

// A component that computes its hover tip when asked; an empty text means no
// tip of its own.
class TipClient {
public:
    virtual ~TipClient() = default;
    virtual juce::String tipText() const = 0;
};

// A component that accepts a modulation source dropped on it. A drag source
// asks acceptsModSource first, reports hovering, then delivers the drop.
class ModDropTarget {
public:
    virtual ~ModDropTarget() = default;
    virtual bool acceptsModSource(ModSrc) const { return true; }
    virtual void modSourceDropped(ModSrc) = 0;
    virtual void modSourceHover(bool) {}
};

// The component property holding a fixed tip.
extern const juce::Identifier kTipId;

// The tip of a component: its TipClient text, else its tip property (even an
// empty one), else its parent's tip.
juce::String tipOf(const juce::Component& c);

// Shows a text in the editor's status strip, or clears it while the
// `tooltips` setting is off.
void showTip(plugin::VantileEditor& editor, const juce::String& text);
void showTip(UiContext& context, const juce::String& text);

// Routes hovering inside the context's editor to its status strip; one router
// per editor, removed with the editor.
void installTipRouter(UiContext& context);

} // namespace vtl::ui
