/*
 * Connects a card body to the patch model and to a repaint timer. Model callbacks funnel into
 * modelChanged(), and patch and preset changes then also call onModelChanged so that the frame's
 * header can follow. Visibility and parent changes lead to updateTimer(), which starts or stops
 * the ticks.
 */
#include "ui/cards/CardContent.h"

#include "ui/Theme.h"
#include "ui/Tips.h"

#include <cmath>

namespace vtl::ui::cards {

CardContent::CardContent(UiContext& ctx, CardKind k, int i, int sub) : context(ctx), kind(k), index(i), subIndex(sub)
{
    installTipRouter(context);
    if (context.model != nullptr)
        context.model->addListener(this);
}

CardContent::~CardContent()
{
    stopTimer();
    if (context.model != nullptr)
        context.model->removeListener(this);
}

void CardContent::retarget(int newIndex, int newSubIndex)
{
    index = newIndex;
    subIndex = newSubIndex;
}

// Does not call onModelChanged: a subclass whose header depends on a parameter has to call it from
// modelChanged().
void CardContent::paramChanged(int, float)
{
    modelChanged();
}

void CardContent::patchChanged()
{
    modelChanged();
    if (onModelChanged)
        onModelChanged();
}

void CardContent::updateTimer()
{
    if (!live())
        stopTimer();
    else if (!isTimerRunning())
        startTimerHz(30);
}

void CardContent::timerCallback()
{
    if (live())
        tick();
    else
        stopTimer();
}

void paintGroup(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
{
    const auto& t = theme();
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x33)));
    g.drawRoundedRectangle(area, 12.0f, 1.2f);
    if (title.isEmpty())
        return;
    const auto font = uiFont(14.5f, false);
    // 13 pixels of padding on either side: a title 60.3 wide gives ceil(86.3) = 87.
    const float width = std::ceil(font.getStringWidthFloat(title) + 26.0f);
    const juce::Rectangle<float> label(area.getCentreX() - width / 2.0f, area.getY() - 10.0f, width, 20.0f);
    g.setColour(t.accentWash);
    g.fillRoundedRectangle(label, 3.0f);
    g.setColour(t.ink.withAlpha(juce::uint8(0xcc)));
    g.setFont(font.withExtraKerningFactor(0.05f));
    g.drawText(title, label, juce::Justification::centred, true);
}

} // namespace vtl::ui::cards
