/*
 * Connects a parameter of the patch model to an on-screen control, covering drags, wheel,
 * double-click, typed entry, menu, tips and modulation display. Input is turned into a normalised
 * or plain value and passed through ParamAttachment to the model; model notifications come back
 * through the attachment's callbacks and cause a repaint. A drag keeps one gesture open from press
 * to release, and endDrag closes it when the control is rebound, starts typing or is destroyed.
 * While the parameter has routes and the control is showing, a timer polls the engine for the live
 * modulated value.
 */
#include "ui/controls/ParamControl.h"

#include "engine/SynthEngine.h"
#include "plugin/AppSettings.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/controls/ModItems.h"

#include <cmath>

namespace vtl::ui {
namespace {

constexpr float kRotarySweep = 5.0265484f; // 1.6 pi: the knob's 288 degrees
constexpr float kFine = 0.2f;

enum class DragMode { vertical, horizontal, rotary };

} // namespace

// ParamAttachment ----------------------------------------------------------------

ParamAttachment::ParamAttachment(UiContext& context, int index) : context_(&context), index_(index)
{
    // The model now holds a pointer to this object, so the model has to outlive it or the
    // destructor would call into a dead one.
    if (context_->model != nullptr)
        context_->model->addListener(this);
}

// The gesture is closed first, while the model is still reachable, so no begin is left without its
// end.
ParamAttachment::~ParamAttachment()
{
    endGesture();
    if (context_->model != nullptr)
        context_->model->removeListener(this);
}

float ParamAttachment::value() const
{
    return index_ >= 0 && context_->model != nullptr ? context_->model->value(index_) : 0.0f;
}

float ParamAttachment::norm() const
{
    const auto* spec = specAt(index_);
    return spec != nullptr ? spec->toNorm(value()) : 0.0f;
}

void ParamAttachment::set(float x)
{
    const auto* spec = specAt(index_);
    // Non-finite input must stop here, because std::clamp would let NaN through to the model.
    if (spec == nullptr || context_->model == nullptr || !std::isfinite(x))
        return;
    // The bounds are sorted first, as std::clamp needs low before high and a spec may run
    // downwards.
    x = std::clamp(x, std::min(spec->min, spec->max), std::max(spec->min, spec->max));
    // An unchanged value never reaches the model: on a 0 to 10 range set(12) stores 10, and a
    // second set(12) does nothing.
    if (std::abs(double(x) - double(value())) < 1.0e-9)
        return;
    context_->model->setValue(index_, x, true, {});
}

void ParamAttachment::setNorm(float n)
{
    if (const auto* spec = specAt(index_))
        set(normToPlain(*spec, std::clamp(n, 0.0f, 1.0f)));
}

void ParamAttachment::beginGesture()
{
    // The flag makes repeated calls harmless and pairs each begin sent to the model with one end.
    if (gestureOpen_ || index_ < 0 || context_->model == nullptr)
        return;
    gestureOpen_ = true;
    context_->model->beginGesture(index_);
}

void ParamAttachment::endGesture()
{
    if (!gestureOpen_)
        return;
    // Cleared before the call, so a nested endGesture from a listener returns at once.
    gestureOpen_ = false;
    if (context_->model != nullptr)
        context_->model->endGesture(index_);
}

void ParamAttachment::paramChanged(int index, float value)
{
    // The model reports changes of other parameters here as well, hence the index test.
    if (index == index_ && onValue)
        onValue(value);
}

void ParamAttachment::patchChanged()
{
    if (onPatch)
        onPatch();
}

// A preset can change both the value and the routes, so both callbacks run, the value first.
void ParamAttachment::presetChanged()
{
    if (onValue)
        onValue(value());
    if (onPatch)
        onPatch();
}

// ParamControl -------------------------------------------------------------------

ParamControl::ParamControl(UiContext& context, int index) : context_(context)
{
    installTipRouter(context_);
    bind(index);
}

// Order matters: the drag ends while the attachment still exists to close its gesture. The field
// loses its callbacks before it is destroyed, so a focus loss during teardown cannot call back
// into this half-destroyed control.
ParamControl::~ParamControl()
{
    stopTimer();
    endDrag();
    if (typer_ != nullptr) {
        typer_->onReturnKey = nullptr;
        typer_->onEscapeKey = nullptr;
        typer_->onFocusLost = nullptr;
        typer_.reset();
    }
    attachment_.reset();
}

void ParamControl::bind(int index)
{
    // A drag of the old parameter ends here; it must not carry on as edits of the new one.
    endDrag();
    attachment_.reset();
    // A negative index leaves the control unbound, with no attachment; other methods test for that
    // before using it.
    if (index >= 0) {
        attachment_ = std::make_unique<ParamAttachment>(context_, index);
        attachment_->onValue = [this](float v) {
            valueChanged();
            if (onChange)
                onChange(v);
        };
        attachment_->onPatch = [this] {
            updateTimer();
            repaint();
        };
        // The default is copied at bind time, so resets use the value held at that moment.
        if (defaultValue.has_value())
            attachment_->defaultValue = defaultValue;
    }
    updateTimer();
    repaint();
}

// The control's own label wins, then the name in the spec; an unbound control without a label
// gives an empty string.
juce::String ParamControl::displayName() const
{
    if (label.isNotEmpty())
        return label;
    const auto* spec = specAt(paramIndex());
    return spec != nullptr ? juce::String(juce::CharPointer_UTF8(spec->name.c_str())) : juce::String();
}

void ParamControl::valueChanged()
{
    repaint();
}

void ParamControl::clicked()
{
    if (onClick)
        onClick();
}

juce::Rectangle<int> ParamControl::typingBounds() const
{
    return {2, 2, std::max(getWidth() - 4, 0), std::max(getHeight() - 4, 0)};
}

juce::Rectangle<float> ParamControl::highlightBounds() const
{
    return {1.0f, 1.0f, std::max(getWidth() - 2.0f, 0.0f), std::max(getHeight() - 2.0f, 0.0f)};
}

// Mouse ------------------------------------------------------------------------------

void ParamControl::mouseEnter(const juce::MouseEvent&)
{
    hovered_ = true;
    repaint();
}

void ParamControl::mouseExit(const juce::MouseEvent&)
{
    hovered_ = false;
    repaint();
}

void ParamControl::mouseDown(const juce::MouseEvent& e)
{
    moved_ = false;
    lastMouse_ = e.position;
    // Popup clicks leave before the drag is set up, so opening the menu never starts a gesture.
    if (isPopupClick(e.mods)) {
        showMenu();
        return;
    }
    // Read once per press, so a changed setting applies from the next drag. A sensitivity of 1.45
    // gives a scale of 1; a larger one lengthens the span and so slows the drag.
    dragScale_ = std::clamp(plugin::AppSettings::get().dragSensitivity, 0.4f, 2.5f) / 1.45f;
    if (!isBound() || !dragsValue())
        return;
    dragging_ = true;
    // The drag adds up in dragNorm_ and does not read the parameter back, so moves too small to
    // change a stepped value are still collected.
    dragNorm_ = attachment_->norm();
    if (onDragStart)
        onDragStart(dragNorm_);
    attachment_->beginGesture();
}

void ParamControl::mouseDrag(const juce::MouseEvent& e)
{
    if (isPopupClick(e.mods) || !dragging_)
        return;
    const auto prev = lastMouse_;
    const auto cur = e.position;
    lastMouse_ = cur;
    // From 3 pixels on, the press no longer counts as a click on release.
    if (e.getDistanceFromDragStart() >= 3)
        moved_ = true;
    const float fine = e.mods.isShiftDown() ? kFine : 1.0f;

    auto mode = dragDirection == 1 ? DragMode::horizontal : DragMode::vertical;
    // The user's knob setting replaces dragDirection here: 1 is rotary, 2 horizontal, anything
    // else vertical.
    if (followKnobDrag) {
        const int knobDrag = plugin::AppSettings::get().knobDrag;
        mode = knobDrag == 1 ? DragMode::rotary : knobDrag == 2 ? DragMode::horizontal : DragMode::vertical;
    }
    float d = 0.0f;
    if (mode == DragMode::rotary) {
        const auto c = highlightBounds().getCentre();
        // Close to the centre a tiny move swings the angle widely, so it is ignored. lastMouse_
        // has already advanced, so the skipped part is not made up in one jump later.
        if (prev.getDistanceFrom(c) < 4.0f || cur.getDistanceFrom(c) < 4.0f)
            return;
        float a = std::atan2(cur.y - c.y, cur.x - c.x) - std::atan2(prev.y - c.y, prev.x - c.x);
        // Takes the short way round where atan2 wraps: going from 170° to -170° gives -340°, which
        // becomes 20°.
        while (a > juce::MathConstants<float>::pi)
            a -= juce::MathConstants<float>::twoPi;
        while (a < -juce::MathConstants<float>::pi)
            a += juce::MathConstants<float>::twoPi;
        // Dividing by the sweep makes the dial follow the pointer: turning 28.8° adds 0.1.
        d = a / kRotarySweep;
    } else {
        const float span = dragSpan * dragScale_;
        // Written as a negation so that NaN is refused along with zero and negative spans.
        if (!(span > 0.0f))
            return;
        // Screen y grows downwards, so the sign is flipped to make upward moves raise the value.
        // With a span of 200, 20 pixels up add 0.1, or 0.02 with shift held.
        d = mode == DragMode::horizontal ? (cur.x - prev.x) / span : -(cur.y - prev.y) / span;
    }
    if (attachment_ == nullptr)
        return;
    // Overshoot past an end is not stored, so turning back moves the value at once.
    dragNorm_ = std::clamp(dragNorm_ + fine * d, 0.0f, 1.0f);
    if (const auto* spec = specAt(attachment_->index()))
        attachment_->set(normToPlain(*spec, dragNorm_));
    showTip(context_, tipText());
}

void ParamControl::mouseUp(const juce::MouseEvent& e)
{
    if (isPopupClick(e.mods))
        return;
    // The gesture closes before clicked() runs, so changes made by onClick fall outside it.
    if (dragging_)
        endDrag();
    if (!moved_ && !e.mouseWasDraggedSinceMouseDown())
        clicked();
}

void ParamControl::endDrag()
{
    if (!dragging_)
        return;
    // Several paths call this, so the flag both guards against a second run and is cleared before
    // the model is told.
    dragging_ = false;
    if (attachment_ != nullptr)
        attachment_->endGesture();
    repaint();
}

void ParamControl::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (isPopupClick(e.mods) || !dragsValue() || !isBound())
        return;
    // Mode 0 follows the user setting, 2 always types, and other modes always reset.
    const bool typed = doubleClickMode == 0 ? plugin::AppSettings::get().doubleClick == 1 : doubleClickMode == 2;
    if (typed) {
        beginTyping();
        return;
    }
    const auto* spec = specAt(attachment_->index());
    if (spec == nullptr || context_.model == nullptr)
        return;
    // A default given to the attachment takes precedence over the one in the spec. The write goes
    // straight to the model because set() has no way to pass the "Reset" name.
    const float v = attachment_->defaultValue.value_or(spec->def);
    context_.model->setValue(attachment_->index(), v, true,
                             "Reset " + juce::String(juce::CharPointer_UTF8(spec->name.c_str())));
}

void ParamControl::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!isBound() || !plugin::AppSettings::get().mouseWheel || !dragsValue()) {
        // The base class hands the event to the parent, so a scrolling container still moves when
        // the control does not use the wheel.
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    const auto* spec = specAt(attachment_->index());
    if (spec == nullptr)
        return;
    // Stepped and choice parameters move by one plain unit, where the range is linear: a 0 to 4
    // list gives 0.25. Others move by 0.01, and the lower limit of 1 keeps q from exceeding the
    // full range.
    const float q = spec->step > 0.0f || !spec->choices.empty() ? 1.0f / std::max(spec->max - spec->min, 1.0f) : 0.01f;
    const float delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    if (delta == 0.0f)
        return;
    // Only the direction counts, not the distance, so each wheel event is one step; reversed
    // scrolling is turned back first.
    const bool up = (wheel.isReversed ? -delta : delta) > 0.0f;
    const float n = std::clamp(attachment_->norm() + (up ? q : -q), 0.0f, 1.0f);
    attachment_->set(normToPlain(*spec, n));
    showTip(context_, tipText());
}

void ParamControl::visibilityChanged()
{
    updateTimer();
}

// isShowing() depends on the parents too, so joining or leaving a window has to start or stop
// polling.
void ParamControl::parentHierarchyChanged()
{
    updateTimer();
}

void ParamControl::resized()
{
    placeTyper();
}

// Typed entry -----------------------------------------------------------------------

void ParamControl::beginTyping()
{
    if (!isBound())
        return;
    // An open drag is closed and an earlier field removed first, so there is at most one field and
    // no gesture stays open while typing.
    endDrag();
    closeTyper();
    const auto& t = theme();
    typer_ = std::make_unique<juce::TextEditor>();
    typer_->setFont(uiFont(15.0f, false));
    typer_->setJustification(juce::Justification::centred);
    typer_->setIndents(2, 1);
    typer_->setColour(juce::TextEditor::backgroundColourId, t.shade);
    typer_->setColour(juce::TextEditor::textColourId, t.ink);
    typer_->setColour(juce::TextEditor::outlineColourId, t.accent);
    typer_->setColour(juce::TextEditor::focusedOutlineColourId, t.accent);
    typer_->setColour(juce::TextEditor::highlightColourId, t.accentWash);
    typer_->setColour(juce::TextEditor::highlightedTextColourId, t.ink);
    const float v = attachment_->value();
    typer_->setText((format ? format(v) : formatParam(attachment_->index(), v, true)).trim(), false);
    typer_->selectAll();
    // The text is fetched into its own string before the call, because commitTyped begins by
    // closing the field it came from.
    typer_->onReturnKey = [this] { commitTyped(typer_ != nullptr ? typer_->getText() : juce::String()); };
    typer_->onEscapeKey = [this] { closeTyper(); };
    typer_->onFocusLost = [this] { closeTyper(); };
    addAndMakeVisible(*typer_);
    placeTyper();
    // A component that is not on screen cannot take keyboard focus.
    if (isShowing())
        typer_->grabKeyboardFocus();
    repaint();
}

void ParamControl::placeTyper()
{
    if (typer_ == nullptr)
        return;
    const auto area = typingBounds();
    typer_->setBounds(area);
    // A field 24 high gets a 14.88 font; the limits hold for very flat or tall ones.
    typer_->applyFontToAllText(uiFont(std::clamp(area.getHeight() * 0.62f, 11.0f, 16.0f), false));
}

void ParamControl::closeTyper()
{
    if (typer_ == nullptr)
        return;
    // typer_ is emptied before the field is hidden and removed, so a focus loss caused by that
    // finds nothing to close and returns.
    auto* t = typer_.release();
    t->onReturnKey = nullptr;
    t->onEscapeKey = nullptr;
    t->onFocusLost = nullptr;
    t->setVisible(false);
    removeChildComponent(t);
    // The close may run inside one of the field's own callbacks.
    if (!juce::MessageManager::callAsync([t] { delete t; }))
        delete t;
    repaint();
}

void ParamControl::commitTyped(const juce::String& text)
{
    // The field closes whether or not the text can be read; refused text leaves the value as it
    // was.
    closeTyper();
    if (attachment_ == nullptr || context_.model == nullptr)
        return;
    float v = 0.0f;
    if (parse) {
        if (!parse(text, v))
            return;
    } else {
        const auto* spec = specAt(attachment_->index());
        if (spec == nullptr || !parseParam(*spec, text, v))
            return;
    }
    auto& model = *context_.model;
    // Whatever onTyped changes lands in the same named group as the value itself.
    model.beginGroup("Type " + displayName());
    if (onTyped)
        onTyped(v);
    // Tested again because onTyped may have rebound or unbound the control.
    if (attachment_ != nullptr)
        attachment_->set(v);
    model.endGroup();
    repaint();
}

// Menu, modulation, tip ---------------------------------------------------------------

void ParamControl::showMenu()
{
    if (!isBound())
        return;
    // A copy is filled in, so the callback and the modulation flag of this one opening do not stay
    // in menuExtras.
    auto extras = menuExtras;
    extras.modulation = menuExtras.modulation && modulatable;
    if (dragsValue()) {
        // The menu can outlive the control; the safe pointer then turns null and the item does
        // nothing.
        juce::Component::SafePointer<ParamControl> safe(this);
        extras.editValue = [safe] {
            if (safe != nullptr)
                safe->beginTyping();
        };
    }
    ui::showMenu(context_, buildParamMenu(context_, attachment_->index(), extras), *this);
}

juce::String ParamControl::valueText() const
{
    if (!isBound())
        return {};
    const float v = attachment_->value();
    return format ? format(v) : formatParam(attachment_->index(), v, false);
}

// Bypassed routes count here but not in modulationSpan, so a control with only such routes is
// modulated with a span of zero width.
bool ParamControl::isModulated() const
{
    if (!isBound() || context_.model == nullptr)
        return false;
    const int index = attachment_->index();
    const auto& routes = context_.model->patch()->routes;
    return std::any_of(routes.begin(), routes.end(), [index](const ModRoute& r) { return r.dstIndex == index; });
}

std::pair<float, float> ParamControl::modulationSpan() const
{
    if (attachment_ == nullptr)
        return {0.0f, 0.0f};
    float lo = attachment_->norm(), hi = lo;
    const int index = attachment_->index();
    if (index < 0 || context_.model == nullptr)
        return {lo, hi};
    for (const auto& r : context_.model->patch()->routes) {
        if (r.dstIndex != index || r.bypass)
            continue;
        const float u = r.amount * r.output;
        // Bipolar routes widen both sides, others only the side of their sign. From 0.5, a bipolar
        // 0.2 and a plain 0.4 give 0.3 to 1.1, cut to 0.3 to 1 below.
        if (r.bipolar) {
            lo -= std::abs(u);
            hi += std::abs(u);
        } else if (u >= 0.0f) {
            hi += u;
        } else {
            lo += u;
        }
    }
    // Clamping comes after the sum, so the order of the routes does not matter; hi is then kept
    // from falling below lo.
    lo = std::clamp(lo, 0.0f, 1.0f);
    hi = std::max(lo, std::clamp(hi, 0.0f, 1.0f));
    return {lo, hi};
}

float ParamControl::liveModulatedNorm() const
{
    float x = attachment_ != nullptr ? attachment_->norm() : 0.0f;
    if (isBound() && context_.model != nullptr && context_.processor != nullptr) {
        const auto& live = context_.processor->engine().live();
        const auto& routes = context_.model->patch()->routes;
        // Slot i of the live values belongs to route i of the patch; routes beyond kRoutes have no
        // slot and are left out.
        const size_t n = std::min(routes.size(), size_t(LiveState::kRoutes));
        for (size_t i = 0; i < n; ++i)
            if (routes[i].dstIndex == attachment_->index())
                x += live.routeValue[i].load(std::memory_order_relaxed);
    }
    return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
}

void ParamControl::updateTimer()
{
    if (isModulated() && isShowing()) {
        if (!isTimerRunning())
            startTimerHz(30);
    } else if (isTimerRunning()) {
        stopTimer();
        // -1 marks that there is no live value, so the knob stops drawing its dot.
        liveNorm_ = -1.0f;
    }
}

void ParamControl::timerCallback()
{
    if (!isShowing()) {
        updateTimer();
        return;
    }
    const float n = liveModulatedNorm();
    // liveNorm_ moves only when a repaint is due, so slow drift adds up until it passes the
    // threshold and is drawn.
    if (std::abs(n - liveNorm_) > 0.001f) {
        liveNorm_ = n;
        repaint();
    }
}

bool ParamControl::acceptsModSource(ModSrc) const
{
    return modulatable && isBound();
}

void ParamControl::modSourceDropped(ModSrc source)
{
    if (!isBound() || context_.model == nullptr)
        return;
    dropModSource(context_, source, attachment_->index(), 0.25f);
    if (context_.editor != nullptr)
        context_.editor->strip().showNote(modSourceLabel(*context_.model, source) + " modulates " + displayName()
                                              + ". Right-click the knob to set the amount.",
                                          3.0);
    dropHover_ = false;
    // This may be the parameter's first route, in which case polling has to start now.
    updateTimer();
    repaint();
}

void ParamControl::modSourceHover(bool hovering)
{
    dropHover_ = hovering;
    repaint();
}

juce::String ParamControl::tipText() const
{
    auto t = tip;
    if (!isBound())
        return t;
    if (t.isEmpty())
        if (const auto* spec = specAt(attachment_->index()))
            t = juce::CharPointer_UTF8(spec->name.c_str());
    // During a drag the user setting decides whether the value is shown; otherwise hovering does.
    const bool showValue = dragging_ ? plugin::AppSettings::get().valuesWhileTurning : hovered_;
    if (!showValue)
        return t;
    const float v = attachment_->value();
    const auto line = displayName() + " " + (format ? format(v) : formatParam(attachment_->index(), v, true));
    return t.isEmpty() ? line : line + juce::String(juce::CharPointer_UTF8("  \xc2\xb7  ")) + t;
}

} // namespace vtl::ui
