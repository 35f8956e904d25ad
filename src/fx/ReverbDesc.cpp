// The Reverb's description: its types and characters, knobs and variants.
#include "fx/Reverb.h"
#include "fx/ReverbEffect.h"

#include <string>
#include <vector>

namespace vtl::fx {

using b::knob;

namespace reverb {

// A row's position in kType is its type number, so reordering rows would break kSpring, the Type
// enum and the cases in ReverbVariant: Spring is the fourth row and therefore type 3. A
// character's position in its row is likewise its number.
struct TypeRow {
    const char* name;
    const char* characters[8];
};

// Types in menu order with their characters; Convolution's name the built-in
// impulse responses.
constexpr TypeRow kType[] = {
    {"Hall", {"Smooth", "Random", "Vintage", "Cathedral", "Chamber", "Dark", "Bright", "Ethereal"}},
    {"Room", {"Studio", "Booth", "Bedroom", "Live", "Chamber", "Tile", "Garage", "Warehouse"}},
    {"Plate", {"Classic", "Vintage", "Modern", "Vocal", "Drum", "Bright", "Dark", "Shimmer"}},
    {"Spring", {"Surf", "Amp", "Studio", "Cheap", "Outboard", "Long Pipe", "Dub", "Lo-Fi"}},
    {"Digital", {"Concert B", "Small A", "Large B", "Vocal Plate", "Perc Plate", "Constant", "Chamber", "Room A"}},
    {"Vintage", {"Classic", "Bright", "Metal", "Space", "Cheap", "Warm", "Gated", "Cathedral"}},
    {"Basin", {"Basin", "Cavern", "Abyss", "Glacier", "Chasm", "Fog", "Void", "Bloom"}},
    {"Shimmer", {"Shimmer", "Angel", "Ice", "Choir", "Sparkle", "Deep", "Ghost", "Cascade"}},
    {"Convolution", {"Hall", "Room", "Chamber", "Cathedral", "Plate", "Ambience", "Cave", "Tunnel"}},
};

// The variant records and everything they point to.
struct Store {
    // The variants below hold the addresses of these members, so a Store must stay where it was
    // built: a copy's variants would still point into the original. ReverbVariant therefore keeps
    // its single Store in a static.
    std::string noName;
    std::string duck = "Duck";
    std::string reverse = "Reverse";
    std::string springs = "Springs";
    std::string program = "Program";
    std::string space = "Space";
    std::vector<std::string> springCounts = {"1 Spring",  "2 Springs", "3 Springs",
                                             "4 Springs", "5 Springs", "6 Springs"};
    // Slots 2 and 3 are never filled or pointed to, since Spring shares those knobs with the kind.
    KnobDesc springKnobs[kNumKnobs];
    KindVariant room, spring, digital, convolution;

    Store()
    {
        // The index is the knob's slot in the kind, and a slot can change its meaning here: 10 is
        // High Cut in the kind but Low Cut for Spring, and 11 is Low Cut there but Width here.
        // Code that reads a knob by number has to know the type first.
        KnobDesc* k = springKnobs;
        k[0] = knob("Size", "Spring tension: the time between boings, 12 to 120 ms, and their pitch.", "", 0, 100, 50);
        k[1] = knob("Decay", "Dwell: how long the springs keep ringing.", "", 0, 100, 50);
        k[4] = knob("Pre-Delay", "A gap before the springs answer, 0 to 150 ms.", "ms", 0, 150, 0, 0.386853f);
        k[5] = knob("Transition", "How high the metallic zing of the chirp reaches.", "", 0, 100, 50);
        k[6] = knob("Shake", "Rattle and turbulence, like kicking the amp.", "", 0, 100, 0);
        k[7] = knob("Dispersion", "How big the spring chirp is.", "", 0, 100, 50);
        k[8] = knob("Damping", "High-end loss inside the springs. Up = darker drips.", "", 0, 100, 40);
        k[9] = knob("Drive", "Saturates the sound going into the tank.", "", 0, 100, 20);
        k[10] = knob("Low Cut", "Removes lows from the reverb.", "Hz", 20, 1000, 80, 0.343139f);
        k[11] = knob("Width", "Stereo width of the spring tail.", "", 0, 100, 60);

        room.pillNames = {&noName, nullptr, &duck};

        // Entries 2 and 3 stay null, and Reverb::plain reads a null entry as "use the kind's
        // knob", so Tone and Mix convert with the shared ranges. The other ten convert with
        // Spring's own: Pre-Delay ends at 150 ms instead of 250.
        for (int i = 0; i < kNumKnobs; ++i)
            if (i != 2 && i != 3) // Tone and Mix stay the kind's
                spring.knobs[size_t(i)] = &springKnobs[i];
        spring.pillNames = {&noName, nullptr, &duck};
        spring.menuNames = {nullptr, &springs};
        spring.menu2Options = &springCounts;

        digital.menuNames = {&program, nullptr};

        // The third pill is the one scheduleConvolution reads as pill3 to reverse the response.
        // The second has no use as a freeze here, since holdsTail ignores it for this type.
        convolution.pillNames = {nullptr, &noName, &reverse};
        convolution.menuNames = {&space, nullptr};
    }
};

// High Cut at its top is off (Spring's knob 11 is its Low Cut).
std::string reverbKnobText(int type, int knob, float x)
{
    // Knobs count from 0, so 10 is the eleventh. The limit sits just below 1 so that a position
    // that rounds slightly short of the top still reads "Off": 0.9995 does, 0.99 does not.
    return type != kSpring && knob == 10 && x >= 0.999f ? "Off" : "";
}

} // namespace reverb

const KindDesc& ReverbDesc()
{
    // The lambda runs once, on the first call, and later calls return the same object. Reverb's
    // constructor makes that call, so the strings and vectors exist before an instance first
    // converts a knob through plain.
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Reverb;
        for (const reverb::TypeRow& t : reverb::kType)
            d.types.push_back(TypeDesc{t.name, "", {std::begin(t.characters), std::end(t.characters)}});
        // Slot order is a contract with the effect, which reads the smoothed values by the same
        // numbers: controlConvolution takes 0 for stretch, 1 for fade, and 6 and 7 for its two
        // blends. Moving a knob here means changing those reads too.
        KnobDesc* k = d.knobs.data();
        k[0] = knob("Size", "How big the space is. Up = a bigger hall, down = a small room.", "", 0, 100, 50);
        k[1] = knob("Decay", "How long the tail lasts. Up = a long wash, down = a quick room.", "", 0, 100, 50);
        k[2] = knob("Tone", "Dark to bright tail. 50 is neutral.", "", 0, 100, 50, 1.0f, true);
        k[3] = knob("Mix", "Dry against wet. 100 = only reverb.", "%", 0, 100, 30);
        k[4] = knob("Pre-Delay", "A gap before the reverb starts, 0 to 250 ms.", "ms", 0, 250, 0, 0.378235f);
        k[5] = knob("Attack", "The tail swells in over 0 to 300 ms instead of arriving at once.", "ms", 0, 300, 0,
                    0.386853f);
        k[6] = knob("Early Diffusion", "Smears the first echoes together. Down = grainy, up = one smooth start.", "", 0,
                    100, 70);
        k[7] = knob("Late Diffusion", "Smears the tail together. Down = sparse and metallic, up = a dense wash.", "", 0,
                    100, 70);
        k[8] = knob("Mod Rate", "Speed of the slow wobble in the tail. Needs Mod on.", "Hz", 0.05f, 7, 0.5f, 0.311328f);
        k[9] = knob("Mod Depth", "How far the tail wobbles in pitch. Needs Mod on.", "", 0, 100, 30);
        k[10] = knob("High Cut", "Removes treble from the tail. All the way up = off.", "Hz", 1000, 20000, 20000,
                     0.444854f);
        k[11] = knob("Low Cut", "Removes lows from the reverb.", "Hz", 20, 1000, 20, 0.343139f);
        d.pillNames = {"Mod", "Freeze", ""};
        d.menuNames = {"Character", "Mod Mode"};
        // These options belong to the kind; Spring swaps the whole list for its six spring counts.
        d.menu2Options = {"Off", "Subtle", "Lush", "Chorale", "Random", "Chaos", "Drift", "Ensemble"};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = reverb::reverbKnobText;
        d.card = CardStart{.menu2 = 2.0f, .pills = {1.0f, 0.0f, 0.0f}};
        d.dice = DiceHints{.placedAs = Kind::Reverb, .longMix = true};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* ReverbVariant(int type)
{
    // Static storage keeps the returned pointers valid between calls, so callers may hold them
    // without owning them.
    static const reverb::Store store;
    // Cases 1, 4 and 8 are kRoom, kDigital and kConvolution. Any other number gets null, including
    // Hall's 0, so a caller must test the result before reading its knobs, as Reverb::plain does.
    switch (type) {
    case 1: return &store.room;
    case reverb::kSpring: return &store.spring;
    case 4: return &store.digital;
    case 8: return &store.convolution;
    default: return nullptr;
    }
}

} // namespace vtl::fx
