/*
 * Holds the user's settings as plain members and moves them to and from one JSON file. Reading
 * checks each key on its own against a fresh set of defaults, so one damaged value does not spoil
 * the others; writing builds an object from the members, replaces the file and then calls the
 * registered listeners. The two directions are tied together only by the key strings, so a new
 * setting needs a line in both reload and toVar.
 */
#include "plugin/AppSettings.h"

#include "platform/UserFolders.h"
#include "plugin/SafeFiles.h"

#include <algorithm>
#include <cmath>

namespace vtl::plugin {

namespace {

constexpr int64_t kMaxSettingsBytes = 16 * 1024 * 1024;

bool isNumber(const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

// The value as a floating number: a string by its leading number, a boolean
// as 0 or 1, anything else (and a NaN) as 0.
double toNumber(const juce::var& v)
{
    double d = 0.0;
    if (v.isString())
        d = v.toString().getDoubleValue();
    else if (v.isBool() || isNumber(v))
        d = double(v);
    // NaN has to go here: std::clamp would pass it through, and converting it to an integer is
    // undefined. Infinity may pass, since the callers clamp it.
    return std::isnan(d) ? 0.0 : d;
}

// The value truncated toward zero and clamped to the 32-bit range, so that a
// huge number can neither wrap nor reach an undefined conversion.
int64_t toInteger(const juce::var& v)
{
    if (v.isInt() || v.isInt64() || v.isBool())
        return std::clamp<int64_t>(juce::int64(v), INT32_MIN, INT32_MAX);
    // Clamping comes before the conversion: 1e12 becomes 2147483647 and -3.7 becomes -3.
    const double d = std::trunc(toNumber(v));
    return int64_t(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
}

juce::var toDiceVar(const flow::DiceSettings& d)
{
    // The var takes shared ownership through the object's reference count, so nothing here deletes
    // it. The four keys are the ones reload copies back.
    auto* o = new juce::DynamicObject();
    o->setProperty("aims", juce::int64(d.aims));
    o->setProperty("only", juce::int64(d.only));
    o->setProperty("reach", int(d.reach));
    o->setProperty("cpu", int(d.cpu));
    return juce::var(o);
}

juce::var toListsVar(const std::array<juce::StringArray, 4>& lists)
{
    // An empty list still gets its own inner array, so the outer array has four entries and reload
    // can match lists by position.
    juce::Array<juce::var> out;
    for (const juce::StringArray& list : lists)
        out.add(AppSettings::toArray(list));
    return out;
}

} // namespace

AppSettings& AppSettings::get()
{
    static AppSettings settings;
    return settings;
}

AppSettings::AppSettings()
{
    reload();
}

juce::File AppSettings::supportFolder()
{
    return childOf(platform::applicationDataFolder(), "Vantile");
}

juce::File AppSettings::settingsFile()
{
    return childOf(supportFolder(), "settings.json");
}

juce::var AppSettings::toArray(const juce::StringArray& list)
{
    juce::Array<juce::var> out;
    for (const juce::String& s : list)
        out.add(s);
    return out;
}

juce::StringArray AppSettings::fromArray(const juce::var& value)
{
    juce::StringArray out;
    // getArray gives null for anything but an array, which ends in an empty list. The comparison
    // respects case, so "Lead" and "lead" both stay.
    if (const juce::Array<juce::var>* items = value.getArray())
        for (const juce::var& item : *items)
            if (item.isString() && !out.contains(item.toString(), false))
                out.add(item.toString());
    return out;
}

void AppSettings::reload()
{
    std::string bytes;
    if (!readFileBytes(settingsFile(), kMaxSettingsBytes, bytes))
        return;
    // `parsed` owns the object that `props` and the pointers from `find` refer to, so it must live
    // until the last key is read.
    const juce::var parsed = parseFrameworkJson(bytes);
    juce::DynamicObject* object = parsed.getDynamicObject();
    if (object == nullptr)
        return;

    const juce::NamedValueSet& props = object->getProperties();
    // Fallbacks come from these defaults and not from the current members, so a key absent from
    // the file also resets an unsaved change.
    const AppSettingsData fresh;
    auto find = [&](const char* key) { return props.getVarPointer(juce::Identifier(key)); };

    auto text = [&](const char* key, juce::String fallback) {
        const juce::var* v = find(key);
        return v != nullptr && v->isString() ? v->toString() : fallback;
    };
    auto list = [&](const char* key) {
        const juce::var* v = find(key);
        return v != nullptr && v->isArray() ? fromArray(*v) : juce::StringArray();
    };
    // A boolean, a 32-bit integer or a floating number; a wider integer counts as absent.
    auto flag = [&](const char* key, bool fallback) {
        const juce::var* v = find(key);
        if (v != nullptr && (v->isBool() || v->isInt() || v->isDouble()))
            return bool(*v);
        return fallback;
    };
    // A number whose truncated value lies in lo..hi; booleans and strings count as absent.
    auto choice = [&](const char* key, int lo, int hi, int32_t fallback) {
        const juce::var* v = find(key);
        if (v == nullptr || !isNumber(*v))
            return fallback;
        // The range is tested after truncation: with 0..2, 2.9 is taken as 2, while 3 gives the
        // fallback and is not pulled down to 2.
        const int64_t i = toInteger(*v);
        return i >= lo && i <= hi ? int32_t(i) : fallback;
    };

    authorName = text("authorName", fresh.authorName);
    roles = list("roles");
    signEverySave = flag("signEverySave", fresh.signEverySave);
    anonymousUsage = flag("anonymousUsage", fresh.anonymousUsage);
    computerKeyboard = flag("computerKeyboard", fresh.computerKeyboard);

    // The default stands only when the key is absent. A number outside the range moves to the
    // nearer end: 300 gives 240.
    standaloneTempo = fresh.standaloneTempo;
    if (const juce::var* v = find("standaloneTempo"))
        standaloneTempo = std::clamp(toNumber(*v), 40.0, 240.0);

    knobPickup = choice("knobPickup", 0, 2, fresh.knobPickup);
    presetsCarryMidiMap = flag("presetsCarryMidiMap", fresh.presetsCarryMidiMap);
    programChange = flag("programChange", fresh.programChange);
    playingQuality = choice("playingQuality", 0, 2, fresh.playingQuality);
    bounceQuality = choice("bounceQuality", 0, 2, fresh.bounceQuality);
    presetsChangeQuality = flag("presetsChangeQuality", fresh.presetsChangeQuality);
    sleepWhenSilent = flag("sleepWhenSilent", fresh.sleepWhenSilent);
    cutTails = flag("cutTails", fresh.cutTails);
    cpuMeter = flag("cpuMeter", fresh.cpuMeter);

    {
        // Only a value that truncates to 30 selects 30; an absent key counts as 0 and so gives 60,
        // as does 45.
        const juce::var* v = find("screenRefresh");
        screenRefresh = (v != nullptr ? toInteger(*v) : 0) == 30 ? 30 : 60;
    }

    keepOldVersions = flag("keepOldVersions", fresh.keepOldVersions);
    openWith = choice("openWith", 0, 2, fresh.openWith);
    scanOnStart = flag("scanOnStart", fresh.scanOnStart);
    lastPreset = text("lastPreset", fresh.lastPreset);
    presetFolder = text("presetFolder", fresh.presetFolder);
    sampleFolder = text("sampleFolder", fresh.sampleFolder);

    windowSizePercent = fresh.windowSizePercent;
    if (const juce::var* v = find("windowSizePercent")) {
        // The value must match a listed size after truncation: 125.7 is taken as 125, while 110
        // matches none and leaves the default.
        const int64_t w = toInteger(*v);
        for (const int allowed : {65, 80, 100, 125, 150, 175, 190})
            if (w == allowed)
                windowSizePercent = allowed;
    }

    animate = flag("animate", fresh.animate);
    tooltips = flag("tooltips", fresh.tooltips);
    hoverHelp = flag("hoverHelp", fresh.hoverHelp);
    valuesWhileTurning = flag("valuesWhileTurning", fresh.valuesWhileTurning);
    knobDrag = fresh.knobDrag;
    if (const juce::var* v = find("knobDrag"); v != nullptr && isNumber(*v))
        knobDrag = int32_t(toInteger(*v));

    // The inner clamp keeps the double within what a float can hold, since converting a larger one
    // is undefined: 1e300 becomes 1e30 and then 2.5.
    dragSensitivity = fresh.dragSensitivity;
    if (const juce::var* v = find("dragSensitivity"))
        dragSensitivity = std::clamp(float(std::clamp(toNumber(*v), -1.0e30, 1.0e30)), 0.4f, 2.5f);

    mouseWheel = flag("mouseWheel", fresh.mouseWheel);
    doubleClick = choice("doubleClick", 0, 1, fresh.doubleClick);
    openOn = choice("openOn", 0, 3, fresh.openOn);

    // Unlike `choice`, an out-of-range page goes to the nearer end: 7 becomes 3 and -1 becomes 0.
    lastPage = fresh.lastPage;
    if (const juce::var* v = find("lastPage"))
        lastPage = int32_t(std::clamp<int64_t>(toInteger(*v), 0, 3));

    theme = text("theme", fresh.theme);
    patcherBlend = flag("patcherBlend", fresh.patcherBlend);
    checkAutomatically = flag("checkAutomatically", fresh.checkAutomatically);
    favourites = list("favourites");

    auto lists = [&](const char* key, std::array<juce::StringArray, 4>& out) {
        // Emptied first so that no old entry survives: a missing key leaves four empty lists, and
        // an array of two fills the first two. Entries past the fourth are ignored.
        out = {};
        const juce::var* v = find(key);
        if (v == nullptr || !v->isArray())
            return;
        for (int i = 0; i < 4 && i < v->size(); ++i)
            out[size_t(i)] = fromArray((*v)[i]);
    };
    lists("userSoundFolders", userSoundFolders);
    lists("userSoundFiles", userSoundFiles);

    stemsFolder = text("stemsFolder", fresh.stemsFolder);
    deckFolder = text("deckFolder", fresh.deckFolder);
    captureFolder = text("captureFolder", fresh.captureFolder);

    dice = fresh.dice;
    if (const juce::var* v = find("dice"); v != nullptr && v->getDynamicObject() != nullptr) {
        // Only numeric members are copied over; a missing or unfit one is left out of `j` for
        // fromJson to deal with. A double holds integers exactly up to 2^53.
        Json j = Json::object();
        for (const char* key : {"aims", "only", "reach", "cpu"}) {
            const juce::var member = v->getProperty(juce::Identifier(key), {});
            if (isNumber(member))
                j[key] = double(member);
        }
        dice = flow::DiceSettings::fromJson(j);
    }
}

// Properties keep the order they are set in, which fixes the order in the file. Ranges are applied
// in reload and not here, so a member is written just as it was assigned.
juce::var AppSettings::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty("version", 1);
    o->setProperty("authorName", authorName);
    o->setProperty("roles", toArray(roles));
    o->setProperty("signEverySave", signEverySave);
    o->setProperty("anonymousUsage", anonymousUsage);
    o->setProperty("computerKeyboard", computerKeyboard);
    o->setProperty("standaloneTempo", standaloneTempo);
    o->setProperty("knobPickup", int(knobPickup));
    o->setProperty("presetsCarryMidiMap", presetsCarryMidiMap);
    o->setProperty("programChange", programChange);
    o->setProperty("playingQuality", int(playingQuality));
    o->setProperty("bounceQuality", int(bounceQuality));
    o->setProperty("presetsChangeQuality", presetsChangeQuality);
    o->setProperty("sleepWhenSilent", sleepWhenSilent);
    o->setProperty("cutTails", cutTails);
    o->setProperty("cpuMeter", cpuMeter);
    o->setProperty("screenRefresh", int(screenRefresh));
    o->setProperty("keepOldVersions", keepOldVersions);
    o->setProperty("openWith", int(openWith));
    o->setProperty("scanOnStart", scanOnStart);
    o->setProperty("lastPreset", lastPreset);
    o->setProperty("presetFolder", presetFolder);
    o->setProperty("sampleFolder", sampleFolder);
    o->setProperty("windowSizePercent", int(windowSizePercent));
    o->setProperty("animate", animate);
    o->setProperty("tooltips", tooltips);
    o->setProperty("hoverHelp", hoverHelp);
    o->setProperty("valuesWhileTurning", valuesWhileTurning);
    o->setProperty("knobDrag", int(knobDrag));
    o->setProperty("dragSensitivity", double(dragSensitivity));
    o->setProperty("mouseWheel", mouseWheel);
    o->setProperty("doubleClick", int(doubleClick));
    o->setProperty("openOn", int(openOn));
    o->setProperty("lastPage", int(lastPage));
    o->setProperty("theme", theme);
    o->setProperty("patcherBlend", patcherBlend);
    o->setProperty("checkAutomatically", checkAutomatically);
    o->setProperty("favourites", toArray(favourites));
    o->setProperty("userSoundFolders", toListsVar(userSoundFolders));
    o->setProperty("userSoundFiles", toListsVar(userSoundFiles));
    o->setProperty("stemsFolder", stemsFolder);
    o->setProperty("deckFolder", deckFolder);
    o->setProperty("captureFolder", captureFolder);
    o->setProperty("dice", toDiceVar(dice));
    return juce::var(o);
}

// The file is written before the listeners run, so a member changed by a listener needs another
// save to reach it. The list may shrink during the round: with three listeners, if the one at
// index 2 removes itself and the one at 1, index 1 is past the end and is skipped, and 0 is told
// next.
bool AppSettings::save()
{
    const std::string text = juce::JSON::toString(toVar(), false).toStdString();
    const bool written = writeFileReplacing(settingsFile(), withCrlf(text));
    // Backwards by index, so a listener may remove itself or another while being told.
    for (size_t i = listeners_.size(); i-- > 0;)
        if (i < listeners_.size())
            listeners_[i]->settingsChanged();
    return written;
}

void AppSettings::addListener(Listener* l)
{
    // Refusing null and repeats lets save call the entries unchecked and makes one removeListener
    // enough. The pointers are not owned, so a listener must be removed before it is destroyed.
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void AppSettings::removeListener(Listener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

} // namespace vtl::plugin
