#pragma once

#include "flow/DiceSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vtl::plugin {

// Every user setting, with its default. Values marked "kept" are only read
// from and written back to the settings file.
struct AppSettingsData {
    juce::String authorName;
    juce::StringArray roles; // kept
    bool signEverySave = true;
    bool anonymousUsage = false;    // kept
    bool computerKeyboard = true;   // kept
    double standaloneTempo = 120.0; // 40..240
    int32_t knobPickup = 1;         // 0..2
    bool presetsCarryMidiMap = false;
    bool programChange = false;
    int32_t playingQuality = 1; // 0..2
    int32_t bounceQuality = 1;  // 0..2
    bool presetsChangeQuality = true;
    bool sleepWhenSilent = true;
    bool cutTails = false;
    bool cpuMeter = false;
    int32_t screenRefresh = 60; // kept; 30 or 60
    bool keepOldVersions = false;
    int32_t openWith = 0;            // 0 "Init", 1 the default patch file, 2 the last preset
    bool scanOnStart = true;         // kept
    juce::String lastPreset;         // display name of the last preset the browser loaded
    juce::String presetFolder;       // kept
    juce::String sampleFolder;       // kept
    int32_t windowSizePercent = 100; // kept; 65, 80, 100, 125, 150, 175 or 190
    bool animate = true;             // kept
    bool tooltips = true;
    bool hoverHelp = true; // kept
    bool valuesWhileTurning = true;
    int32_t knobDrag = 0;
    float dragSensitivity = 1.45f; // 0.4..2.5
    bool mouseWheel = true;
    int32_t doubleClick = 0;                           // 0..1
    int32_t openOn = 0;                                // kept; 0..3
    int32_t lastPage = 0;                              // kept; 0..3
    juce::String theme = "Night";                      // kept
    bool patcherBlend = false;                         // kept
    bool checkAutomatically = true;                    // kept
    juce::StringArray favourites;                      // preset keys
    std::array<juce::StringArray, 4> userSoundFolders; // kept
    std::array<juce::StringArray, 4> userSoundFiles;   // kept
    juce::String stemsFolder;                          // kept
    juce::String deckFolder;                           // kept
    juce::String captureFolder;                        // kept
    flow::DiceSettings dice;
};

// The settings of the process, kept in "settings.json" in the support
// folder and shared by every processor instance. Message thread only; there
// is no lock. Callers assign members directly and call save().
class AppSettings : public AppSettingsData {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void settingsChanged() = 0;
    };

    // The process-wide object, built (defaults, then reload) on first use.
    static AppSettings& get();

    // Defaults, then reload(). The process uses get(); tests may build their own.
    AppSettings();

    // The user's application-data folder / "Vantile"; not created here.
    static juce::File supportFolder();
    static juce::File settingsFile();

    // Reads "settings.json". A missing file, a folder in its place or text that
    // is not a JSON object changes nothing; otherwise every key is read on its
    // own and an absent or unfit one takes its default. Tells no listener.
    void reload();
    // Writes every value through "settings.json.tmp", then tells the listeners
    // (also when the write failed). True when the file was replaced.
    bool save();

    // All values as one JSON object, in file order.
    juce::var toVar() const;

    void addListener(Listener* l);
    void removeListener(Listener* l);

    static juce::var toArray(const juce::StringArray& list);
    // The strings of an array, in order, exact duplicates and other kinds left out.
    static juce::StringArray fromArray(const juce::var& value);

private:
    std::vector<Listener*> listeners_;

    JUCE_DECLARE_NON_COPYABLE(AppSettings)
};

} // namespace vtl::plugin
