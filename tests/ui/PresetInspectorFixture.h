#pragma once

#include "plugin/TestHome.h"
#include "ui/Menus.h"
#include "ui/PresetBrowserFixture.h"
#include "ui/presets/Inspector.h"
#include "ui/presets/PresetRows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace juce {
// Readable string arrays in failure messages.
inline void PrintTo(const StringArray& a, std::ostream* os)
{
    *os << "{" << a.joinIntoString("|") << "}";
}
} // namespace juce

namespace vtl::test {

// A preset file as Python's JSON reader sees it: "crlf", "keys", "meta",
// "params" and "patch"; void when it could not be read.
inline juce::var readPreset(const juce::File& file)
{
    juce::String out;
    int code = -1;
    if (!runPython("read_preset.py", {file.getFullPathName()}, out, code) || code != 0)
        return {};
    return juce::JSON::parse(out);
}

// The array of strings in a var, as a string array.
inline juce::StringArray strings(const juce::var& list)
{
    juce::StringArray out;
    if (const auto* items = list.getArray())
        for (const auto& item : *items)
            out.add(item.toString());
    return out;
}

// A folder where the ".tmp" sibling of `file` would go: writing it fails,
// even as root.
inline void blockWrites(const juce::File& file)
{
    const juce::File tmp(file.getFullPathName() + ".tmp");
    ASSERT_TRUE(tmp.createDirectory().wasOk());
    ASSERT_TRUE(tmp.getChildFile("keep").replaceWithText("x"));
}

class PresetInspectorFixture : public PresetBrowserFixture {
protected:
    ui::presetui::Inspector& inspector() { return *browser().inspector; }

    // The library index of the user preset of that name, or -1.
    int userIndex(const juce::String& name)
    {
        auto& lib = library();
        for (int i = lib.factoryCount; i < int(lib.entries.size()); ++i)
            if (lib.entries[size_t(i)].name == name)
                return i;
        return -1;
    }
    int factoryIndex(const juce::String& name)
    {
        auto& lib = library();
        for (int i = 0; i < lib.factoryCount; ++i)
            if (lib.entries[size_t(i)].name == name)
                return i;
        return -1;
    }

    // Clicks the name cell of the row listing library index `index`.
    void clickPreset(int index, juce::ModifierKeys mods = {})
    {
        const auto& rows = browser().rows;
        const auto at = std::find(rows.begin(), rows.end(), index);
        ASSERT_NE(at, rows.end());
        ui.click(*browser().table, cell(int(at - rows.begin()), ui::presetui::kColumnName), mods);
    }

    // Clicks the chip of `word` in a row (or the "+" chip for an empty word).
    void clickChip(ui::kit::Chips& row, const juce::String& word, int button = juce::ModifierKeys::leftButtonModifier)
    {
        size_t i = row.items.size();
        if (word.isNotEmpty())
            i = size_t(std::find(row.items.begin(), row.items.end(), word) - row.items.begin());
        ASSERT_LT(i, row.rects.size()) << word;
        ui.click(row, row.rects[i].getCentre(), {}, button);
    }

    // Types text into the focused component, key by key.
    void type(const juce::String& text)
    {
        for (const auto c : text)
            key(juce::KeyPress(int(c), {}, c));
    }

    // The chips that are on.
    static juce::StringArray on(const ui::kit::Chips& row)
    {
        juce::StringArray out;
        for (size_t i = 0; i < row.items.size(); ++i)
            if (i < row.selected.size() && row.selected[i])
                out.add(row.items[i]);
        return out;
    }

    // Whether an inline entry is open (visible) on `host`.
    static bool entryOpen(juce::Component& host)
    {
        for (auto* c : host.getChildren())
            if (dynamic_cast<ui::presetui::InlineEntry*>(c) != nullptr && c->isVisible())
                return true;
        return false;
    }
};

} // namespace vtl::test
