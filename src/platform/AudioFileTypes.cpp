/*
 * Collects the file extensions of JUCE's basic audio formats on first use, then answers lookups by
 * binary search in that sorted list. The check goes by the name alone and never opens the file.
 */
#include "platform/AudioFileTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace vtl::platform {

const std::vector<std::string>& decodableAudioExtensions()
{
    static const std::vector<std::string> extensions = [] {
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        std::vector<std::string> list;
        for (int i = 0; i < manager.getNumKnownFormats(); ++i)
            for (const auto& ext : manager.getKnownFormat(i)->getFileExtensions())
                list.push_back(ext.trimCharactersAtStart(".").toLowerCase().toStdString());
        // std::unique drops only neighbouring repeats, so the sort must come first; the binary
        // search below needs the same order.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    }();
    return extensions;
}

bool isDecodableAudioFile(const std::string& fileName)
{
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    // "Take.1.WAV" becomes "wav": only the part after the last dot counts.
    const auto ext = juce::String(fileName.substr(dot + 1)).toLowerCase().toStdString();
    const auto& known = decodableAudioExtensions();
    return std::binary_search(known.begin(), known.end(), ext);
}

} // namespace vtl::platform
