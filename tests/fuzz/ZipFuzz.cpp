// libFuzzer target for preset import from an archive. The bytes are written as
// a ".vantilepack" file below a private home and imported by both builds.
// Every preset file the import writes must lie inside that build's user folder,
// and their number must be the count it reports; nothing else may appear in
// the home. The user folders are removed after each run.
#include "platform/UserFolders.h"
#include "plugin/PresetLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

juce::File home;

void importAs(const juce::File& archive, bool fx)
{
    using vtl::plugin::PresetLibrary;
    const juce::File user = PresetLibrary::userFolder(fx);
    PresetLibrary library(fx, [] { return std::vector<vtl::FactoryPreset>(); });
    const PresetLibrary::ImportResult r = library.importFile(archive);
    require(r.imported >= 0 && r.otherBuild >= 0 && r.damaged >= 0);
    require((r.imported == 0) == (r.row < 0));

    int written = 0;
    for (const juce::File& f : home.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no)) {
        if (f == archive)
            continue;
        require(f.isAChildOf(user) && f.hasFileExtension(".vantile"));
        ++written;
    }
    require(written == r.imported);
    require(vtl::platform::musicFolder().deleteRecursively());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    home = juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getChildFile("vtl-zipfuzz-" + juce::String(juce::Time::currentTimeMillis()) + "-"
                             + juce::String(juce::Random::getSystemRandom().nextInt64()));
    require(home.createDirectory().wasOk());
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    std::atexit([] { home.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const juce::File archive = home.getChildFile("input.vantilepack");
    require(archive.replaceWithData(data, size));
    importAs(archive, false);
    importAs(archive, true);
    return 0;
}
