#pragma once

#include "plugin/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace vtl::test {

// The text of a small preset file; `fx` < 0 leaves "meta"."fx" out.
inline std::string presetText(const std::string& name, int fx = -1, const std::string& extraMeta = {})
{
    std::string meta = "\"name\": \"" + name + "\"";
    if (fx >= 0)
        meta += std::string(", \"fx\": ") + (fx ? "true" : "false");
    if (!extraMeta.empty())
        meta += ", " + extraMeta;
    return "{\"format\": \"vantile-patch\", \"version\": 1, \"meta\": {" + meta + "}, \"params\": {}, \"patch\": {}}";
}

inline void writeBytes(const juce::File& f, const std::string& bytes)
{
    ASSERT_TRUE(f.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(f.replaceWithData(bytes.data(), bytes.size()));
}

inline std::string readBytes(const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData(block);
    return block.toString().toStdString();
}

// Every file below `root`, as paths relative to it, sorted.
inline juce::StringArray filesBelow(const juce::File& root)
{
    juce::StringArray out;
    for (const juce::File& f : root.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        out.add(f.getRelativePathFrom(root));
    out.sort(false);
    return out;
}

inline FactoryPreset factoryPreset(const std::string& name, const std::string& pack, const std::string& author,
                                   bool fx = false)
{
    FactoryPreset p;
    p.name = name;
    p.pack = pack;
    p.author = author;
    p.type = "Lead";
    p.description = "A lead.";
    p.fx = fx;
    return p;
}

// A catalogue without factory presets, for tests of user rows alone.
inline std::vector<FactoryPreset> noFactory()
{
    return {};
}

} // namespace vtl::test
