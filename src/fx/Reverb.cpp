#include "fx/Reverb.h"

#include "content/SampleData.h"
#include "core/Rng.h"
#include "fx/Convolver.h"
#include "fx/Delay.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/FxInstanceData.h"
#include "fx/Ramp.h"
#include "fx/ReverbIrs.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <string>
#include <vector>

namespace vtl::fx {

using b::knob;

namespace reverb {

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

constexpr int kSpring = 3;

// The variant records and everything they point to.
struct Store {
    std::string noName;
    std::string duck = "Duck";
    std::string reverse = "Reverse";
    std::string springs = "Springs";
    std::string program = "Program";
    std::string space = "Space";
    std::vector<std::string> springCounts = {"1 Spring",  "2 Springs", "3 Springs",
                                             "4 Springs", "5 Springs", "6 Springs"};
    KnobDesc springKnobs[kNumKnobs];
    KindVariant room, spring, digital, convolution;

    Store()
    {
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

        for (int i = 0; i < kNumKnobs; ++i)
            if (i != 2 && i != 3) // Tone and Mix stay the kind's
                spring.knobs[size_t(i)] = &springKnobs[i];
        spring.pillNames = {&noName, nullptr, &duck};
        spring.menuNames = {nullptr, &springs};
        spring.menu2Options = &springCounts;

        digital.menuNames = {&program, nullptr};

        convolution.pillNames = {nullptr, &noName, &reverse};
        convolution.menuNames = {&space, nullptr};
    }
};


enum Type { kHall = 0, kRoom = 1, kPlate = 2, kDigital = 4, kVintage = 5, kConvolution = 8 };

// Size scale and decay time (s) at knob 0 and 1; Spring and Convolution use
// their own formulas.
struct Range {
    float sizeMin, sizeMax, decayMin, decayMax;
};
constexpr Range kRange[9] = {
    {0.45f, 1.6f, 0.4f, 18.0f}, {0.12f, 0.65f, 0.12f, 4.0f}, {0.45f, 1.35f, 0.3f, 10.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},   {0.45f, 1.35f, 0.3f, 15.0f}, {0.3f, 1.2f, 0.2f, 10.0f},
    {1.0f, 3.2f, 1.5f, 60.0f},  {0.6f, 2.0f, 0.8f, 30.0f},   {1.0f, 1.0f, 1.0f, 1.0f},
};

// The spring's characters.
struct SpringVoice {
    float timeMul, decayMul, dispersionAdd, dampingAdd, driveAdd, transitionHz, lofi;
};
constexpr SpringVoice kSpringVoice[8] = {
    {1.0f, 1.1f, 0.1f, 0.0f, 0.1f, 6000, 0.0f},   {0.9f, 1.0f, 0.0f, 0.1f, 0.15f, 5000, 0.0f},
    {1.1f, 1.0f, -0.1f, 0.0f, 0.0f, 8000, 0.0f},  {0.7f, 0.8f, 0.15f, 0.2f, 0.2f, 3500, 0.3f},
    {1.2f, 1.2f, 0.0f, -0.1f, 0.0f, 9000, 0.0f},  {1.8f, 1.5f, 0.1f, 0.0f, 0.0f, 6000, 0.0f},
    {1.3f, 1.6f, 0.05f, 0.15f, 0.2f, 4500, 0.0f}, {0.8f, 0.9f, 0.1f, 0.25f, 0.3f, 2800, 0.6f},
};

// Network line and allpass lengths in ms at size scale 1.
constexpr float kLineMs[16] = {23.1f, 26.7f, 29.3f, 31.9f, 35.3f, 38.9f, 41.3f, 44.7f,
                               49.1f, 53.3f, 57.7f, 62.9f, 67.1f, 72.7f, 79.3f, 87.1f};
constexpr float kApMs[16] = {2.3f, 3.1f, 3.7f, 4.3f, 4.9f, 5.3f, 5.9f, 6.7f,
                             2.9f, 3.4f, 4.1f, 4.6f, 5.1f, 5.6f, 6.2f, 7.1f};
// Early-reflection taps in ms.
constexpr float kErMs[12] = {4.3f, 7.9f, 11.3f, 14.9f, 19.7f, 23.3f, 28.1f, 33.7f, 39.1f, 45.7f, 52.3f, 61.1f};
// The right channel's taps, 7 % later.
constexpr std::array<float, 12> kErMsRight = [] {
    std::array<float, 12> r{};
    for (int k = 0; k < 12; ++k)
        r[size_t(k)] = kErMs[k] * 1.07f;
    return r;
}();
// The taps' signed gains per channel: alternating signs, the right's flipped
// every third tap, falling by 0.85 a tap.
constexpr std::array<std::array<float, 12>, 2> kErWeight = [] {
    std::array<std::array<float, 12>, 2> w{};
    float gain = 1.0f;
    for (int k = 0; k < 12; ++k) {
        const float sign = k % 2 == 0 ? 1.0f : -1.0f;
        const float signR = k % 3 == 0 ? -sign : sign;
        w[0][size_t(k)] = sign * gain;
        w[1][size_t(k)] = signR * gain;
        gain *= 0.85f;
    }
    return w;
}();
// Per-spring delay factors.
constexpr float kSpringMul[6] = {1.0f, 1.137f, 0.883f, 1.271f, 0.791f, 1.423f};

// How a character revoices its type.
struct Voice {
    float sizeMul, decayMul, dampMul, tiltAdd, earlyDiffMul, lateDiffMul, erLevel, modDepthMul, modRateMul, highCutHz,
        grit, shimmerSemis1, shimmerSemis2, shimmerAmount, gate;
    int modMode; // -1: menu 2 decides
    float minAttackMs;
};

constexpr Voice kDefaultVoice = {1, 1, 1, 0, 1, 1, 0, 1, 1, 20000, 0, 12, 0, 0, 0, -1, 0};

// Hall, Room, Plate, Digital, Vintage, Basin and Shimmer, eight characters each.
constexpr Voice kVoice[56] = {
    {1, 1, 0.55f, 0, 1, 1, 0.4f, 1, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {1, 1, 0.5f, 0, 0.9f, 1, 0.4f, 1.3f, 0.8f, 20000, 0, 12, 0, 0, 0, 4, 0},
    {0.95f, 0.9f, 0.35f, -0.15f, 0.8f, 0.9f, 0.35f, 0.8f, 0.7f, 9000, 0, 12, 0, 0, 0, -1, 0},
    {1.4f, 1.7f, 0.45f, -0.05f, 1, 1, 0.25f, 0.9f, 0.6f, 16000, 0, 12, 0, 0, 0, -1, 0},
    {0.7f, 0.7f, 0.55f, 0.05f, 0.9f, 0.9f, 0.6f, 0.7f, 1, 18000, 0, 12, 0, 0, 0, -1, 0},
    {1.05f, 1.1f, 0.28f, -0.35f, 1, 1, 0.35f, 1, 1, 7000, 0, 12, 0, 0, 0, -1, 0},
    {0.95f, 0.95f, 0.85f, 0.3f, 1, 1, 0.45f, 1, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {1.25f, 1.5f, 0.65f, 0.1f, 1, 1, 0.15f, 1.8f, 0.7f, 20000, 0, 12, 0, 0, 0, -1, 0},
    // Room
    {1, 1, 0.5f, 0, 1, 1, 0.9f, 0.4f, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {0.45f, 0.5f, 0.4f, -0.1f, 0.8f, 0.8f, 1, 0.2f, 1, 16000, 0, 12, 0, 0, 0, -1, 0},
    {0.7f, 0.75f, 0.35f, -0.15f, 0.9f, 0.9f, 0.85f, 0.3f, 1, 14000, 0, 12, 0, 0, 0, -1, 0},
    {1.3f, 1.3f, 0.6f, 0.05f, 1, 1, 0.85f, 0.5f, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {1.1f, 1.5f, 0.6f, 0, 1, 1, 0.7f, 0.5f, 1, 18000, 0, 12, 0, 0, 0, -1, 0},
    {0.9f, 1.3f, 0.9f, 0.25f, 0.6f, 0.7f, 1, 0.3f, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {1.5f, 1.6f, 0.6f, 0.05f, 0.7f, 0.8f, 0.95f, 0.4f, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {2.2f, 2.2f, 0.45f, -0.05f, 0.9f, 1, 0.75f, 0.5f, 1, 18000, 0, 12, 0, 0, 0, -1, 0},
    // Plate
    {1, 1, 0.75f, 0.1f, 1, 1, 0, 1, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {1, 1, 0.55f, -0.1f, 0.9f, 0.9f, 0, 0.8f, 1, 10000, 0, 12, 0, 0, 0, -1, 0},
    {1.1f, 1.1f, 0.8f, 0.15f, 1, 1, 0, 1.2f, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {0.9f, 0.9f, 0.7f, 0.05f, 1, 1, 0, 1, 1, 16000, 0, 12, 0, 0, 0, -1, 0},
    {0.75f, 0.6f, 0.85f, 0.2f, 1, 1, 0, 0.6f, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {1, 1, 0.95f, 0.35f, 1, 1, 0, 1, 1, 20000, 0, 12, 0, 0, 0, -1, 0},
    {1, 1.1f, 0.35f, -0.3f, 1, 1, 0, 1, 1, 8000, 0, 12, 0, 0, 0, -1, 0},
    {1.1f, 1.3f, 0.9f, 0.25f, 1, 1, 0, 1.6f, 1.3f, 20000, 0, 12, 0, 0.25f, 0, -1, 0},
    // Digital
    {1.2f, 1.2f, 0.55f, 0, 1, 1, 0.25f, 1.2f, 1, 12000, 0, 12, 0, 0, 0, -1, 0},
    {0.55f, 0.5f, 0.6f, 0.1f, 0.9f, 0.9f, 0.4f, 0.8f, 1, 12000, 0, 12, 0, 0, 0, -1, 0},
    {1.5f, 1.5f, 0.45f, -0.1f, 1, 1, 0.2f, 1.2f, 1, 11000, 0, 12, 0, 0, 0, -1, 0},
    {0.9f, 0.9f, 0.75f, 0.1f, 1, 1, 0, 1, 1, 12000, 0, 12, 0, 0, 0, -1, 0},
    {0.7f, 0.6f, 0.85f, 0.2f, 1, 1, 0, 0.7f, 1, 12000, 0, 12, 0, 0, 0, -1, 0},
    {1, 1, 0.6f, 0, 1.1f, 1.1f, 0, 1, 1, 12000, 0, 12, 0, 0, 0, -1, 0},
    {0.8f, 0.9f, 0.55f, 0, 0.9f, 0.9f, 0.5f, 0.8f, 1, 11000, 0, 12, 0, 0, 0, -1, 0},
    {0.5f, 0.45f, 0.5f, 0, 0.8f, 0.8f, 0.6f, 0.6f, 1, 11000, 0, 12, 0, 0, 0, -1, 0},
    // Vintage
    {1, 1, 0.5f, 0, 0.9f, 0.9f, 0.3f, 0.6f, 1, 10000, 0.4f, 12, 0, 0, 0, -1, 0},
    {1, 1, 0.8f, 0.25f, 0.9f, 0.9f, 0.3f, 0.6f, 1, 14000, 0.35f, 12, 0, 0, 0, -1, 0},
    {0.8f, 1.2f, 0.9f, 0.15f, 0.4f, 0.3f, 0.2f, 0.3f, 1, 12000, 0.5f, 12, 0, 0, 0, -1, 0},
    {1.5f, 1.8f, 0.55f, 0, 1, 1, 0.15f, 1, 0.7f, 10000, 0.4f, 12, 0, 0, 0, -1, 0},
    {0.7f, 0.8f, 0.4f, -0.1f, 0.7f, 0.7f, 0.3f, 0.4f, 1, 7000, 0.8f, 12, 0, 0, 0, -1, 0},
    {1, 1.1f, 0.35f, -0.2f, 1, 1, 0.3f, 0.6f, 1, 8000, 0.3f, 12, 0, 0, 0, -1, 0},
    {0.9f, 1.6f, 0.6f, 0.1f, 1, 1, 0.4f, 0.3f, 1, 12000, 0.4f, 12, 0, 0, 1, -1, 0},
    {1.6f, 2, 0.45f, -0.05f, 1, 1, 0.2f, 0.8f, 0.7f, 9000, 0.4f, 12, 0, 0, 0, -1, 0},
    // Basin
    {1, 1, 0.3f, -0.15f, 1, 1, 0.15f, 1, 1, 9000, 0, 12, 0, 0, 0, -1, 0},
    {0.85f, 0.8f, 0.35f, -0.1f, 0.8f, 0.9f, 0.4f, 0.8f, 1, 10000, 0, 12, 0, 0, 0, -1, 0},
    {1.3f, 1.6f, 0.2f, -0.3f, 1, 1, 0.1f, 1.2f, 0.6f, 6000, 0, 12, 0, 0, 0, -1, 0},
    {1.1f, 1.4f, 0.55f, 0.15f, 1, 1, 0.1f, 0.6f, 0.4f, 14000, 0, 12, 0, 0, 0, -1, 0},
    {1.4f, 1.2f, 0.3f, -0.2f, 0.7f, 0.8f, 0.5f, 0.9f, 1, 8000, 0, 12, 0, 0, 0, -1, 0},
    {0.9f, 1, 0.18f, -0.4f, 1, 1, 0.05f, 1.4f, 1.2f, 5000, 0, 12, 0, 0, 0, -1, 0},
    {1.5f, 2, 0.25f, -0.25f, 1, 1, 0, 1.6f, 0.5f, 7000, 0, 12, 0, 0, 0, -1, 0},
    {1, 1.2f, 0.45f, 0.05f, 1, 1, 0.1f, 1.2f, 1, 12000, 0, 12, 0, 0, 0, -1, 180},
    // Shimmer
    {1, 1, 0.6f, 0.05f, 1, 1, 0.1f, 1, 1, 16000, 0, 12, 0, 0.45f, 0, -1, 0},
    {1.2f, 1.3f, 0.7f, 0.15f, 1, 1, 0.05f, 1.3f, 0.8f, 18000, 0, 12, 0, 0.6f, 0, -1, 0},
    {0.9f, 1.1f, 0.85f, 0.3f, 1, 1, 0.1f, 0.7f, 1, 20000, 0, 12, 24, 0.45f, 0, -1, 0},
    {1.1f, 1.2f, 0.55f, 0, 1, 1, 0.05f, 1.6f, 1.4f, 14000, 0, 12, 7, 0.5f, 0, -1, 0},
    {0.8f, 1, 0.9f, 0.35f, 1, 1, 0.1f, 0.8f, 1, 20000, 0, 24, 0, 0.4f, 0, -1, 0},
    {1.2f, 1.3f, 0.4f, -0.2f, 1, 1, 0.1f, 1, 0.8f, 10000, 0, -12, 0, 0.5f, 0, -1, 0},
    {1.3f, 1.6f, 0.35f, -0.15f, 1, 1, 0, 1.4f, 0.6f, 9000, 0, 12, 0, 0.3f, 0, -1, 0},
    {1.1f, 1.4f, 0.65f, 0.1f, 1, 1, 0.05f, 1.1f, 1, 16000, 0, 12, 19, 0.55f, 0, -1, 0},
};

const Voice& voiceOf(int type, int character)
{
    if (type == kSpring || type == kConvolution)
        return kDefaultVoice;
    const int row = type < kSpring ? type : type - 1;
    return kVoice[row * 8 + character];
}

// A slowly gliding random value between seeded draws.
struct RandomSource {
    Rng rng;
    float from = 0.0f;
    float to = 0.0f;
    double phase = 0.0;

    float advance(double increment) noexcept
    {
        phase += increment;
        if (phase >= 1.0) {
            phase -= std::floor(phase);
            from = to;
            to = rng.bipolar();
        }
        return from + (to - from) * float(0.5 - 0.5 * std::cos(std::numbers::pi * phase));
    }
};

// Ring reads. `linear` counts from the most recent sample (0 returns it);
// `before` is a cubic read at delay d from the sample about to be written.
inline float linear(const DelayLine& line, float x) noexcept
{
    x = std::clamp(x, 0.0f, float(line.mask - 2));
    const int i = int(x);
    const float t = x - float(i);
    const float a = line.ago(i + 1);
    return a + (line.ago(i + 2) - a) * t;
}

inline float before(const DelayLine& line, float d) noexcept
{
    if (!(d >= 1.0f))
        return line.ago(1);
    return line.cubic(std::clamp(d - 1.0f, 1.0f, float(line.mask - 2)));
}

// Schroeder allpass: v = read(d), u = x + g v written, out v - g u.
inline float allpass(DelayLine& line, float x, float d, float g) noexcept
{
    const float v = before(line, d);
    const float u = flush(x + g * v);
    line.write(u);
    return v - g * u;
}

inline float quantise(float x, float q) noexcept
{
    return std::round(x * q) / q;
}

// Clears a ring that took at most `writes` writes since it was last zeroed
// with its write slot at 0: only those slots can hold anything.
inline void clearWritten(DelayLine& line, uint64_t writes) noexcept
{
    std::fill_n(line.buffer.begin(), std::min(writes, uint64_t(line.buffer.size())), 0.0f);
    line.writePos = 0;
}

// a where `mask` is all ones, b where it is zero, bit for bit.
inline float pick(uint32_t mask, float a, float b) noexcept
{
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

// A spring's ring and shake; its filter states are lanes of SpringLanes.
struct Spring {
    DelayLine ring;
    static constexpr uint64_t kShakeSeed = 0xc33d8239391d6fa8ull;
    RandomSource shake{Rng::withState(kShakeSeed), 0.0f, 0.0f, 1.0};

    void clearState(uint64_t writes) noexcept
    {
        shake = {Rng::withState(kShakeSeed), 0.0f, 0.0f, 1.0};
        clearWritten(ring, writes);
    }
};

// The springs' filter states, one lane per spring (six of eight used): the
// sixteen dispersion allpasses, the transition filter and the damping.
struct SpringLanes {
    static constexpr int kLanes = 8;
    alignas(16) float x1[16][kLanes] = {}, x2[16][kLanes] = {}, y1[16][kLanes] = {}, y2[16][kLanes] = {};
    alignas(16) float s1[kLanes] = {}, s2[kLanes] = {}, z[kLanes] = {};
};

struct PitchLine {
    DelayLine ring;
    int window = 1;
    double phase = 0.0;
    float lp = 0.0f;
};

struct OutputFilters {
    b::BiquadF highCut, lowCut;
    float tilt = 0.0f;
};

// The random sources' reset states.
struct RandomStart {
    uint64_t state;
    float from, to;
};
constexpr RandomStart kRandomStart[16] = {
    {0x948ed29033a32831ull, -0.9962976f, -0.7449055f}, {0xa63892acb9aaa8daull, 0.0328107f, 0.3793072f},
    {0x3df7c46c27d5f660ull, 0.4703405f, 0.8628693f},   {0x4edd655347334de1ull, -0.6634705f, -0.5110228f},
    {0x42da0f349912a5ffull, 0.8429695f, 0.0762795f},   {0xe643d08d087ea9c9ull, 0.9709649f, -0.0344913f},
    {0x7ae3657cb125279eull, -0.9591084f, 0.5705680f},  {0xa55a11d7167e2002ull, 0.2158010f, -0.4861710f},
    {0x6a933ad0f558706full, 0.4253814f, -0.8477073f},  {0x77a5db69aa612080ull, -0.0093093f, -0.5089926f},
    {0x61b2ffe8fb0eaf17ull, -0.2753562f, -0.6690474f}, {0x63367d6e1bcca424ull, 0.1809723f, -0.1754327f},
    {0x67c8b690dcaab6faull, 0.2888999f, 0.8049142f},   {0xf9a4153598781c43ull, 0.8006917f, 0.1139504f},
    {0x823b72fcb461c7dcull, 0.9453229f, 0.1988019f},   {0xe94c57f38ed4039bull, -0.2829039f, 0.8961084f},
};

class Reverb final : public FxBase {
public:
    Reverb() { (void)ReverbDesc(); }

    Kind kind() const override { return Kind::Reverb; }

    void setInstanceData(const FxInstanceData* data, EffectHost*) override
    {
        userIr = data != nullptr ? data->runtimeIr.get() : nullptr;
    }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;
    bool holdsTail(const Params& params) const override
    {
        return std::clamp(int(params.type), 0, 8) != kConvolution && params.pill2;
    }
    float memorySeconds(const Params& params) const override
    {
        float s = (preDelay.value + attack.value) / sampleRate + 0.1f;
        if (std::clamp(int(params.type), 0, 8) == kConvolution)
            s += float(conv.effectiveLength()) / sampleRate;
        return s;
    }

private:
    void control(const Params& params);
    void controlSpring(const Params& params, int character);
    void scheduleConvolution(const Params& params, int character);
    void clearTypeState() noexcept;
    void wetSample(float inL, float inR, float& outL, float& outR) noexcept;
    void springs(float iL, float iR, float& outL, float& outR) noexcept;
    void plate(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept;
    void network(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept;
    float shimmer(int line, float y, float ratio) noexcept;
    void output(float& outL, float& outR, float level) noexcept;
    float plain(int knob) const noexcept
    {
        const KindVariant* v = ReverbVariant(type);
        const KnobDesc* d = v != nullptr ? v->knobs[size_t(knob)] : nullptr;
        return (d != nullptr ? *d : ReverbDesc().knobs[size_t(knob)]).toPlain(smoother.smoothed[size_t(knob)]);
    }

    KnobSmoother smoother;
    double sizeCoef = 0.0;
    int prevType = -1;
    int type = kHall;
    bool primed = false;
    Ramp dryGain, wetGain, preDelay, attack, sizeRamp, inputGain;
    float sizeSmooth = 1.0f;

    double lfoPhase[16] = {};
    RandomSource modRandom[16];
    Ramp modOffset[16];

    // Per-call values.
    float lineGain[16] = {}, lineDamp[16] = {}, apLength[16] = {}, lineLength[16] = {};
    float lateDiff = 0.0f, earlyDiff = 0.0f, erLevel = 0.0f, erScale = 1.0f;
    float diffuserDelay[2][4] = {};
    float modDepth = 0.0f;
    float shimmerAmount = 0.0f, shimmerDry = 1.0f, ratio1 = 2.0f, ratio2 = 1.0f;
    float lowGain = 1.0f, highGain = 1.0f;
    float grit = 0.0f, gate = 0.0f;
    int gateHold = 0;
    float plateScale = 1.0f, plateDecay = 0.0f, plateDamp = 0.0f, plateDd1 = 0.0f, plateDd2 = 0.0f, bandwidth = 1.0f;
    // Spring values.
    float springTime = 1.0f, springFeedback = 0.0f, dispersion = 0.2f, springDamp = 1.0f, drive = 1.0f,
          shakeAmount = 0.0f, springWidth = 0.5f, lofi = 0.0f;
    float svfA1 = 0.0f, svfA2 = 0.0f, svfA3 = 0.0f;
    int springCount = 1;
    // Convolution values.
    float inputBlend = 0.0f, outputBlend = 0.0f;

    bool highCutOn = false, lowCutOn = false, freezeOn = false, duckOn = false, modOn = false, voice2On = false;

    OutputFilters filters[2];
    float tiltCoef = 0.0f, shimmerCoef = 0.0f;
    float duckEnv = 0.0f, duckGain = 1.0f, gateEnv = 0.0f, gateGain = 1.0f;
    int gateCounter = 0;
    float duckAttack = 0.0f, duckRelease = 0.0f, gateAttack = 0.0f, gateRelease = 0.0f;
    double gritPhase = 0.0;
    float heldL = 0.0f, heldR = 0.0f;
    Rng rattle;
    float lastLevel = 0.0f; // input level of the current sample

    const SampleData* userIr = nullptr;

    // Samples run since the rings were last zeroed: all of them, and those
    // of the type (cleared again when the type changes); whether the
    // convolver was used since it was last cleared.
    uint64_t sinceClear = 0, sinceTypeClear = 0;
    bool convUsed = false;

    // Buffers.
    DelayLine preL, preR;
    DelayLine diffuser[2][4];
    DelayLine erDiffuser[2];
    DelayLine convDiffuser[4];
    // The sixteen feedback lines (rings 0..15) and their allpasses (16..31):
    // power-of-two rings in one block, each written once per sample, so one
    // count places every ring's write slot.
    std::vector<float> netStore;
    int netStart[32] = {}, netMask[32] = {};
    float netTop[32] = {}; // the highest cubic read position, mask - 2
    uint64_t netCount = 0; // writes since the last clear
    float lineDampState[16] = {};
    PitchLine pitch[8];
    DelayLine plateIn[4];
    DelayLine plateAp1[2], plateDelay1[2], plateAp2[2], plateDelay2[2];
    float plateBw = 0.0f, plateZ[2] = {}, plateOut[2] = {};
    Spring spring[6];
    SpringLanes springLanes;
    DelayLine chorus[2];
    DelayLine decorrelate;
    Convolver conv;
};

void Reverb::prepareFx()
{
    (void)ReverbDesc();
    for (int i = 0; i < 8; ++i)
        (void)builtinIr(i);
    const float sr = sampleRate;
    smoother.coef = std::exp(-32.0f / (sr * 0.02f));
    smoother.primed = false;
    sizeCoef = std::exp(-1.0 / (double(sr) * 0.03125 * 0.12));
    preL.allocate(int(0.8f * sr) + 4);
    preR.allocate(int(0.8f * sr) + 4);
    for (auto& side : diffuser)
        for (DelayLine& d : side)
            d.allocate(int(0.024f * sr) + 4);
    for (DelayLine& d : erDiffuser)
        d.allocate(int(0.02f * sr) + 4);
    for (DelayLine& d : convDiffuser)
        d.allocate(int(0.02f * sr) + 4);
    int netSize = 0;
    for (int i = 0; i < 32; ++i) {
        const int minLength = i < 16 ? int(sr * (kLineMs[i] * 4.8f + 12.0f) * 0.001f) + 4
                                     : int(sr * (kApMs[i - 16] * 4.8f + 2.0f) * 0.001f) + 4;
        const int length = int(std::bit_ceil(uint32_t(std::max(minLength, 8))));
        netStart[i] = netSize;
        netMask[i] = length - 1;
        netTop[i] = float(length - 3);
        netSize += length;
    }
    netStore.assign(size_t(netSize), 0.0f);
    netCount = 0;
    for (PitchLine& p : pitch) {
        p.window = std::max(int(0.06f * sr), 1);
        p.ring.allocate(2 * p.window + 12);
    }
    const float a = sr / 29761.0f * 2.1f;
    for (DelayLine& d : plateIn)
        d.allocate(int(400 * a) + 4);
    plateAp1[0].allocate(int(672 * a) + int(0.012f * sr) + 4);
    plateAp1[1].allocate(int(908 * a) + int(0.012f * sr) + 4);
    plateDelay1[0].allocate(int(4453 * a) + 4);
    plateAp2[0].allocate(int(1800 * a) + 4);
    plateDelay2[0].allocate(int(3720 * a) + 4);
    plateDelay1[1].allocate(int(4217 * a) + 4);
    plateAp2[1].allocate(int(2656 * a) + 4);
    plateDelay2[1].allocate(int(3163 * a) + 4);
    for (Spring& s : spring)
        s.ring.allocate(int(0.3192f * sr) + 4);
    for (DelayLine& d : chorus)
        d.allocate(int(0.03f * sr) + 4);
    decorrelate.allocate(int(0.01f * sr) + 4);
    conv.prepare(sr);
    // Everything above starts zeroed.
    sinceClear = sinceTypeClear = 0;
    convUsed = false;

    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    shimmerCoef = 1.0f - std::exp(-twoPi * std::min(0.49f * sr, 150.0f) / sr);
    tiltCoef = 1.0f - std::exp(-twoPi * std::min(0.49f * sr, 800.0f) / sr);
    auto follower = [sr](float t) { return 1.0f - std::exp(-1.0f / std::max(sr * t, 1e-6f)); };
    duckAttack = follower(0.005f);
    duckRelease = follower(0.25f);
    gateAttack = follower(0.001f);
    gateRelease = follower(0.06f);
}

void Reverb::clearTypeState() noexcept
{
    for (int i = 0; i < 32; ++i)
        std::fill_n(netStore.begin() + netStart[i], std::min(netCount, uint64_t(netMask[i]) + 1), 0.0f);
    netCount = 0;
    std::fill(std::begin(lineDampState), std::end(lineDampState), 0.0f);
    for (DelayLine* d :
         {&plateIn[0], &plateIn[1], &plateIn[2], &plateIn[3], &plateAp1[0], &plateAp1[1], &plateDelay1[0],
          &plateDelay1[1], &plateAp2[0], &plateAp2[1], &plateDelay2[0], &plateDelay2[1]})
        clearWritten(*d, sinceTypeClear);
    plateBw = 0.0f;
    plateZ[0] = plateZ[1] = plateOut[0] = plateOut[1] = 0.0f;
    for (Spring& s : spring)
        s.clearState(sinceTypeClear);
    springLanes = SpringLanes{};
    for (PitchLine& p : pitch) {
        clearWritten(p.ring, sinceTypeClear);
        p.phase = 0.0;
        p.lp = 0.0f;
    }
    if (convUsed)
        conv.clear();
    convUsed = false;
    sinceTypeClear = 0;
}

void Reverb::resetFx()
{
    smoother.primed = false;
    primed = false;
    clearTypeState();
    clearWritten(preL, sinceClear);
    clearWritten(preR, sinceClear);
    for (auto& side : diffuser)
        for (DelayLine& d : side)
            clearWritten(d, sinceClear);
    for (DelayLine& d : erDiffuser)
        clearWritten(d, sinceClear);
    for (DelayLine& d : convDiffuser)
        clearWritten(d, sinceClear);
    for (DelayLine& d : chorus)
        clearWritten(d, sinceClear);
    clearWritten(decorrelate, sinceClear);
    sinceClear = 0;
    for (OutputFilters& f : filters) {
        f.highCut.s1 = f.highCut.s2 = f.lowCut.s1 = f.lowCut.s2 = 0.0f;
        f.tilt = 0.0f;
    }
    duckEnv = gateEnv = 0.0f;
    duckGain = gateGain = 1.0f;
    gateCounter = 0;
    gritPhase = 0.0;
    heldL = heldR = 0.0f;
    for (Ramp* r : {&dryGain, &wetGain, &preDelay, &attack, &sizeRamp, &inputGain})
        r->unprime();
    for (int i = 0; i < 16; ++i) {
        modOffset[i] = Ramp{};
        lfoPhase[i] = i / 16.0;
        modRandom[i] = {Rng::withState(kRandomStart[i].state), kRandomStart[i].from, kRandomStart[i].to, 0.0};
    }
    prevType = -1;
    rattle = Rng::withState(0xddbad6740b5929e2ull);
}

// Second-order low- or high-pass of quality 0.6 into both channels' sections.
void setCut(OutputFilters (&filters)[2], b::BiquadF OutputFilters::*section, bool high, double f, double sr)
{
    const double w = f < 1.0 ? 2.0 * std::numbers::pi / sr : 2.0 * std::numbers::pi * std::min(f, 0.49 * sr) / sr;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / 1.2;
    const double a0 = 1.0 + alpha;
    const double b0 = high ? (1.0 + c) / 2.0 / a0 : (1.0 - c) / 2.0 / a0;
    const double b1 = high ? -(1.0 + c) / a0 : (1.0 - c) / a0;
    for (OutputFilters& ch : filters) {
        b::BiquadF& s = ch.*section;
        s.b0 = s.b2 = float(b0);
        s.b1 = float(b1);
        s.a1 = float(-2.0 * c / a0);
        s.a2 = float((1.0 - alpha) / a0);
    }
}

void Reverb::controlSpring(const Params& params, int character)
{
    const auto& k = smoother.smoothed;
    const SpringVoice& S = kSpringVoice[character];
    const float sr = sampleRate;
    preDelay.setTarget(plain(4) * 0.001f * sr);
    attack.setTarget(0.0f);
    springTime = sr * S.timeMul * 12.0f * std::pow(10.0f, std::min(k[0], 1.0f)) * 0.001f;
    springFeedback = freezeOn
        ? 1.0f
        : std::pow(10.0f,
                   -3.0f * springTime
                       / (sr * std::max(S.decayMul * 0.3f * std::pow(26.666666f, std::min(k[1], 1.0f)), 0.01f)));
    float d = k[7] + S.dispersionAdd;
    d = d < 0.0f ? 0.2f : 0.2f + 0.55f * std::min(d, 1.0f);
    dispersion = std::clamp(d, 0.1f, 0.8f);
    const float transition = std::min(S.transitionHz * 1.4f, 1200.0f * std::pow(7.5f, std::min(k[5], 1.0f)));
    float q = k[8] + S.dampingAdd;
    q = q < 0.0f ? 1.0f : 1.0f - std::min(q, 1.0f);
    const float cutoff = 1200.0f * std::pow(13.333333f, std::min(q, 1.0f));
    springDamp = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(0.49f * sr, cutoff) / sr);
    const float s = std::clamp(k[9] + S.driveAdd, 0.0f, 1.0f);
    drive = 1.0f + 9.0f * s * s;
    shakeAmount = k[6] * k[6];
    springWidth = k[11];
    lofi = S.lofi;
    springCount = std::clamp(int(params.menu2), 0, 5) + 1;
    const float g = std::tan(std::numbers::pi_v<float> * std::clamp(transition, 5.0f, 0.48f * sr) / sr);
    constexpr float kDamping = 1.6666666f;
    svfA1 = 1.0f / (1.0f + g * (g + kDamping));
    svfA2 = g * svfA1;
    svfA3 = g * svfA2;
    const float f = plain(10);
    lowCutOn = f > 20.5f;
    setCut(filters, &OutputFilters::lowCut, true, std::max(f, 20.0f), sr);
    highCutOn = false;
    modDepth = 0.0f;
}

void Reverb::scheduleConvolution(const Params& params, int character)
{
    const auto& k = smoother.smoothed;
    IrSource src;
    const SampleData* u = userIr;
    const bool userOk =
        u != nullptr && u->numFrames > 1 && !u->left.empty() && std::isfinite(u->sampleRate) && u->sampleRate > 0.0;
    if (userOk) {
        src.left = u->left.data();
        src.length = int(std::min(size_t(u->numFrames), u->left.size()));
        if (u->numChannels >= 2 && u->right.size() >= size_t(src.length))
            src.right = u->right.data();
        src.sampleRate = float(u->sampleRate);
    } else {
        const IrTable* t = builtinIr(character);
        src.left = t->left.data();
        src.right = t->right.data();
        src.length = int(t->left.size());
        src.sampleRate = t->sampleRate;
    }
    const float x = std::round(k[0] * 48.0f) / 48.0f;
    src.stretch = x < 0.5f ? 0.4f * std::pow(2.5f, 2.0f * x) : std::exp2(2.0f * (x - 0.5f));
    const float q = 2.0f * (std::round(k[1] * 48.0f) / 48.0f - 0.5f);
    src.fade = q < 0.0f ? -200.0f * q : -10.0f * q;
    src.reverse = params.pill3;
    conv.schedule(src);
}

void Reverb::control(const Params& params)
{
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    const float sr = sampleRate;
    type = std::clamp(int(params.type), 0, 8);
    if (type != prevType && prevType >= 0)
        clearTypeState();
    prevType = type;
    const int c = std::clamp(int(params.menu1), 0, 7);
    const Voice& V = voiceOf(type, c);

    freezeOn = params.pill2 && type < kConvolution;
    duckOn = params.pill3 && (type == kRoom || type == kSpring);
    modOn = type == kRoom || params.pill1;

    const float m = std::clamp(k[3], 0.0f, 1.0f) * std::numbers::pi_v<float> / 2.0f;
    dryGain.setTarget(std::cos(m));
    wetGain.setTarget(std::sin(m));
    inputGain.setTarget(freezeOn ? 0.0f : 1.0f);

    const float t = k[2] - 0.5f;
    const float tilt = std::clamp(2.0f * t + V.tiltAdd, -1.0f, 1.0f);
    lowGain = std::exp2(-tilt);
    highGain = std::exp2(tilt);
    const float f = std::clamp(std::exp2(1.2f * t) * V.dampMul, 0.05f, 1.0f);

    if (type == kSpring) {
        controlSpring(params, c);
        primed = true;
        return;
    }

    preDelay.setTarget(plain(4) * 0.001f * sr);
    attack.setTarget(std::max(plain(5), V.minAttackMs) * 0.001f * sr);
    earlyDiff = std::clamp(k[6] * 0.72f * V.earlyDiffMul, 0.0f, 0.78f);
    lateDiff = std::clamp(k[7] * 0.62f * V.lateDiffMul, 0.0f, 0.7f);

    const float h = k[10] >= 0.999f ? 22000.0f : plain(10);
    const float highHz = std::min(V.highCutHz, h);
    highCutOn = highHz < 0.45f * sr && highHz < 19500.0f;
    setCut(filters, &OutputFilters::highCut, false, std::min(highHz, 0.45f * sr), sr);
    const float lowHz = plain(11);
    lowCutOn = lowHz > 20.5f;
    setCut(filters, &OutputFilters::lowCut, true, std::max(lowHz, 20.0f), sr);

    // Modulation.
    const int mode = V.modMode >= 0 ? V.modMode : std::clamp(int(params.menu2), 0, 7);
    const double rate = double(plain(8)) * V.modRateMul;
    modDepth =
        modOn && mode != 0 ? (type == kRoom ? 0.4f : 1.0f) * V.modDepthMul * k[9] * k[9] * 2.5f * 0.001f * sr : 0.0f;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (int i = 0; i < 16; ++i) {
        const double spread = 1.0 + 0.17 * (((7 * i) % 16) / 16.0 - 0.5);
        const double inc = rate * 32.0 / sr * spread;
        lfoPhase[i] += inc;
        lfoPhase[i] -= std::floor(lfoPhase[i]);
        const double phi = lfoPhase[i];
        float w = 0.0f;
        switch (mode) {
        case 1: w = float(0.35 * std::sin(twoPi * phi)); break;
        case 2: w = float(std::sin(twoPi * phi)); break;
        case 3: w = float(0.6 * std::sin(twoPi * phi) + 0.4 * std::sin(twoPi * (2.7 * phi + i / 16.0))); break;
        case 4: w = modRandom[i].advance(inc); break;
        case 5: w = 0.6f * modRandom[i].advance(4.0 * inc) + float(0.5 * std::sin(twoPi * phi)); break;
        case 6: w = 1.4f * modRandom[i].advance(0.25 * inc); break;
        case 7: {
            const double p = phi + (i % 3) / 3.0;
            const double fr = p - std::floor(p);
            const double tri = fr < 0.5 ? 4.0 * fr - 1.0 : 3.0 - 4.0 * fr;
            const double q = 5.3 * phi;
            w = float(0.7 * tri + 0.3 * std::sin(twoPi * (q - std::floor(q))));
            break;
        }
        default: break;
        }
        const float target = (w + 1.2f) * 0.5f * modDepth;
        if (primed) {
            modOffset[i].setTarget(target);
        } else {
            modOffset[i].value = target;
            modOffset[i].step = 0.0f;
            modOffset[i].primed = true;
        }
    }

    if (type == kConvolution) {
        const float left[4] = {1.3f, 2.9f, 4.4f, 6.7f}, right[4] = {1.5f, 3.1f, 4.1f, 7.1f};
        for (int j = 0; j < 4; ++j) {
            diffuserDelay[0][j] = left[j] * 0.001f * sr;
            diffuserDelay[1][j] = right[j] * 0.001f * sr;
        }
        scheduleConvolution(params, c);
        convUsed = true;
        inputBlend = 0.6f * k[6] * k[6];
        outputBlend = 0.6f * k[7] * k[7];
        primed = true;
        return;
    }

    const Range& G = kRange[type];
    const float target = V.sizeMul * G.sizeMin * std::pow(G.sizeMax / G.sizeMin, std::clamp(k[0], 0.0f, 1.0f));
    sizeSmooth = primed ? float(target + (double(sizeSmooth) - target) * sizeCoef) : target;
    sizeRamp.setTarget(sizeSmooth);
    const float Z = sizeSmooth;
    const float rt = V.decayMul * G.decayMin * std::pow(G.decayMax / G.decayMin, std::clamp(k[1], 0.0f, 1.0f));
    const float rts = sr * std::max(rt, 0.01f);
    const float rth = sr * std::max(f * rt, 0.01f);
    erLevel = V.erLevel * 0.7f;
    erScale = Z * (type == kRoom ? 1.6f : 1.0f);
    const float s = 0.5f + 0.5f * std::min(Z, 2.0f);
    const float left[4] = {1.3f, 2.9f, 4.4f, 6.7f}, right[4] = {1.5f, 3.1f, 4.1f, 7.1f};
    for (int j = 0; j < 4; ++j) {
        diffuserDelay[0][j] = left[j] * s * 0.001f * sr;
        diffuserDelay[1][j] = right[j] * s * 0.001f * sr;
    }
    grit = V.grit;
    gate = V.gate;
    gateHold = int(sr * (0.12f + 0.5f * k[0]));

    if (type == kPlate || type == kDigital) {
        const float v = sr / 29761.0f * Z;
        plateScale = v;
        if (freezeOn) {
            plateDecay = 1.0f;
            plateDamp = 0.0f;
        } else {
            const float e = -3.0f * 10645.0f * 0.5f * v;
            plateDecay = std::pow(10.0f, e / rts);
            const float r = std::min(std::pow(10.0f, e / rth) / std::max(plateDecay, 1e-6f), 1.0f);
            plateDamp = (1.0f - r) / (1.0f + r);
        }
        plateDd1 = std::clamp(k[7] * 0.7f * V.lateDiffMul, 0.0f, 0.75f);
        plateDd2 = std::clamp(k[7] * 0.5f * V.lateDiffMul, 0.0f, 0.6f);
        bandwidth = 1.0f
            - std::exp(-2.0f
                       * std::numbers::pi_v<float> * std::min(0.49f * sr, std::min(1.2f * V.highCutHz, 0.45f * sr))
                       / sr);
        shimmerAmount = freezeOn ? 0.0f : V.shimmerAmount;
        shimmerDry = std::sqrt(1.0f - shimmerAmount * shimmerAmount);
        ratio1 = std::exp2(V.shimmerSemis1 / 12.0f);
        voice2On = false;
    } else {
        for (int i = 0; i < 16; ++i) {
            lineLength[i] = kLineMs[i] * 0.001f * sr;
            apLength[i] = kApMs[i] * 0.001f * sr * Z;
        }
        if (freezeOn) {
            std::fill(std::begin(lineGain), std::end(lineGain), 1.0f);
            std::fill(std::begin(lineDamp), std::end(lineDamp), 0.0f);
            shimmerAmount = 0.0f;
        } else {
            // Four lines at a time: the loop gains and their high-frequency ratios.
            for (int g0 = 0; g0 < 16; g0 += 4) {
                float gains[4], highs[4];
                for (int j = 0; j < 4; ++j) {
                    const float loop = apLength[g0 + j] + lineLength[g0 + j] * Z;
                    gains[j] = -3.0f * loop / rts;
                    highs[j] = -3.0f * loop / rth;
                }
                for (int j = 0; j < 4; ++j) {
                    gains[j] = std::pow(10.0f, gains[j]);
                    highs[j] = std::pow(10.0f, highs[j]);
                }
                for (int j = 0; j < 4; ++j) {
                    const float r = std::min(highs[j] / std::max(gains[j], 1e-6f), 1.0f);
                    lineGain[g0 + j] = gains[j];
                    lineDamp[g0 + j] = (1.0f - r) / (1.0f + r);
                }
            }
            shimmerAmount = std::min(1.4f * V.shimmerAmount, 0.8f);
        }
        shimmerDry = std::sqrt(1.0f - shimmerAmount * shimmerAmount);
        ratio1 = std::exp2(V.shimmerSemis1 / 12.0f);
        voice2On = V.shimmerSemis2 != 0.0f;
        ratio2 = std::exp2(V.shimmerSemis2 / 12.0f);
    }
    primed = true;
}

void Reverb::run(const Params& params, float* left, float* right, int n, const HostTime&)
{
    if (sampleCount % kChunk == 0)
        control(params);
    sinceClear += uint64_t(n);
    sinceTypeClear += uint64_t(n);
    for (int j = 0; j < n; ++j) {
        float wetL = 0.0f, wetR = 0.0f;
        wetSample(left[j], right[j], wetL, wetR);
        const float dry = dryGain.advance();
        const float wet = wetGain.advance();
        left[j] = left[j] * dry + wet * wetL;
        right[j] = right[j] * dry + wet * wetR;
    }
}

float Reverb::shimmer(int line, float y, float ratio) noexcept
{
    PitchLine& p = pitch[line];
    p.ring.write(y);
    const double w = p.window;
    p.phase += (1.0 - ratio) / w;
    p.phase -= std::floor(p.phase);
    const double other = p.phase + 0.5 - std::floor(p.phase + 0.5);
    const float a = linear(p.ring, float(p.phase * w + 2.0));
    const float b = linear(p.ring, float(other * w + 2.0));
    const float t = float(1.0 - std::abs(2.0 * p.phase - 1.0));
    const float s = t * t * (3.0f - 2.0f * t);
    const float sh = s * a + (1.0f - s) * b;
    p.lp = flush(p.lp + shimmerCoef * (sh - p.lp));
    return shimmerDry * y + shimmerAmount * (sh - p.lp);
}

void Reverb::springs(float iL, float iR, float& outL, float& outR) noexcept
{
    const float m = 0.6f * (iL + iR) / 2.0f;
    const float m0 = std::abs((iL + iR) / 2.0f);
    float sumL = 0.0f, sumR = 0.0f;
    const float sr = sampleRate;
    // Every spring's read, then their filters as lanes of arrays (a lane
    // past the count keeps its state), then their writes in order.
    constexpr int kLanes = SpringLanes::kLanes;
    alignas(16) float xs[kLanes] = {};
    alignas(16) uint32_t on[kLanes];
    for (int k = 0; k < kLanes; ++k)
        on[k] = k < springCount ? ~0u : 0u;
    for (int k = 0; k < springCount; ++k) {
        Spring& s = spring[k];
        float e = 0.0f;
        if (shakeAmount > 0.0f)
            e = sr * shakeAmount * s.shake.advance(9.0 / sr) * 0.0015f;
        if (freezeOn && shakeAmount <= 0.0f)
            xs[k] = s.ring.ago(std::min(int(springTime * kSpringMul[k] + 2.5f), s.ring.mask));
        else
            xs[k] = linear(s.ring, springTime * kSpringMul[k] + e + 2.0f);
    }
    SpringLanes& L = springLanes;
    auto filterLanes = [&]<int N>() {
        for (int j = 0; j < 16; ++j)
            for (int k = 0; k < N; ++k) {
                const float x = xs[k], x1 = L.x1[j][k], x2 = L.x2[j][k], y1 = L.y1[j][k], y2 = L.y2[j][k];
                const float y = flush(dispersion * x + x2 - dispersion * y2);
                L.x2[j][k] = pick(on[k], x1, x2);
                L.x1[j][k] = pick(on[k], x, x1);
                L.y2[j][k] = pick(on[k], y1, y2);
                L.y1[j][k] = pick(on[k], y, y1);
                xs[k] = y;
            }
        if (freezeOn)
            return;
        for (int k = 0; k < N; ++k) {
            const float t = xs[k] - L.s2[k];
            const float band = svfA1 * L.s1[k] + svfA2 * t;
            const float low = L.s2[k] + svfA2 * L.s1[k] + svfA3 * t;
            const float s1 = flush(2.0f * band - L.s1[k]);
            const float s2 = flush(2.0f * low - L.s2[k]);
            const float z = flush(L.z[k] + springDamp * (low - L.z[k]));
            L.s1[k] = pick(on[k], s1, L.s1[k]);
            L.s2[k] = pick(on[k], s2, L.s2[k]);
            L.z[k] = pick(on[k], z, L.z[k]);
            xs[k] = z;
        }
    };
    if (springCount <= 4)
        filterLanes.operator()<4>();
    else
        filterLanes.operator()<kLanes>();
    for (int k = 0; k < springCount; ++k) {
        const float x = xs[k];
        float in = m;
        if (shakeAmount > 0.0f)
            in = m + shakeAmount * rattle.bipolar() * 0.08f * m0;
        spring[k].ring.write(flush(springFeedback * x + in));
        (k % 2 == 0 ? sumL : sumR) += x;
        if (springCount == 1)
            sumR = allpass(decorrelate, x, 0.0073f * sr, 0.6f);
    }
    const float scale = 1.0f / std::sqrt(float(springCount)) * (springCount > 1 ? 1.3f : 1.0f);
    sumL *= scale;
    sumR *= scale;
    if (lofi > 0.0f) {
        const float q = std::exp2(14.0f - 8.0f * lofi);
        sumL = quantise(sumL, q);
        sumR = quantise(sumR, q);
    }
    const float mid = (sumL + sumR) / 2.0f;
    const float side = (sumL - sumR) / 2.0f * 2.0f * springWidth;
    outL = 2.4f * (mid + side);
    outR = 2.4f * (mid - side);
}

void Reverb::plate(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept
{
    const float v = plateScale;
    plateBw = flush(plateBw + bandwidth * ((nL + nR) / 2.0f - plateBw));
    float x = plateBw;
    const float inDelay[4] = {142.0f, 107.0f, 379.0f, 277.0f};
    for (int j = 0; j < 4; ++j)
        x = allpass(plateIn[j], x, inDelay[j] * 0.7f * v, j < 2 ? earlyDiff : 0.83f * earlyDiff);
    const float o[2] = {modOffset[0].advance(), modOffset[1].advance()};
    constexpr float kAp1[2] = {672.0f, 908.0f}, kDelay1[2] = {4453.0f, 4217.0f}, kAp2[2] = {1800.0f, 2656.0f},
                    kDelay2[2] = {3720.0f, 3163.0f};
    float halves[2];
    for (int h = 0; h < 2; ++h) {
        const float a = x + plateOut[1 - h];
        float r = freezeOn ? plateAp1[h].ago(std::max(int(std::lround(kAp1[h] * v)), 1))
                           : before(plateAp1[h], kAp1[h] * v + o[h]);
        float u = flush(a - plateDd1 * r);
        plateAp1[h].write(u);
        float out = r + plateDd1 * u;
        plateDelay1[h].write(flush(out));
        r = freezeOn ? plateDelay1[h].ago(std::min(int(std::lround(kDelay1[h] * v)) + 1, plateDelay1[h].mask))
                     : linear(plateDelay1[h], kDelay1[h] * v);
        plateZ[h] = flush(r + plateDamp * (plateZ[h] - r));
        float y = plateZ[h] * plateDecay;
        if (h == 0 && shimmerAmount > 0.0f)
            y = shimmer(0, y, ratio1);
        r = freezeOn ? plateAp2[h].ago(std::max(int(std::lround(kAp2[h] * v)), 1)) : before(plateAp2[h], kAp2[h] * v);
        u = flush(y + plateDd2 * r);
        plateAp2[h].write(u);
        out = r - plateDd2 * u;
        plateDelay2[h].write(flush(out));
        r = freezeOn ? plateDelay2[h].ago(std::min(int(std::lround(kDelay2[h] * v)) + 1, plateDelay2[h].mask))
                     : linear(plateDelay2[h], kDelay2[h] * v);
        halves[h] = r * plateDecay;
    }
    plateOut[0] = flush(halves[0]);
    plateOut[1] = flush(halves[1]);
    auto tap = [v](const DelayLine& line, float at) { return linear(line, at * v); };
    const float l = 0.95f
        * (tap(plateDelay1[1], 266) + tap(plateDelay1[1], 2974) - tap(plateAp2[1], 1913) + tap(plateDelay2[1], 1996)
           - tap(plateDelay1[0], 1990) - tap(plateAp2[0], 187) - tap(plateDelay2[0], 1066));
    const float r = 0.95f
        * (tap(plateDelay1[0], 353) + tap(plateDelay1[0], 3627) - tap(plateAp2[0], 1228) + tap(plateDelay2[0], 2673)
           - tap(plateDelay1[1], 2111) - tap(plateAp2[1], 335) - tap(plateDelay2[1], 121));
    outL = l + erL * erLevel;
    outR = r + erR * erLevel;
}

void Reverb::network(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept
{
    if (grit > 0.0f) {
        const float q = std::exp2(16.0f - 8.0f * grit);
        nL = quantise(nL, q);
        nR = quantise(nR, q);
    }
    const float Z = sizeRamp.advance();
    // Every ring's read as `before` makes it, in passes over arrays: the
    // positions, the scalar loads, then the arithmetic of all 32 at once.
    const float* store = netStore.data();
    const auto pos = uint32_t(netCount); // the masks keep its low bits
    auto ago = [&](int ring, int d) {
        return store[size_t(netStart[ring]) + ((pos - uint32_t(d)) & uint32_t(netMask[ring]))];
    };
    alignas(16) float read[32];
    if (freezeOn) {
        for (int i = 0; i < 16; ++i) {
            (void)modOffset[i].advance();
            read[i] = ago(i, std::clamp(int(std::lround(lineLength[i] * Z)), 1, netMask[i]));
            read[16 + i] = ago(16 + i, std::clamp(int(std::lround(apLength[i])), 1, netMask[16 + i]));
        }
    } else {
        alignas(16) float d[32], t[32], s0[32], s1[32], s2[32], s3[32], newest[32];
        alignas(16) int k[32];
        for (int i = 0; i < 16; ++i) {
            d[i] = lineLength[i] * Z + modOffset[i].advance();
            d[16 + i] = apLength[i];
        }
        for (int i = 0; i < 32; ++i) {
            const float p = std::clamp(d[i] - 1.0f, 1.0f, netTop[i]);
            k[i] = int(p);
            t[i] = p - float(k[i]);
        }
        for (int i = 0; i < 32; ++i) {
            s0[i] = ago(i, k[i]);
            s1[i] = ago(i, k[i] + 1);
            s2[i] = ago(i, k[i] + 2);
            s3[i] = ago(i, k[i] + 3);
            newest[i] = ago(i, 1);
        }
        alignas(16) float c[32];
        for (int i = 0; i < 32; ++i)
            c[i] = s1[i]
                + t[i]
                    * (0.5f * (s2[i] - s0[i])
                       + t[i]
                           * (s0[i] - 2.5f * s1[i] + 2.0f * s2[i] - 0.5f * s3[i]
                              + t[i] * (0.5f * (s3[i] - s0[i]) + 1.5f * (s1[i] - s2[i]))));
        for (int i = 0; i < 32; ++i)
            read[i] = d[i] >= 1.0f ? c[i] : newest[i];
    }
    alignas(16) float y[16], u[16];
    for (int i = 0; i < 16; ++i) {
        const float m = read[i], a = read[16 + i];
        u[i] = flush(lateDiff * a + m);
        const float v = a - lateDiff * u[i];
        lineDampState[i] = flush(v + lineDamp[i] * (lineDampState[i] - v));
        y[i] = lineGain[i] * lineDampState[i];
    }
    float* ring = netStore.data();
    for (int i = 0; i < 16; ++i)
        ring[size_t(netStart[16 + i]) + (pos & uint32_t(netMask[16 + i]))] = u[i];
    if (shimmerAmount > 0.0f)
        for (int i = 0; i < 8; ++i)
            y[i] = shimmer(i, y[i], voice2On && i >= 4 ? ratio2 : ratio1);
    float h[16];
    std::copy(std::begin(y), std::end(y), h);
    for (int len = 1; len < 16; len *= 2)
        for (int i = 0; i < 16; i += 2 * len)
            for (int j = i; j < i + len; ++j) {
                const float a = h[j], b = h[j + len];
                h[j] = a + b;
                h[j + len] = a - b;
            }
    const float eL = 0.5f * nL, eR = -0.5f * nR;
    const float e[16] = {eL, eR, eL, eR, eL, eR, eL, eR, -eL, -eR, -eL, -eR, -eL, -eR, -eL, -eR};
    alignas(16) float w[16];
    for (int k = 0; k < 16; ++k)
        w[k] = flush(0.25f * h[k] + e[k]);
    for (int k = 0; k < 16; ++k)
        ring[size_t(netStart[k]) + (pos & uint32_t(netMask[k]))] = w[k];
    ++netCount;
    const float g = type == kRoom ? 0.45f : type == kVintage ? 0.5f : 0.35f;
    constexpr float sL[16] = {1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1};
    constexpr float sR[16] = {1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1};
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 16; ++i) {
        l += sL[i] * y[i];
        r += sR[i] * y[i];
    }
    outL = g * l + erL * erLevel;
    outR = g * r + erR * erLevel;
}

void Reverb::output(float& outL, float& outR, float level) noexcept
{
    if (type == kVintage && grit > 0.0f) {
        gritPhase += (36000.0 - 18000.0 * grit) / sampleRate;
        if (gritPhase >= 1.0) {
            gritPhase -= 1.0;
            heldL = outL;
            heldR = outR;
        }
        outL = heldL;
        outR = heldR;
    }
    float* out[2] = {&outL, &outR};
    for (int c = 0; c < 2; ++c) {
        OutputFilters& f = filters[c];
        float x = *out[c];
        const float hc = f.highCut.process(x);
        if (highCutOn)
            x = hc;
        const float lc = f.lowCut.process(x);
        if (lowCutOn)
            x = lc;
        f.tilt = flush(f.tilt + tiltCoef * (x - f.tilt));
        *out[c] = f.tilt * lowGain + (x - f.tilt) * highGain;
    }
    if (type == kVintage && gate > 0.0f) {
        gateEnv = flush(gateEnv + (level > gateEnv ? gateAttack : gateRelease) * (level - gateEnv));
        if (gateEnv > 0.01f)
            gateCounter = gateHold;
        else
            gateCounter = std::max(gateCounter - 1, 0);
        const bool open = gateCounter > 0;
        gateGain = flush(gateGain + (open ? 0.02f : 0.0015f) * ((open ? 1.0f : 0.0f) - gateGain));
        outL *= gateGain;
        outR *= gateGain;
    }
    if (duckOn) {
        duckEnv = flush(duckEnv + (level > duckEnv ? duckAttack : duckRelease) * (level - duckEnv));
        const float target = std::clamp(1.0f / (1.0f + 8.0f * duckEnv), 0.15f, 1.0f);
        duckGain = duckGain + (target < duckGain ? 0.01f : 0.0004f) * (target - duckGain);
        outL *= duckGain;
        outR *= duckGain;
    }
}

void Reverb::wetSample(float inL, float inR, float& outL, float& outR) noexcept
{
    const float sr = sampleRate;
    const float g = inputGain.advance();
    float xL = inL * g, xR = inR * g;
    if (type == kSpring) {
        const float norm = 1.0f / std::sqrt(drive);
        xL = tanhP(xL * drive) * norm;
        xR = tanhP(xR * drive) * norm;
    }
    preL.write(flush(xL));
    preR.write(flush(xR));
    const float level = (std::abs(xL) + std::abs(xR)) / 2.0f;
    const float p = preDelay.advance();
    const float a = attack.advance();
    float iL, iR;
    if (a < 1.0f) {
        iL = linear(preL, p);
        iR = linear(preR, p);
    } else {
        float sumL = 0.0f, sumR = 0.0f;
        for (int k = 0; k < 8; ++k) {
            const float d = p + a * float(k) / 7.0f;
            sumL += float(k + 1) * linear(preL, d);
            sumR += float(k + 1) * linear(preR, d);
        }
        const float scale = 1.0f / 36.0f + 0.04223623f * std::clamp(a / (0.02f * sr), 0.0f, 1.0f);
        iL = scale * sumL;
        iR = scale * sumR;
    }

    if (type == kSpring) {
        springs(iL, iR, outL, outR);
        output(outL, outR, level);
        return;
    }

    float erL = 0.0f, erR = 0.0f;
    if (type != kConvolution && erLevel > 0.0f) {
        // The 24 taps' linear reads in passes over arrays (left 0..11, right
        // 12..23); the sums keep their order.
        const float ms = 0.001f * sr * erScale;
        alignas(16) float x[24], t[24], a[24], b[24];
        alignas(16) int at[24];
        for (int k = 0; k < 12; ++k) {
            x[k] = p + kErMs[k] * ms;
            x[12 + k] = p + kErMsRight[k] * ms;
        }
        auto place = [&](int from, const DelayLine& line) {
            const float top = float(line.mask - 2);
            for (int k = from; k < from + 12; ++k) {
                const float c = std::clamp(x[k], 0.0f, top);
                at[k] = int(c);
                t[k] = c - float(at[k]);
            }
        };
        place(0, preL);
        place(12, preR);
        for (int k = 0; k < 12; ++k) {
            a[k] = preL.ago(at[k] + 1);
            b[k] = preL.ago(at[k] + 2);
            a[12 + k] = preR.ago(at[12 + k] + 1);
            b[12 + k] = preR.ago(at[12 + k] + 2);
        }
        for (int k = 0; k < 24; ++k)
            x[k] = a[k] + (b[k] - a[k]) * t[k];
        float eL = 0.0f, eR = 0.0f;
        for (int k = 0; k < 12; ++k) {
            eL += kErWeight[0][k] * x[k];
            eR += kErWeight[1][k] * x[12 + k];
        }
        const float e = earlyDiff;
        float v = before(erDiffuser[0], 0.0031f * sr);
        float u = flush(0.35f * eL + 0.7f * e * v);
        erDiffuser[0].write(u);
        erL = v - 0.7f * e * u;
        v = before(erDiffuser[1], 0.0037f * sr);
        u = flush(0.35f * eR + 0.7f * e * v);
        erDiffuser[1].write(u);
        erR = v - 0.7f * e * u;
    }

    const float coef = type == kConvolution ? 0.7f : earlyDiff;
    float dL = iL, dR = iR;
    for (int j = 0; j < 4; ++j) {
        dL = allpass(diffuser[0][j], dL, diffuserDelay[0][j], coef);
        dR = allpass(diffuser[1][j], dR, diffuserDelay[1][j], coef);
    }

    if (type == kConvolution) {
        const float c = 0.7071f * ((iL + inputBlend * (dL - iL)) + (iR + inputBlend * (dR - iR)));
        float cL, cR;
        conv.process(c, cL, cR);
        convUsed = true;
        const float fL = allpass(convDiffuser[1], allpass(convDiffuser[0], cL, 0.0037f * sr, 0.6f), 0.0023f * sr, 0.6f);
        const float fR = allpass(convDiffuser[3], allpass(convDiffuser[2], cR, 0.0041f * sr, 0.6f), 0.0029f * sr, 0.6f);
        outL = cL + outputBlend * (fL - cL);
        outR = cR + outputBlend * (fR - cR);
        if (modDepth > 0.0f) {
            const float o0 = modOffset[0].advance(), o1 = modOffset[1].advance();
            chorus[0].write(flush(outL));
            chorus[1].write(flush(outR));
            outL = chorus[0].cubic(std::clamp(o0 + 1.0f, 1.0f, float(chorus[0].mask - 2)));
            outR = chorus[1].cubic(std::clamp(o1 + 1.0f, 1.0f, float(chorus[1].mask - 2)));
        }
    } else {
        const float nL = dL + 0.3f * erL, nR = dR + 0.3f * erR;
        if (type == kPlate || type == kDigital)
            plate(nL, nR, erL, erR, outL, outR);
        else
            network(nL, nR, erL, erR, outL, outR);
    }
    output(outL, outR, level);
}

// High Cut at its top is off (Spring's knob 11 is its Low Cut).
std::string reverbKnobText(int type, int knob, float x)
{
    return type != kSpring && knob == 10 && x >= 0.999f ? "Off" : "";
}

} // namespace reverb

const KindDesc& ReverbDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Reverb;
        for (const reverb::TypeRow& t : reverb::kType)
            d.types.push_back(TypeDesc{t.name, "", {std::begin(t.characters), std::end(t.characters)}});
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
    static const reverb::Store store;
    switch (type) {
    case 1: return &store.room;
    case reverb::kSpring: return &store.spring;
    case 4: return &store.digital;
    case 8: return &store.convolution;
    default: return nullptr;
    }
}

std::unique_ptr<Effect> makeReverb()
{
    return std::make_unique<reverb::Reverb>();
}

} // namespace vtl::fx
