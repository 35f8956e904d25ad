#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace vtl::test {

// Points HOME at a fresh temporary folder for the lifetime of the object, so
// that the support and music folders lie inside it.
class TestHome {
public:
    TestHome()
    {
        if (const char* old = std::getenv("HOME"))
            oldHome_ = old;
        root_ = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getChildFile("vtl-home-" + juce::Uuid().toString());
        root_.createDirectory();
        setenv("HOME", root_.getFullPathName().toRawUTF8(), 1);
    }
    ~TestHome()
    {
        setenv("HOME", oldHome_.c_str(), 1);
        root_.deleteRecursively();
    }

    const juce::File& root() const { return root_; }

private:
    std::string oldHome_;
    juce::File root_;
};

} // namespace vtl::test
