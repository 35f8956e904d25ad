/*
 * Asks JUCE for each folder on every call; nothing is cached or created here.
 */
#include "platform/UserFolders.h"

namespace vtl::platform {

juce::File applicationDataFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory);
}

} // namespace vtl::platform
