#pragma once

#include "engine/LiveState.h"
#include "engine/SynthEngine.h"
#include "patch/PatchData.h"
#include "ui/CardHostFixture.h"
#include "ui/Menus.h"

#include <string>
#include <vector>

namespace vtl::test {

// Module cards opened through the card host of an instrument editor, with
// the engine's live state to write into (no audio runs in these tests), an
// empty undo history and every menu captured instead of shown.
class FlowCardFixture : public CardHostFixture {
protected:
    void SetUp() override
    {
        CardHostFixture::SetUp();
        ui::setMenuHook([this](const juce::PopupMenu& m, juce::Component&) { menus.push_back(m); });
    }
    void TearDown() override
    {
        ui::setMenuHook({});
        menus.clear();
        CardHostFixture::TearDown();
    }

    template <typename Content>
    Content* openCard(ui::CardKind kind, int index)
    {
        host().open(kind, index, 0);
        auto* f = frame(kind, index);
        auto* c = f != nullptr ? dynamic_cast<Content*>(&content(*f)) : nullptr;
        model().clearHistory();
        return c;
    }

    LiveState& live() { return editor().processor().engine().live(); }

    // Registry index of a parameter by id, -1 when there is none.
    static int paramId(const std::string& id)
    {
        const auto& specs = params().specs;
        for (size_t i = 0; i < specs.size(); ++i)
            if (specs[i].id == id)
                return int(i);
        return -1;
    }
    // Sets a value without an undo step.
    void quietly(const std::string& id, float v) { model().setValue(paramId(id), v, false, {}); }
    void quietly(const std::function<void(PatchData&)>& edit) { model().editPatch("test", edit, false); }

    // Undoes everything; how many steps there were.
    int undoAll()
    {
        int n = 0;
        for (; model().canUndo() && n < 100; ++n)
            model().undo();
        return n;
    }

    // The texts of a menu's items: "#" + the text for section headers, "*"
    // after ticked ones; separators left out.
    static std::vector<std::string> texts(const juce::PopupMenu& menu)
    {
        std::vector<std::string> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            juce::String t = item.text;
            if (item.isSectionHeader)
                t = "#" + t;
            if (item.isTicked)
                t << "*";
            out.push_back(t.toStdString());
        }
        return out;
    }
    static bool choose(const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == text && it.getItem().action) {
                it.getItem().action();
                return true;
            }
        return false;
    }

    std::vector<juce::PopupMenu> menus;
};

} // namespace vtl::test
