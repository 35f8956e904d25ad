#pragma once

#include "plugin/PatchModel.h"
#include "ui/Tips.h"
#include "ui/UiContext.h"
#include "ui/controls/ParamMenus.h"
#include "ui/controls/ParamText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vtl::ui {

// Binds one parameter: reads, normalises and writes its value through the
// patch model and reports its changes. Owns at most one open change gesture
// and closes it when destroyed.
class ParamAttachment : public plugin::PatchModel::Listener {
public:
    ParamAttachment(UiContext& context, int index);
    ~ParamAttachment() override;

    ParamAttachment(const ParamAttachment&) = delete;
    ParamAttachment& operator=(const ParamAttachment&) = delete;

    std::function<void(float)> onValue; // the new plain value
    std::function<void()> onPatch;      // the patch data or the whole patch changed
    std::optional<float> defaultValue;  // the reset value; empty: the parameter's default

    int index() const { return index_; }
    bool gestureOpen() const { return gestureOpen_; }

    // The plain value; 0 outside the model's values.
    float value() const;
    // The value as a skewed position 0..1; 0 for an empty range.
    float norm() const;
    // Clamps to the range and records an unnamed undoable change unless the
    // value is already there (within 1e-9). Non-finite values are ignored.
    void set(float x);
    void setNorm(float n);

    // Opens and closes the model's change gesture of this parameter.
    void beginGesture();
    void endGesture();

    void paramChanged(int index, float value) override;
    void patchChanged() override;
    void presetChanged() override;

private:
    UiContext* context_;
    int index_;
    bool gestureOpen_ = false;
};

// The base of every control that edits one parameter: drags (vertical,
// horizontal or rotary, shift for fine), wheel steps, double-click reset or
// typed entry, the context menu, a dropped modulation source, the live
// modulation follow and the hover tip. Message thread only.
class ParamControl : public juce::Component, public ModDropTarget, public TipClient, public juce::Timer {
public:
    ParamControl(UiContext& context, int index);
    ~ParamControl() override;

    // Set by whoever builds the control.
    juce::String label;                        // empty: the parameter's display name
    std::function<juce::String(float)> format; // empty: formatParam
    ParamMenuExtras menuExtras;
    bool modulatable = true;
    int dragDirection = 0;                                  // 0 vertical, 1 horizontal
    float dragSpan = 220.0f;                                // pixels for the full range at the default sensitivity
    std::function<void(float)> onChange;                    // plain value, after every value notification
    std::function<void()> onClick;                          // called by clicked()
    std::function<void(float)> onDragStart;                 // normalised value at the press
    int doubleClickMode = 0;                                // 0 the setting, 2 typed entry, else reset
    bool followKnobDrag = false;                            // the drag follows the `knobDrag` setting
    bool momentary = false;                                 // honoured by pills
    std::function<bool(const juce::String&, float&)> parse; // replaces the typed-text parser
    std::function<void(float)> onTyped;                     // an accepted typed value, before it is set
    juce::String tip;                                       // empty: the display name
    std::optional<float> defaultValue;                      // copied into the attachment at bind

    juce::String tipText() const override;
    bool acceptsModSource(ModSrc source) const override;
    void modSourceDropped(ModSrc source) override;
    void modSourceHover(bool hovering) override;

    // Called whenever the bound parameter's value changes; repaints.
    virtual void valueChanged();
    // A release that was not a drag; calls onClick.
    virtual void clicked();
    // Whether a press drags the value and double click and wheel act.
    virtual bool dragsValue() const { return true; }
    // Where the typed-entry field goes.
    virtual juce::Rectangle<int> typingBounds() const;
    // The area whose centre is the pivot of a rotary drag.
    virtual juce::Rectangle<float> highlightBounds() const;
    // The live modulation follow (30 Hz while modulated and showing).
    void timerCallback() override;

    // Replaces the binding (closing an open gesture and ending a drag); a
    // negative index leaves the control unbound.
    void bind(int index);
    bool isBound() const { return attachment_ != nullptr && attachment_->index() >= 0; }
    int paramIndex() const { return attachment_ != nullptr ? attachment_->index() : -1; }
    ParamAttachment* attachment() const { return attachment_.get(); }
    UiContext& context() { return context_; }

    // Typed entry in a small text editor over the control.
    void beginTyping();
    void closeTyper();
    void placeTyper();
    juce::TextEditor* typer() const { return typer_.get(); }
    // Return in the typed-entry field: parses, then sets as one step "Type " + name.
    void commitTyped(const juce::String& text);

    // The context menu, shown through the editor's menu function.
    void showMenu();

    // The value text: `format`, else formatParam's short form; empty unbound.
    juce::String valueText() const;
    bool isModulated() const;
    // The normalised reach of the routes that act on the parameter.
    std::pair<float, float> modulationSpan() const;
    // The normalised value plus the live outputs of its routes.
    float liveModulatedNorm() const;
    void updateTimer();

    // The state paint code reads.
    bool isHovered() const { return hovered_; }
    bool isDropHover() const { return dropHover_; }
    bool isDragging() const { return dragging_; }
    float liveNorm() const { return liveNorm_; }
    // The name shown in texts: `label`, else the display name.
    juce::String displayName() const;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

private:
    void endDrag();

    UiContext context_;
    std::unique_ptr<ParamAttachment> attachment_;
    bool hovered_ = false;
    bool dropHover_ = false;
    bool dragging_ = false;
    bool moved_ = false;
    float dragNorm_ = 0.0f;
    juce::Point<float> lastMouse_;
    float liveNorm_ = -1.0f;
    std::unique_ptr<juce::TextEditor> typer_;
    float dragScale_ = 1.0f;
};

} // namespace vtl::ui
