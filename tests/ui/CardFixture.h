#pragma once

#include "ui/EditorFixture.h"

#include <gtest/gtest.h>

namespace vtl::test {

// The separator between the parts of card titles and strip messages.
inline const juce::String kDot = juce::String::fromUTF8(" \xc2\xb7 ");

// An editor to put controls on, and raw mouse events for what the driver's
// whole gestures do not cover: a press held down, a release, a wheel notch.
class CardFixture : public EditorFixture {
protected:
    // Puts `c` on the editor's canvas at `bounds` (canvas units).
    void place(juce::Component& c, juce::Rectangle<int> bounds)
    {
        editor().canvas().addAndMakeVisible(c);
        c.setBounds(bounds);
    }

    plugin::VantileEditor& editor()
    {
        if (editor_ == nullptr)
            editor_ = &open(false);
        return *editor_;
    }
    plugin::PatchModel& model() { return editor().processor().model(); }
    ui::UiContext& context() { return editor().context(); }

    void press(juce::Component& c, juce::Point<float> at)
    {
        time_ += 1000;
        mouse(c, at, {}, time_);
        mouse(c, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), time_);
    }
    // Moves a press held since press() to `at`.
    void dragTo(juce::Component& c, juce::Point<float> at)
    {
        time_ += 10;
        mouse(c, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), time_);
    }
    void release(juce::Component& c, juce::Point<float> at)
    {
        time_ += 20;
        mouse(c, at, {}, time_);
    }
    void wheel(juce::Component& c, juce::Point<float> at, float deltaY)
    {
        time_ += 1000;
        juce::MouseWheelDetails w{0.0f, deltaY, false, false, false};
        UiDriver::peer(c).handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, UiDriver::inWindow(c, at),
                                           time_, w);
    }

private:
    static void mouse(juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::int64 time)
    {
        UiDriver::peer(c).handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, UiDriver::inWindow(c, at),
                                           mods, juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, time);
    }

    plugin::VantileEditor* editor_ = nullptr;
    juce::int64 time_ = 50000000;
};

} // namespace vtl::test
