#pragma once

#include "patch/ParamRegistry.h"
#include "ui/EditorFixture.h"
#include "ui/Menus.h"
#include "ui/controls/ParamControl.h"

#include <functional>
#include <memory>
#include <vector>

namespace vtl::test {

// A parameter control that draws its value, so that pictures show it.
class ShownControl : public ui::ParamControl {
public:
    using ui::ParamControl::ParamControl;
    void paint(juce::Graphics& g) override
    {
        const auto n = attachment() != nullptr ? attachment()->norm() : 0.0f;
        g.setColour(juce::Colours::grey);
        g.drawRect(getLocalBounds());
        g.fillRect(getLocalBounds().withTrimmedTop(juce::roundToInt(getHeight() * (1.0f - n))));
    }
};

// Parameter controls inside real editors, gestures through the window's peer
// at timestamps of the fixture's own clock (so do not mix in UiDriver's
// gestures, whose clock would run behind), and every menu of showMenu
// captured instead of shown.
class ControlFixture : public EditorFixture {
protected:
    struct Captured {
        juce::PopupMenu menu;
        juce::Component* target = nullptr;
    };

    ControlFixture()
    {
        ui::setMenuHook([this](const juce::PopupMenu& m, juce::Component& target) { menus.push_back({m, &target}); });
    }
    ~ControlFixture() override
    {
        ui::setMenuHook({});
        menus.clear();
        controls_.clear();
    }

    // A control bound to `param` at (x, y) of the editor's pixels.
    template <typename Control = ShownControl>
    Control& control(plugin::VantileEditor& editor, int param, juce::Rectangle<int> bounds = {100, 200, 80, 80})
    {
        auto owned = std::make_unique<Control>(editor.context(), param);
        auto& c = *owned;
        c.setBounds(bounds);
        editor.addAndMakeVisible(c);
        controls_.push_back(std::move(owned));
        return c;
    }

    void remove(juce::Component& c)
    {
        std::erase_if(controls_, [&](const auto& p) { return p.get() == &c; });
    }

    // The first registered parameter that passes `test`, or -1.
    static int findParam(const std::function<bool(const ParamSpec&)>& test)
    {
        const auto& specs = params().specs;
        for (size_t i = 0; i < specs.size(); ++i)
            if (test(specs[i]))
                return int(i);
        return -1;
    }

    // A route from `src` to a parameter, the other fields at their defaults.
    static ModRoute route(ModSrc src, int param, float amount, bool bipolar = false)
    {
        ModRoute r;
        r.src = src;
        r.dstIndex = param;
        r.dst = params().specs[size_t(param)].id;
        r.amount = amount;
        r.bipolar = bipolar;
        return r;
    }
    // Replaces the patch's routes without an undo step.
    static void setRoutes(plugin::PatchModel& model, const std::vector<ModRoute>& routes)
    {
        model.editPatch(
            "routes", [&](PatchData& p) { p.routes = routes; }, false);
    }

    // Mouse events through the peer at `c`'s points; the button is held while `down`.
    void mouse(juce::Component& c, juce::Point<float> at, bool down, juce::ModifierKeys mods = {})
    {
        now_ += 10;
        const auto m = down ? mods.withFlags(juce::ModifierKeys::leftButtonModifier) : mods;
        juce::ModifierKeys::currentModifiers = m;
        UiDriver::peer(c).handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, UiDriver::inWindow(c, at), m,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, now_);
    }

    // A drag through `path` (the first point is the press), then the release.
    void drag(juce::Component& c, const std::vector<juce::Point<float>>& path, juce::ModifierKeys mods = {})
    {
        now_ += 1000;
        mouse(c, path.front(), false, mods);
        for (const auto& p : path)
            mouse(c, p, true, mods);
        mouse(c, path.back(), false, mods);
        juce::ModifierKeys::currentModifiers = {};
    }

    // A click, or a double click: presses 60 ms apart.
    void click(juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        now_ += 1000;
        mouse(c, at, false, mods);
        mouse(c, at, true, mods);
        mouse(c, at, false, mods);
        juce::ModifierKeys::currentModifiers = {};
    }
    void doubleClick(juce::Component& c, juce::Point<float> at)
    {
        click(c, at);
        now_ += 40;
        mouse(c, at, true);
        mouse(c, at, false);
    }
    // Moves the mouse (no buttons) to a point of `c`.
    void hover(juce::Component& c, juce::Point<float> at)
    {
        now_ += 50;
        mouse(c, at, false);
    }

    // One wheel notch of `dy` over a point of `c`.
    void wheel(juce::Component& c, juce::Point<float> at, float dy)
    {
        now_ += 1000;
        juce::MouseWheelDetails w{};
        w.deltaX = 0.0f;
        w.deltaY = dy;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        UiDriver::peer(c).handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, UiDriver::inWindow(c, at),
                                           now_, w);
    }

    // A mouse event for calling a component's handlers directly.
    static juce::MouseEvent eventAt(juce::Component& c, juce::Point<float> at)
    {
        const auto t = juce::Time::getCurrentTime();
        return {juce::Desktop::getInstance().getMainMouseSource(),
                at,
                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                juce::MouseInputSource::defaultPressure,
                0.0f,
                0.0f,
                0.0f,
                0.0f,
                &c,
                &c,
                t,
                at,
                t,
                1,
                false};
    }

    // The texts of a menu's top-level items: "---" for separators, "#" + the
    // text for section headers, "[" + title + "]" for custom items, and
    // sub-menus followed by ">".
    static std::vector<std::string> texts(const juce::PopupMenu& menu)
    {
        std::vector<std::string> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& item = it.getItem();
            std::string t = item.text.toStdString();
            if (item.isSeparator)
                t = "---";
            else if (item.isSectionHeader)
                t = "#" + t;
            else if (item.customComponent != nullptr)
                t = "[" + t + "]";
            else if (item.subMenu != nullptr)
                t += ">";
            out.push_back(t);
        }
        return out;
    }

    // The top-level item with that text, or null.
    static const juce::PopupMenu::Item* item(const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();
        return nullptr;
    }

    // Runs the action of the item with that text; false when there is none.
    static bool choose(const juce::PopupMenu& menu, const juce::String& text)
    {
        const auto* i = item(menu, text);
        if (i == nullptr || !i->action)
            return false;
        i->action();
        return true;
    }

    std::vector<Captured> menus;

private:
    std::vector<std::unique_ptr<juce::Component>> controls_;
    juce::int64 now_ = 50000000;
};

} // namespace vtl::test
