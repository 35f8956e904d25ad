#pragma once

// Counts the decoder programs the user file loader starts, by the file each
// one decodes, for the tests and benchmarks of the loader.

#include "platform/ThisBinary.h"
#include "plugin/UserSample.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace vtl::test {

// While it lives, the loader starts a wrapper of the decoder program beside
// this binary, written into `folder`: it notes the file on its standard input
// in a log, then runs the real program in its place.
class DecoderStarts {
public:
    explicit DecoderStarts(const juce::File& folder)
        : log_(folder.getChildFile("decoder-starts.log")), script_(folder.getChildFile("counting-decoder"))
    {
        const std::string real = platform::besideThisBinary("vantile-decoder");
        script_.replaceWithText("#!/bin/sh\n/usr/bin/readlink /proc/$$/fd/0 >> '" + log_.getFullPathName() + "'\nexec '"
                                    + juce::String(real) + "' \"$@\"\n",
                                false, false, "\n");
        chmod(script_.getFullPathName().toRawUTF8(), 0755);
        plugin::setDecoderProgram(script_.getFullPathName().toStdString());
    }
    ~DecoderStarts() { plugin::setDecoderProgram(""); }
    DecoderStarts(const DecoderStarts&) = delete;
    DecoderStarts& operator=(const DecoderStarts&) = delete;

    // Decoders started so far for the file at `path`.
    int of(const std::string& path) const
    {
        // The log names the file as the system resolves it.
        char resolved[PATH_MAX];
        const juce::String name(juce::CharPointer_UTF8(realpath(path.c_str(), resolved) ? resolved : path.c_str()));
        juce::StringArray lines;
        lines.addLines(log_.loadFileAsString());
        int n = 0;
        for (const juce::String& line : lines)
            n += line == name ? 1 : 0;
        return n;
    }

private:
    juce::File log_, script_;
};

} // namespace vtl::test
