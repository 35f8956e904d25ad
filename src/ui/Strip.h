#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::plugin {

class VantileProcessor;

// The status strip along the editor's foot: hover help, else a recent note
// until it expires, else the state of the output capture. Repaints at 4 Hz,
// and shows the user files the patch model refused meanwhile as a note.
class Strip : public juce::Component, private juce::Timer {
public:
    explicit Strip(VantileProcessor& processor);
    ~Strip() override;

    // Hover help; repaints only when the text changes.
    void setMessage(const juce::String& text);
    const juce::String& message() const { return message_; }
    // A short result text shown for `seconds` while no hover help is shown.
    void showNote(const juce::String& text, double seconds);
    // When the last note stops showing, on the clock of now().
    double noteExpiry() const { return noteExpiry_; }
    // The note shown last, expired or not.
    const juce::String& note() const { return note_; }

    // The line the strip shows now.
    juce::String text() const;

    void paint(juce::Graphics& g) override;

    // How long the note of a refused user file shows.
    static constexpr double kRefusalSeconds = 6.0;

    // The capture line for `seconds` recorded ("Capture  1:05  drag ...").
    static juce::String captureText(double seconds);
    static double now();

private:
    void timerCallback() override;

    VantileProcessor& processor_;
    juce::String message_;
    juce::String note_;
    double noteExpiry_ = 0.0;
    juce::String painted_; // the line as last painted
};

} // namespace vtl::plugin
