/*
 * Draws twelve slots above a chain of boxes and turns clicks, drags and typed numbers into edit
 * requests. The chain is read anew from the callbacks for each paint and gesture, and edits only
 * go out through callbacks, so the owner has to apply them before they show. A press records the
 * box under it, a drag sends new slots for that box, and a release picks, appends or starts a
 * delayed opening of the text editor. Slots are 0-based here, but onSetStep takes them 1-based,
 * with 0 meaning removal.
 */
#include "ui/cards/widgets/SlotChainRow.h"

#include "ui/Menus.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {

SlotChainRow::SlotChainRow(bool arrows) : arrows_(arrows)
{
    setComponentID("slots");
}

SlotChainRow::~SlotChainRow() = default;

int SlotChainRow::current() const
{
    return currentSlot ? currentSlot() : 0;
}

std::vector<int> SlotChainRow::chainNow() const
{
    // Without a chain callback the current slot stands in as a single step. It is painted, but
    // boxAt() finds no box then, so the pointer can't edit it.
    return chain ? chain() : std::vector<int>{current()};
}

int SlotChainRow::slotAt(juce::Point<float> p) const
{
    const float cell = (float(getWidth()) - 36.0f) / 12.0f;
    // The cell test also guards the division below when the row is 36 px wide or less. At width
    // 516 a cell is 40 px, so x = 100 gives floor(82 / 40) = slot 2.
    if (!(p.y >= 0.0f && p.y < 46.0f) || !(cell > 0.0f))
        return -1;
    const float i = std::floor((p.x - 18.0f) / cell);
    return i >= 0.0f && i < 12.0f ? int(i) : -1;
}

int SlotChainRow::boxAt(juce::Point<float> p) const
{
    if (!chain || !(p.y >= 57.0f && p.y < 95.0f))
        return -1;
    const int n = int(chain().size());
    for (int j = 0; j < n; ++j) {
        const float x = 82.0f + pitch() * float(j);
        // The hit area reaches 3 px beyond the 32 px box on each side. At the 42 px pitch this
        // leaves 4 px between neighbours that hit nothing.
        if (p.x >= x - 3.0f && p.x < x + 35.0f)
            return j;
    }
    return -1;
}

bool SlotChainRow::onAppendZone(juce::Point<float> p) const
{
    const float w = float(getWidth());
    return p.x >= w - 40.0f && p.x < w - 8.0f && p.y >= 60.0f && p.y < 92.0f;
}

juce::String SlotChainRow::tipText() const
{
    const auto p = mouse_;
    if (slotAt(p) >= 0)
        return "Pattern slot: click to store the card here and switch to it";
    if (boxAt(p) >= 0)
        return "Chain step: click to type a slot (0 removes), drag up/down, double-click removes";
    if (onAppendZone(p))
        return "Adds the current slot to the end of the chain (eight steps at most)";
    return "Pattern slots and the chain: the card plays the chain's slots in turn";
}

void SlotChainRow::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth());
    const float cell = (w - 36.0f) / 12.0f;
    const int cur = current();
    const auto filled = t.dark ? t.inkAlt.interpolatedWith(t.ink, 0.25f) : t.inkAlt;

    g.setFont(uiFont(14.0f, false));
    for (int i = 0; i < 12; ++i) {
        const float x0 = 18.0f + cell * float(i);
        const float cx = x0 + cell / 2.0f;
        const juce::Rectangle<float> dot(cx - 7.5f, 4.5f, 15.0f, 15.0f);
        if (i == cur) {
            g.setColour(filled);
            g.fillEllipse(dot);
        } else {
            g.setColour(t.ink.withAlpha(juce::uint8(i == hover ? 0xbf : 0x6b)));
            g.drawEllipse(dot, 1.4f);
        }
        g.setColour(t.ink.withAlpha(juce::uint8(i == cur ? 0xf2 : 0xbf)));
        g.drawText(juce::String(i + 1), juce::Rectangle<float>(x0, 24.0f, cell, 20.0f), juce::Justification::centred,
                   true);
    }

    g.setFont(uiFont(16.0f, false).withExtraKerningFactor(0.04f));
    g.setColour(t.ink.withAlpha(juce::uint8(0xd9)));
    g.drawText("Chain", juce::Rectangle<float>(16.0f, 60.0f, 64.0f, 32.0f), juce::Justification::centredLeft, true);

    const auto steps = chainNow();
    const int playing = playingStep ? playingStep() : -1;
    const int n = int(steps.size());
    for (int j = 0; j < n; ++j) {
        const float x = 82.0f + pitch() * float(j);
        // The first box is lit when nothing plays as well as when step 0 plays.
        const bool lit = j == playing || (j == 0 && playing < 1);
        g.setColour(lit ? t.accent : t.ink.withAlpha(juce::uint8(0x73)));
        g.drawRoundedRectangle({x + 0.7f, 60.7f, 30.6f, 30.6f}, 6.0f, lit ? 1.6f : 1.2f);
        // The open editor lies over this box and shows the number itself.
        if (j != typingStep) {
            g.setFont(uiFont(16.0f, false));
            g.setColour(t.ink);
            g.drawText(juce::String(steps[size_t(j)] + 1), juce::Rectangle<float>(x, 60.0f, 32.0f, 32.0f),
                       juce::Justification::centred, true);
        }
        if (arrows_ && j + 1 < n) {
            g.setFont(uiFont(14.0f, false));
            g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
            g.drawText(juce::String(juce::CharPointer_UTF8("\xe2\x80\xba")),
                       juce::Rectangle<float>(x + 32.0f, 60.0f, 18.0f, 32.0f), juce::Justification::centred, true);
        }
    }

    // The plus disappears once the chain has eight steps. Its centre, 24 px from the right edge,
    // is also the centre of onAppendZone().
    if (n < 8) {
        g.setColour(t.ink.withAlpha(juce::uint8(0xe6)));
        g.drawLine(w - 30.0f, 76.0f, w - 18.0f, 76.0f, 1.6f);
        g.drawLine(w - 24.0f, 70.0f, w - 24.0f, 82.0f, 1.6f);
    }
}

void SlotChainRow::resized()
{
    placeTyper();
}

void SlotChainRow::mouseMove(const juce::MouseEvent& e)
{
    mouse_ = e.position;
    const int h = slotAt(e.position);
    if (h != hover) {
        hover = h;
        repaint();
    }
}

void SlotChainRow::mouseExit(const juce::MouseEvent&)
{
    if (hover != -1) {
        hover = -1;
        repaint();
    }
}

void SlotChainRow::mouseDown(const juce::MouseEvent& e)
{
    mouse_ = e.position;
    dragMoved = false;
    // Set on every press, to -1 off the boxes. It stays set after a plain click, because the
    // delayed opening in mouseUp() compares against it.
    dragStep = boxAt(e.position);
    if (dragStep >= 0) {
        dragStartY = e.position.y;
        const auto steps = chainNow();
        dragStartValue = steps[size_t(dragStep)];
    }
}

void SlotChainRow::mouseDrag(const juce::MouseEvent& e)
{
    if (dragStep < 0)
        return;
    // One slot per 14 px, upwards raising it: a box at slot 3 dragged up 30 px gets round(2.14) =
    // 2 more, slot 5, sent as 6.
    const int delta = juce::roundToInt((dragStartY - e.position.y) / 14.0f);
    // Small movements count as a click until the first whole step. After that a delta of 0 must
    // pass, so that dragging back restores the starting slot.
    if (delta == 0 && !dragMoved)
        return;
    if (delta != 0)
        dragMoved = true;
    const int slot = std::clamp(dragStartValue + delta, 0, 11);
    const auto steps = chainNow();
    // The chain is read again because it may have shrunk during the drag, and a slot is sent only
    // when it differs from the present one.
    if (dragStep < int(steps.size()) && steps[size_t(dragStep)] != slot && onSetStep)
        onSetStep(dragStep, slot + 1);
    repaint();
}

void SlotChainRow::mouseUp(const juce::MouseEvent& e)
{
    // A drag or a pop-up click ends here, so it neither picks a slot nor opens the editor.
    if (dragMoved || e.mouseWasDraggedSinceMouseDown() || isPopupClick(e.mods)) {
        dragStep = -1;
        return;
    }
    const auto p = e.position;
    if (const int slot = slotAt(p); slot >= 0) {
        if (onPickSlot)
            onPickSlot(slot);
    } else if (onAppendZone(p)) {
        if (onAppend)
            onAppend();
    } else if (const int box = boxAt(p); box >= 0 && box == dragStep && e.getNumberOfClicks() == 1) {
        juce::Component::SafePointer<SlotChainRow> self(this);
        const int step = box;
        // Opening waits to see whether a second click follows. A double click sets dragStep to -1,
        // which makes the pending call do nothing, as does a press elsewhere or a drag. The safe
        // pointer covers a row deleted during the wait.
        juce::Timer::callAfterDelay(kClickDelayMs, [self, step] {
            auto* row = self.getComponent();
            if (row == nullptr || row->typingStep >= 0 || row->dragMoved || row->dragStep != step)
                return;
            if (step < int(row->chainNow().size()))
                row->beginTyping(step);
        });
    }
    repaint();
}

void SlotChainRow::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int box = boxAt(e.position);
    if (box < 0)
        return;
    // Cancels the typing that the first click of the pair has scheduled.
    dragStep = -1;
    if (onRemoveStep)
        onRemoveStep(box);
    repaint();
}

void SlotChainRow::beginTyping(int i)
{
    const auto steps = chainNow();
    if (i < 0 || i >= int(steps.size()))
        return;
    // An editor still open for another step is closed without committing, so at most one is
    // active.
    if (typer != nullptr)
        finishTyping(false);
    const auto& t = theme();
    typingStep = i;
    typer = std::make_unique<juce::TextEditor>();
    typer->setJustification(juce::Justification::centred);
    typer->setFont(uiFont(16.0f, false));
    typer->setInputRestrictions(2, "0123456789");
    typer->setColour(juce::TextEditor::backgroundColourId, t.accentWash);
    typer->setColour(juce::TextEditor::textColourId, t.ink);
    typer->setColour(juce::TextEditor::outlineColourId, t.accent);
    typer->setColour(juce::TextEditor::focusedOutlineColourId, t.accent);
    typer->setText(juce::String(steps[size_t(i)] + 1), false);
    typer->selectAll();
    typer->onReturnKey = [this] { finishTyping(true); };
    typer->onEscapeKey = [this] { finishTyping(false); };
    // Losing focus discards the entry; only Return commits it.
    typer->onFocusLost = [this] { finishTyping(false); };
    addAndMakeVisible(*typer);
    placeTyper();
    if (isShowing())
        typer->grabKeyboardFocus();
    repaint();
}

void SlotChainRow::placeTyper()
{
    if (typer != nullptr && typingStep >= 0)
        typer->setBounds(juce::roundToInt(82.0f + pitch() * float(typingStep)), 60, 32, 32);
}

void SlotChainRow::finishTyping(bool commit)
{
    // Hiding the editor can make it lose focus and call back in here. By then typer has been moved
    // away, so the second call returns.
    if (typer == nullptr || typingStep < 0)
        return;
    const auto text = typer->getText().trim();
    const int step = typingStep;
    typingStep = -1;
    // The finish runs inside the editor's own callback: the editor is hidden
    // now and deleted afterwards, or with the row.
    retired = std::move(typer);
    retired->setVisible(false);
    juce::Component::SafePointer<SlotChainRow> self(this);
    auto* gone = retired.get();
    // The pointer comparison keeps a late call from deleting an editor that was retired after the
    // one it was posted for.
    juce::MessageManager::callAsync([self, gone] {
        if (auto* row = self.getComponent(); row != nullptr && row->retired.get() == gone)
            row->retired.reset();
    });
    if (commit) {
        // Empty text counts as 0 and removes the step; a number above 12, such as 15, becomes 12.
        const int value = text.isEmpty() ? 0 : std::clamp(text.getIntValue(), 0, 12);
        if (onSetStep)
            onSetStep(step, value);
    }
    repaint();
}

} // namespace vtl::ui::cards
