/*
 * Shared body of the curve cards: a curve editor with a Shapes menu, a snap chip and a text
 * readout below it. Subclasses supply the curve through the editor's callbacks, and edits go to
 * the model through storeEdit() and storeValue(). The editor's begin and end callbacks bracket a
 * drag, and both store methods consult that drag state. Grid, snap and brush settings live in the
 * editor, so the chip and the menu act on the same values.
 */
#include "ui/cards/CurveCards.h"

#include "plugin/PatchModel.h"
#include "ui/Menus.h"
#include "ui/Theme.h"

namespace vtl::ui::cards {

namespace {

// A pill-shaped on/off chip; any press toggles it.
class ToggleChip : public juce::Component, public TipClient {
public:
    // The chip holds no on/off state; it asks isOn on each paint. A change made elsewhere
    // therefore needs a repaint of the chip to show.
    ToggleChip(std::function<bool()> isOn, std::function<void()> toggle, juce::String label, juce::String tip)
        : isOn_(std::move(isOn)), toggle_(std::move(toggle)), label_(std::move(label)), tip_(std::move(tip))
    {
    }

    juce::String tipText() const override { return tip_; }

    void paint(juce::Graphics& g) override
    {
        const auto& t = theme();
        const bool on = isOn_ && isOn_();
        const juce::Rectangle<float> r(1.0f, 4.0f, float(getWidth()) - 2.0f, float(getHeight()) - 8.0f);
        const float radius = r.getHeight() / 2.0f;
        g.setColour(on ? t.accent : t.ink.withAlpha(juce::uint8(0x4c)));
        g.drawRoundedRectangle(r, radius, 1.2f);
        if (on) {
            g.setColour(t.accentWash);
            // The fill is the outline inset by 1.5 on each side: a 70 by 36 chip has a 68 by 28
            // outline and a 65 by 25 fill.
            g.fillRoundedRectangle({2.5f, 5.5f, r.getWidth() - 3.0f, r.getHeight() - 3.0f}, radius);
        }
        g.setColour(on ? t.accentStrong : t.ink.withAlpha(juce::uint8(0xcc)));
        g.setFont(uiFont(14.5f, false));
        g.drawText(label_, r, juce::Justification::centred, true);
    }

    void mouseDown(const juce::MouseEvent&) override
    {
        if (toggle_)
            toggle_();
        repaint();
    }

private:
    std::function<bool()> isOn_;
    std::function<void()> toggle_;
    juce::String label_;
    juce::String tip_;
};

// Each string is both the menu text and the name passed to applyPreset(), so changing one here
// changes the lookup as well.
const char* const kStartingCurves[] = {"Straight", "S-curve",     "Soft clip",  "Hard clip",  "Dead zone",
                                       "Steps",    "Upside down", "Fast start", "Slow start", "Fold"};

} // namespace

CurveCardBase::CurveCardBase(UiContext& ctx, CardKind k, int i, int sub) : CardContent(ctx, k, i, sub), drag(ctx)
{
    editor.onBegin = [this] { drag.begin(); };
    // The step name is asked for when the drag ends, not when it begins.
    editor.onEnd = [this] { drag.end(stepName()); };

    shapes.text = [] { return juce::String("Shapes"); };
    shapes.justification = juce::Justification::centredLeft;
    shapes.caret = true;
    shapes.tip = "Shapes: grid, flips, brushes and starting curves";
    shapes.onClick = [this](juce::Component& chip) { showShapesMenu(chip); };
    shapes.setComponentID("shapes");

    snapChip = std::make_unique<ToggleChip>([this] { return editor.snap; },
                                            [this] {
                                                editor.snap = !editor.snap;
                                                editor.repaint();
                                            },
                                            "snap", "Points snap to the grid lines while you draw");
    snapChip->setComponentID("snap");

    addAndMakeVisible(editor);
    addAndMakeVisible(shapes);
    addAndMakeVisible(*snapChip);
}

CurveCardBase::~CurveCardBase()
{
    // The editor's callbacks reach into the subclass: drop them first.
    editor.points = {};
    editor.valueAt = {};
    editor.store = {};
    editor.onBegin = {};
    editor.onEnd = {};
    editor.onReset = {};
    editor.liveX = {};
    editor.tip = {};
}

// Fixed coordinates are enough because the holder scales the whole content. The chips end at x =
// 206, and the readout is drawn from 220 to 540 in the same row.
void CurveCardBase::resized()
{
    editor.setBounds(14, 14, 532, 520);
    shapes.setBounds(20, 548, 110, 36);
    snapChip->setBounds(136, 548, 70, 36);
}

void CurveCardBase::tick()
{
    // Without a live position nothing moves between model changes, so the tick costs no repaint.
    if (editor.liveX)
        editor.repaint();
}

// Parameter changes reach the header only through the call made here. After a patch change the
// base class calls onModelChanged once more; the host's refresh then finds the same title and
// preset and returns.
void CurveCardBase::modelChanged()
{
    editor.repaint();
    repaint();
    if (onModelChanged)
        onModelChanged();
}

void CurveCardBase::paint(juce::Graphics& g)
{
    paintReadout(g);
}

juce::String CurveCardBase::readoutLine() const
{
    const int count = editor.points ? int(editor.points().size()) : 0;
    return readout() + "    " + juce::String(count) + " pts";
}

void CurveCardBase::paintReadout(juce::Graphics& g)
{
    g.setColour(theme().ink.withAlpha(juce::uint8(0xd9)));
    g.setFont(uiFont(15.5f, false).withExtraKerningFactor(0.03f));
    g.drawText(readoutLine(), juce::Rectangle<int>(220, 548, 320, 36), juce::Justification::centredRight, true);
}

// Inside a drag the edit marks the drag as changed and is passed on with false as its last
// argument; a single edit outside a drag passes true. storeValue() follows the same rule, and
// without a model both do nothing.
void CurveCardBase::storeEdit(const juce::String& name, const std::function<void(PatchData&)>& edit)
{
    if (context.model == nullptr)
        return;
    if (drag.active)
        drag.changed = true;
    context.model->editPatch(name, edit, !drag.active);
}

void CurveCardBase::storeValue(int param, float value)
{
    if (context.model == nullptr)
        return;
    if (drag.active)
        drag.changed = true;
    context.model->setValue(param, value, !drag.active, {});
}

juce::PopupMenu CurveCardBase::shapesMenu()
{
    // A menu choice can arrive after the card has been closed, so each action goes through a safe
    // pointer and is dropped if the card is gone.
    juce::Component::SafePointer<CurveCardBase> self(this);
    const auto act = [self](std::function<void(CurveCardBase&)> f) {
        return [self, f = std::move(f)] {
            if (self != nullptr)
                f(*self);
        };
    };

    juce::PopupMenu grid;
    // Ticks reflect the editor's settings at this moment, so the menu is built afresh for each
    // showing.
    for (const int d : {4, 8, 12, 16, 32})
        grid.addItem(juce::String(d) + " divisions", true, editor.gridDivisions == d, act([d](CurveCardBase& c) {
                         c.editor.gridDivisions = d;
                         c.editor.repaint();
                     }));
    juce::PopupMenu starting;
    // Capturing the bare pointer is enough, since the names are string literals that last as long
    // as the program.
    for (const char* name : kStartingCurves)
        starting.addItem(name, act([name](CurveCardBase& c) { c.editor.applyPreset(name); }));

    juce::PopupMenu menu;
    menu.addSubMenu("Grid", grid);
    menu.addItem("Snap to grid", true, editor.snap, act([](CurveCardBase& c) {
                     c.editor.snap = !c.editor.snap;
                     c.editor.repaint();
                     c.repaint();
                     // The chip reads the same flag but is not told of the change, so it is
                     // repainted explicitly.
                     c.snapChip->repaint();
                 }));
    menu.addSeparator();
    // Both brush items set one flag, so exactly one of them is ticked.
    menu.addItem("Point brush", true, !editor.freeDraw, act([](CurveCardBase& c) { c.editor.freeDraw = false; }));
    menu.addItem("Free draw", true, editor.freeDraw, act([](CurveCardBase& c) { c.editor.freeDraw = true; }));
    menu.addSeparator();
    menu.addItem("Flip vertical", act([](CurveCardBase& c) { c.editor.flip(true); }));
    menu.addItem("Flip horizontal", act([](CurveCardBase& c) { c.editor.flip(false); }));
    menu.addSeparator();
    menu.addSubMenu("Starting curves", starting);
    menu.addItem("Reset", act([](CurveCardBase& c) {
                     if (c.editor.onReset)
                         c.editor.onReset();
                 }));
    return menu;
}

void CurveCardBase::showShapesMenu(juce::Component& target)
{
    showMenu(context, shapesMenu(), target);
}

} // namespace vtl::ui::cards
