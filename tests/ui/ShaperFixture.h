/*
 * Opens Shaper cards in the card host and gives tests short routes into the same patch model the
 * card edits. Parameters are addressed by registry index, computed from instance, lane and offset,
 * while shapes are reached through the instance's current slot. Once hookMenus() is called, popup
 * menus are collected in `menus`, where choose() can run their items.
 */
#pragma once

#include "flow/FlowParams.h"
#include "patch/ParamRegistry.h"
#include "ui/CardHostFixture.h"
#include "ui/Menus.h"
#include "ui/cards/ShaperCard.h"

#include <vector>

namespace vtl::test {

// A Shaper card opened through the editor's card host, with direct access to
// the instance's parameters and lanes in the patch model.
class ShaperFixture : public CardHostFixture {
protected:
    void TearDown() override
    {
        // The hook captures this fixture, so it is removed before the fixture goes away; a later
        // menu would otherwise call into a dead object.
        ui::setMenuHook({});
        CardHostFixture::TearDown();
    }

    ui::cards::ShaperCard& openCard(int instance = 0)
    {
        host().open(ui::CardKind::Shaper, instance, 0);
        auto* f = frame(ui::CardKind::Shaper, instance);
        EXPECT_NE(f, nullptr);
        // The reference cast throws if the frame holds another kind of card, so a wrong card
        // cannot be used by mistake.
        auto& card = dynamic_cast<ui::cards::ShaperCard&>(content(*f));
        pump();
        return card;
    }

    // Registry index of the instance's card-relative parameter.
    static int param(int instance, int relative)
    {
        return flow::flowParamBase(params(), flow::Card::Shaper, instance) + relative;
    }
    // Two card-wide parameters come first, then 20 per lane. Lane 2, parameter 15 is 2 + 40 + 15 =
    // 57 from the instance's base.
    static int laneParam(int instance, int lane, int j) { return param(instance, 2 + 20 * lane + j); }

    float value(int index) { return model().value(index); }
    void set(int index, float v) { model().setValue(index, v, false, {}); }

    // Returns a copy of what the current slot stores, without the default that the card's points()
    // fills in. Call it again after an edit.
    flow::ShaperLane lane(int instance, int l)
    {
        const auto& d = model().patch()->shaper[size_t(instance)];
        return d.slots[size_t(d.current)].lanes[size_t(l)];
    }
    void setPoints(int instance, int l, std::vector<float> points)
    {
        model().editPatch(
            "set",
            [&](PatchData& d) {
                auto& s = d.shaper[size_t(instance)];
                s.slots[size_t(s.current)].lanes[size_t(l)].points = points;
            },
            false);
    }

    void hookMenus()
    {
        ui::setMenuHook([this](const juce::PopupMenu& m, juce::Component& target) {
            // Entries in `menus` and `targets` match by index as long as both are cleared
            // together.
            menus.push_back(m);
            targets.push_back(&target);
        });
    }
    static void choose(const juce::PopupMenu& menu, const juce::String& text)
    {
        // Rows without an action, such as headers, are passed over even when their text matches.
        // If nothing matches, the test fails but keeps running.
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().action) {
                it.getItem().action();
                return;
            }
        ADD_FAILURE() << "no item " << text;
    }

    // The first item titled `text`, submenus searched too; null when none.
    static const juce::PopupMenu::Item* find(const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();
        return nullptr;
    }
    // The titles of a menu's own rows, separators left out.
    static juce::StringArray titles(const juce::PopupMenu& menu)
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
                out.add(it.getItem().text);
        return out;
    }

    // Runs the message loop for 20 ms so that queued asynchronous work is handled before a test
    // looks at the card.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }

    std::vector<juce::PopupMenu> menus;
    std::vector<juce::Component*> targets;
};

} // namespace vtl::test
