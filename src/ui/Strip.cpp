/*
 * Picks one line of text by priority and keeps the painted line current. The setters repaint at
 * once. Changes that come with time alone, such as a note running out or the recorded time
 * growing, are found by the timer, which compares text() with the line paint() left in painted_.
 */
#include "ui/Strip.h"

#include "engine/SynthEngine.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"

#include <algorithm>

namespace vtl::plugin {

Strip::Strip(VantileProcessor& processor) : processor_(processor)
{
    // Neither the strip nor its children take clicks, so these reach whatever lies beneath.
    setInterceptsMouseClicks(false, false);
    startTimerHz(4);
}

Strip::~Strip()
{
    stopTimer();
}

double Strip::now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void Strip::timerCallback()
{
    // User files the content loader refused, as other failed loads are told.
    const std::vector<std::string> refused = processor_.model().takeRefusedFiles();
    if (!refused.empty()) {
        juce::String text = "Could not load " + juce::String(juce::CharPointer_UTF8(refused.back().c_str()));
        // Only the last refused file is named: three refusals give its name and "(and 2 more)".
        if (refused.size() > 1)
            text << " (and " << int(refused.size() - 1) << " more)";
        showNote(text, kRefusalSeconds);
    }
    if (text() != painted_)
        repaint();
}

void Strip::setMessage(const juce::String& text)
{
    if (text == message_)
        return;
    message_ = text;
    repaint();
}

void Strip::showNote(const juce::String& text, double seconds)
{
    note_ = text;
    noteExpiry_ = now() + seconds;
    repaint();
}

juce::String Strip::captureText(double seconds)
{
    // Negative and NaN input fail the comparison and read as 0, and the cap keeps the integer
    // conversion in range. Minutes do not roll over into hours: 3725 seconds give "62:05".
    const auto t = seconds > 0.0 ? int64_t(std::min(seconds, 1.0e12)) : int64_t(0);
    return "Capture  " + juce::String(t / 60) + ":" + juce::String(t % 60).paddedLeft('0', 2) + "  drag into your DAW";
}

juce::String Strip::text() const
{
    if (message_.isNotEmpty())
        return message_;
    if (note_.isNotEmpty() && now() < noteExpiry_)
        return note_;
    const auto& capture = processor_.engine().capture();
    if (capture.isRecording())
        return captureText(capture.recordedSeconds());
    return "Capture is off (right-click to turn it on)";
}

void Strip::paint(juce::Graphics& g)
{
    const auto& t = ui::theme();
    const int w = getWidth(), h = getHeight();
    g.fillAll(t.shade);
    if (w > 0) {
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x2e)));
        g.fillRect(0, 0, w, 1);
    }
    g.setColour(message_.isNotEmpty() ? t.ink : t.ink.withAlpha(juce::uint8(0x8c)));
    g.setFont(ui::uiFont(15.0f, false));
    // Stored here because the timer repaints only when text() differs from it.
    painted_ = text();
    g.drawText(painted_, juce::Rectangle<int>(24, 0, std::max(w - 48, 0), std::max(h, 0)),
               juce::Justification::centredLeft, true);
    g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
    const float fw = float(w), fh = float(h);
    for (const float d : {10.0f, 16.0f, 22.0f})
        g.drawLine(fw - d, fh - 4.0f, fw - 4.0f, fh - d, 1.2f);
}

} // namespace vtl::plugin
