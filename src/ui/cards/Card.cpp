#include "ui/cards/Card.h"

#include "ui/Theme.h"
#include "ui/Tips.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui {

Card::Card(UiContext& ctx, const juce::String& text) : context(ctx), title(text)
{
    installTipRouter(context);
    addChildComponent(closeButton);
    addChildComponent(popOutButton);
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    popOutButton.onClick = [this] {
        if (window != nullptr)
            dock();
        else
            popOut();
    };
}

Card::~Card()
{
    if (window != nullptr) {
        window->clearContentComponent();
        window.reset();
    }
}

void Card::setPresetText(const juce::String& name)
{
    if (presetPill == nullptr) {
        presetPill = std::make_unique<Pill>(context, name, -1, -1);
        presetPill->onClick = [this] {
            if (onPresetMenu)
                onPresetMenu();
        };
        presetPill->tip = "Presets: load, save, browse";
        addAndMakeVisible(*presetPill);
    }
    presetPill->label = juce::String(juce::CharPointer_UTF8("\xe2\x9c\xa6  ")) + name
        + juce::String(juce::CharPointer_UTF8(" \xe2\x96\xbe"));
    presetPill->repaint();
    resized();
}

void Card::resized()
{
    const int w = getWidth(), h = getHeight();
    const int ch = std::max(std::min(h, kHeaderHeight) - 16, 0);
    const int x0 = 10;
    int a = std::max(w - 20, 0);

    closeButton.setVisible(closable);
    if (closable) {
        const int bw = std::min(a, 28);
        a -= bw;
        closeButton.setBounds(x0 + a, 8, bw, ch);
        a -= std::min(a, 4);
    }
    popOutButton.setVisible(poppable);
    if (poppable) {
        const int bw = std::min(a, 28);
        a -= bw;
        popOutButton.setBounds(x0 + a, 8, bw, ch);
    }
    if (mixReadout != nullptr) {
        const int rw = std::min(a, 76);
        a -= rw;
        mixReadout->setBounds(x0 + a, 8, rw, ch);
        a -= std::min(a, 6);
    }

    const int textWidth = int(std::ceil(uiFont(20.0f, false).getStringWidthFloat(title))) + 18;
    int tw = std::min(a - (presetPill != nullptr ? 120 : 0), textWidth);
    tw = std::min(std::max(tw, 60), a);
    titleArea = {x0 + 4, 0, std::max(tw - 4, 0), kHeaderHeight};
    const int x = x0 + tw;
    a -= tw;
    if (presetPill != nullptr)
        presetPill->setBounds(x, 8, std::min(a, 170), ch);

    if (body != nullptr)
        body->setBounds(12, kHeaderHeight, std::max(w - 24, 0), std::max(h - 54, 0));
    if (resizer != nullptr)
        resizer->setBounds(w - 16, h - 16, 16, 16);
}

void Card::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const juce::Rectangle<float> panel(0.5f, 0.5f, std::max(float(getWidth()) - 1.0f, 0.0f),
                                       std::max(float(getHeight()) - 1.0f, 0.0f));
    g.setColour(t.base.interpolatedWith(t.shade, 0.5f));
    g.fillRoundedRectangle(panel, 14.0f);
    g.setColour(t.ink.withAlpha(juce::uint8(0x38)));
    g.drawRoundedRectangle(panel, 14.0f, 1.2f);
    g.setColour(t.ink);
    g.setFont(uiFont(20.0f, false));
    g.drawFittedText(title, titleArea, juce::Justification::centredLeft, 1, 0.8f);
}

void Card::mouseDown(const juce::MouseEvent& e)
{
    if (!movable)
        return;
    const auto own = e.getEventRelativeTo(this);
    dragging = own.position.y < float(kHeaderHeight);
    if (dragging)
        dragger.startDraggingComponent(this, own);
}

void Card::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging)
        dragger.dragComponent(this, e.getEventRelativeTo(this), nullptr);
}

void Card::mouseUp(const juce::MouseEvent&)
{
    dragging = false;
}

void Card::popOut()
{
    if (window != nullptr)
        return;
    dockParent = getParentComponent();
    dockBounds = getBounds();
    const int w = std::max(getWidth(), 320), h = std::max(getHeight(), 220);
    auto popped = std::make_unique<PopOutWindow>(title, theme().base);
    popped->onClose = [this] { dock(); };
    popped->setContentNonOwned(this, false);
    popped->centreWithSize(w, h);
    popped->setVisible(true);
    window = std::move(popped);
    popOutButton.on = true;
    popOutButton.repaint();
    if (onPoppedOut)
        onPoppedOut();
}

void Card::dock()
{
    if (window == nullptr)
        return;
    window->clearContentComponent();
    window.reset();
    popOutButton.on = false;
    popOutButton.repaint();
    if (auto* parent = dockParent.getComponent()) {
        setVisible(true);
        parent->addAndMakeVisible(this);
        setBounds(dockBounds);
    }
    if (onDocked)
        onDocked();
}

} // namespace vtl::ui
