#pragma once

#include "common/BuildPaths.h"
#include "plugin/ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace vtl::test {

// Sends the window of `c` an event the framework ignores. The framework reads
// X events only when its connection has new data, so events already queued
// (a window's focus-in) can wait there for unrelated traffic; this event makes
// the next message loop pass handle them.
void wakeWindowEvents(juce::Component& c);

// Drives real windows through their peers with synthetic events. Events carry
// timestamps from a private clock, never the wall clock, so a press lasts
// exactly 20 ms and separate gestures never merge into double clicks.
class UiDriver {
public:
    // Puts a component on the desktop as its own window and waits until the
    // window has keyboard focus (menus close at once in an unfocused app).
    // The flag the framework reads is still set from an earlier window of the
    // process, so this also waits for the server to give the new window the
    // focus and lets the framework handle that before the test goes on (a
    // late focus-in would move the focus away from a field the test opened).
    static bool show(juce::Component& c)
    {
        c.setVisible(true);
        c.addToDesktop(0);
        c.toFront(true);
        const bool focused = pumpUntil(
            [&] { return juce::Process::isForegroundProcess() && c.getPeer() != nullptr && c.getPeer()->isFocused(); });
        wakeWindowEvents(c);
        bool handled = false;
        juce::Timer::callAfterDelay(20, [&] { handled = true; });
        pumpUntil([&] { return handled; });
        return focused;
    }

    // Moves the mouse (no buttons) to a point of `c`, in its own coordinates.
    void move(juce::Component& c, juce::Point<float> at)
    {
        now_ += 50;
        send(c, at, {}, now_);
    }

    // One click: press, release 20 ms later. `mods` (shift, ctrl) are held
    // during the gesture and cleared afterwards, as the X11 layer does.
    void click(juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {},
               int button = juce::ModifierKeys::leftButtonModifier)
    {
        gesture(c, {at}, 20, mods, button);
    }

    // Press at `from`, move to `to` 10 ms later, release there 10 ms after.
    void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to) { gesture(c, {from, to}, 20); }

    // Press at the first point of `path`, move through the others at even
    // steps and release at the last one `holdMs` after the press, with `mods`
    // held during the gesture.
    void gesture(juce::Component& c, const std::vector<juce::Point<float>>& path, int holdMs,
                 juce::ModifierKeys mods = {}, int button = juce::ModifierKeys::leftButtonModifier)
    {
        if (path.empty())
            return;
        now_ += 1000;
        juce::ModifierKeys::currentModifiers = mods;
        const auto steps = static_cast<juce::int64>(path.size());
        send(c, path.front(), mods, now_);
        send(c, path.front(), mods.withFlags(button), now_);
        for (size_t k = 1; k < path.size(); ++k)
            send(c, path[k], mods.withFlags(button), now_ + static_cast<juce::int64>(k) * holdMs / steps);
        send(c, path.back(), mods, now_ + holdMs);
        now_ += holdMs;
        juce::ModifierKeys::currentModifiers = {};
    }

    // Two presses 60 ms apart: a double click.
    void doubleClick(juce::Component& c, juce::Point<float> at)
    {
        click(c, at);
        now_ += 40;
        const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
        send(c, at, left, now_);
        send(c, at, {}, now_ + 20);
        now_ += 20;
    }

    // Keys reach a field once its window has the X focus, which arrives through
    // the message queue: asks again until the field holds it. False when it
    // never does or the field is deleted meanwhile.
    static bool focus(juce::Component& c)
    {
        const juce::Component::SafePointer<juce::Component> field(&c);
        const auto held = [&] { return field != nullptr && field->hasKeyboardFocus(false); };
        pumpUntil([&] {
            if (field != nullptr && !held())
                field->grabKeyboardFocus();
            return field == nullptr || held();
        });
        return held();
    }

    // A key press delivered to the window of `c` (to its focused component).
    static bool key(juce::Component& c, const juce::KeyPress& k)
    {
        juce::ModifierKeys::currentModifiers = k.getModifiers();
        const bool used = peer(c).handleKeyPress(k);
        juce::ModifierKeys::currentModifiers = {};
        return used;
    }

    static juce::ComponentPeer& peer(juce::Component& c) { return *c.getTopLevelComponent()->getPeer(); }

    // The position of a point of `c` in its window's coordinates.
    static juce::Point<float> inWindow(juce::Component& c, juce::Point<float> at)
    {
        return c.getTopLevelComponent()->getLocalPoint(&c, at);
    }

private:
    void send(juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::int64 time)
    {
        peer(c).handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inWindow(c, at), mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 time);
    }

    juce::int64 now_ = 1000000;
};

// Saves a picture of a component as ui-shots/<view>/<name>.png in the build
// folder; the file, or an empty one when it could not be written.
inline juce::File saveShot(juce::Component& c, const juce::String& view, const juce::String& name)
{
    const auto file = juce::File(paths::uiShotsDir()).getChildFile(view).getChildFile(name + ".png");
    if (!file.getParentDirectory().createDirectory().wasOk())
        return {};
    const auto image = c.createComponentSnapshot(c.getLocalBounds());
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
        return {};
    return file;
}

} // namespace vtl::test
