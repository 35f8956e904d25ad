/*
 * Supplies the fixed tuning data of the modal resonators and turns a family and form choice into
 * numbers. A form carries a model number, which decides both how modalModeRatios builds the
 * partials (a formula for 0 to 3, a ratio list for 4 to 15) and which loudness curve baseAmp
 * applies. Numeric lookups clamp their indices, while name lookups answer an empty string outside
 * the range. The data is constant apart from the jitter table, which is filled once on first use.
 */
#include "osc/ModalTables.h"

#include "core/Numeric.h"
#include "core/Rng.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

namespace vtl::osc {

namespace modal {

// A row's position is the index callers pass, so reordering rows changes which sound an index
// selects. Values follow the field order of Family and Form: Snare reads as model 14, stiffness 0,
// hardOffset 0.3, breathNoise 0, buzz 0.8, glide 0.4, bodyScale 0.9. Stiffness enters the ratios
// only for model 0.
const Family kFamilies[kNumFamilies] = {
    {"Hammered",
     "Piano-like strings struck by felt hammers",
     0,
     1,
     {110, 290, 950},
     {{"Grand", 0, 0.0004f, 0, 0, 0, 0, 1},
      {"Upright", 0, 0.0011f, 0.05f, 0, 0, 0, 1.25f},
      {"Edge", 0, 0.0008f, 0.35f, 0, 0, 0, 1.1f},
      {"Damped", 0, 0.0005f, -0.4f, 0, 0, 0, 1},
      {"Glint", 0, 0.004f, 0.3f, 0, 0, 0, 0.9f}}},
    {"Plucked",
     "Plucked strings: guitar, lute, harp, sitar",
     1,
     0,
     {98, 205, 430},
     {{"Wound", 0, 0.00015f, 0.15f, 0, 0, 0, 1},
      {"Catgut", 0, 0.00005f, -0.25f, 0, 0, 0, 1},
      {"Aged", 0, 0.0003f, -0.15f, 0, 0.15f, 0, 1.1f},
      {"Drone", 0, 0.00002f, 0, 0, 0, 0, 0.8f},
      {"Jawari", 0, 0.0001f, 0.2f, 0, 0.7f, 0, 1}}},
    {"Bowed",
     "Bowed strings, violin to contrabass",
     2,
     0,
     {280, 460, 2900},
     {{"Treble", 0, 0.00003f, 0.1f, 0.2f, 0, 0, 1},
      {"Alto", 0, 0.00003f, 0, 0.2f, 0, 0, 0.82f},
      {"Tenor", 0, 0.00004f, -0.05f, 0.25f, 0, 0, 0.45f},
      {"Bass", 0, 0.00005f, -0.15f, 0.3f, 0, 0, 0.3f},
      {"Rosin", 0, 0.00004f, 0.1f, 0.6f, 0.1f, 0, 0.9f}}},
    {"Piped",
     "Flutes and blown pipes",
     3,
     0,
     {900, 2100, 4200},
     {{"Clear", 1, 0, 0, 0.2f, 0, 0, 1},
      {"Mellow", 1, 0, -0.35f, 0.15f, 0, 0, 1.2f},
      {"Stopped", 2, 0, -0.1f, 0.2f, 0, 0, 1},
      {"Airy", 1, 0, -0.1f, 0.6f, 0, 0, 1},
      {"Frosted", 1, 0, 0.3f, 0.45f, 0, 0, 0.8f}}},
    {"Reed",
     "Reeds: clarinet, sax, oboe, bassoon, duduk",
     3,
     0,
     {520, 1450, 2700},
     {{"Smoky", 3, 0, 0.05f, 0.3f, 0, 0, 1},
      {"Velvet", 2, 0, -0.05f, 0.15f, 0, 0, 1},
      {"Pinched", 3, 0, 0.3f, 0.15f, 0, 0, 0.7f},
      {"Low", 3, 0, -0.2f, 0.2f, 0, 0, 1.6f},
      {"Lament", 2, 0, -0.3f, 0.3f, 0, 0, 1.2f}}},
    {"Horn",
     "Brass: trumpet, horn, trombone, tuba",
     3,
     0,
     {700, 1250, 2400},
     {{"Brassy", 3, 0, 0.4f, 0.05f, 0, 0, 1},
      {"Mellow", 3, 0, -0.25f, 0.05f, 0, 0, 1.4f},
      {"Mute", 3, 0, 0.2f, 0.05f, 0, 0, 0.55f},
      {"Broad", 3, 0, 0.1f, 0.05f, 0, 0, 1.3f},
      {"Low", 3, 0, -0.2f, 0.08f, 0, 0, 1.9f}}},
    {"Bars",
     "Struck bars: marimba, vibes, xylophone, kalimba",
     0,
     0,
     {180, 520, 1500},
     {{"Rosewood", 5, 0, -0.1f, 0, 0, 0, 1},
      {"Metal", 6, 0, 0, 0, 0, 0, 1},
      {"Xylo", 7, 0, 0.3f, 0, 0, 0, 0.8f},
      {"Glass", 4, 0, 0.2f, 0, 0, 0, 0.7f},
      {"Tine", 8, 0, 0, 0, 0.1f, 0, 1}}},
    {"Bells",
     "Bells: church, tubular, handbell, gong",
     0,
     0,
     {240, 800, 2600},
     {{"Carillon", 9, 0, 0.1f, 0, 0, 0, 1},
      {"Chime", 10, 0, 0.15f, 0, 0, 0, 1},
      {"Handbell", 11, 0, 0, 0, 0, 0, 1},
      {"Tamtam", 12, 0, -0.1f, 0.05f, 0, 0.6f, 1.4f},
      {"Singing", 13, 0, -0.2f, 0, 0, 0, 1}}},
    {"Membrane",
     "Drums: timpani, tom, snare, djembe, tabla",
     0,
     0,
     {90, 240, 900},
     {{"Kettle", 15, 0, -0.1f, 0, 0, 0.35f, 1.3f},
      {"Floor", 14, 0, 0, 0, 0, 0.9f, 1.1f},
      {"Snare", 14, 0, 0.3f, 0, 0.8f, 0.4f, 0.9f},
      {"Goblet", 14, 0, 0.2f, 0, 0, 0.5f, 0.8f},
      {"Pressure", 15, 0, 0.1f, 0, 0, 3, 0.9f}}},
};

namespace {

// In these lists a value is a multiple of the base frequency, and the list's length becomes the
// model's mode limit through limitOf.
constexpr float kBarFree[] = {1, 2.756f, 5.404f, 8.933f, 13.345f, 18.638f, 24.812f, 31.87f, 39.81f, 48.63f};
// The second entry lies an octave below the first, so index 0 is not the lowest mode here. Entries
// pair by index with kChurchAmp.
constexpr float kChurch[] = {1, 0.5f, 1.183f, 1.506f, 2, 2.514f, 2.662f, 3.011f, 4.166f, 5.433f, 6.796f, 8.215f};
constexpr float kGong[] = {1,     1.47f, 1.92f, 2.41f, 2.83f, 3.37f, 3.84f, 4.32f, 4.91f,
                           5.47f, 6.02f, 6.66f, 7.21f, 7.93f, 8.47f, 9.18f, 9.91f, 10.6f};
constexpr float kMembrane[] = {1,      1.594f, 2.136f, 2.296f, 2.653f, 2.918f, 3.156f, 3.501f, 3.6f,
                               3.652f, 4.06f,  4.154f, 4.227f, 4.601f, 4.832f, 4.903f, 5.131f, 5.412f};
constexpr float kKettle[] = {1, 1.504f, 1.742f, 2, 2.245f, 2.494f, 2.8f, 2.98f, 3.17f, 3.5f};
constexpr float kRosewood[] = {1, 3.99f, 10.65f, 20.02f, 31.6f, 45.2f};
constexpr float kMetalBar[] = {1, 4, 10, 19.2f, 30.1f};
constexpr float kXylo[] = {1, 3, 6, 9.92f, 14.6f, 20.1f};
constexpr float kTine[] = {1, 6.267f, 17.55f, 34.39f, 56.84f};
constexpr float kChime[] = {1, 1.47f, 2, 2.62f, 3.31f, 4.05f, 4.84f, 5.69f};
constexpr float kHandbell[] = {1, 2.98f, 4.21f, 5.12f, 6.63f, 8.6f};
constexpr float kBowl[] = {1, 2.71f, 5.02f, 7.92f, 11.4f, 15.3f};

// The church bell's mode weights.
constexpr float kChurchAmp[] = {1, 0.8f, 0.6f, 0.35f, 0.85f, 0.3f, 0.25f, 0.3f, 0.2f, 0.15f, 0.1f, 0.08f};

// The fixed ratio list of models 4..15; empty for the formula models 0..3.
std::span<const float> tableOf(int model)
{
    switch (model) {
    case 4: return kBarFree;
    case 5: return kRosewood;
    case 6: return kMetalBar;
    case 7: return kXylo;
    case 8: return kTine;
    case 9: return kChurch;
    case 10: return kChime;
    case 11: return kHandbell;
    case 12: return kGong;
    case 13: return kBowl;
    case 14: return kMembrane;
    case 15: return kKettle;
    default: return {};
    }
}

// The most modes a model can give. No limit may exceed kMaxModes, because modalModeRatios indexes
// the jitter table with the same i. An unknown model gets an empty list and so 0.
int limitOf(int model)
{
    switch (model) {
    case 0: return 40;
    case 1:
    case 3: return 32;
    case 2: return 24;
    default: return int(tableOf(model).size());
    }
}

} // namespace

const std::array<float, kMaxModes>& jitter()
{
    // The fixed seed makes the values the same on every run, so a stretched sound keeps its
    // tuning; changing the seed or the number of draws per entry would retune it.
    static const std::array<float, kMaxModes> table = [] {
        std::array<float, kMaxModes> t{};
        Rng rng = Rng::withState(0x2CD3A9F07341691Cull);
        for (float& v : t)
            v = rng.bipolar();
        return t;
    }();
    return table;
}

// Most curves depend on the mode number: model 0 gives mode 1 a weight of 2^-0.55, about 0.68.
// Models 4, 10, 11 and 13 use the ratio instead, so ratio 4 weighs 0.5, and ratios below 1 count
// as 1 to keep the weight from passing 1.
float baseAmp(int model, int i, float r)
{
    const float h = float(i + 1);
    switch (model) {
    case 0: return i == 0 ? 1.0f : std::pow(h, -0.55f);
    case 1: return i == 0 ? 1.0f : std::pow(h, -0.9f);
    case 2: return i == 0 ? 1.0f : std::pow(h, -0.75f);
    case 3: return i == 0 ? 1.0f : std::pow(h, -0.35f);
    case 4:
    case 10:
    case 11:
    case 13: return 1.0f / std::sqrt(std::max(r, 1.0f));
    case 5:
    case 6:
    case 7: return i == 0 ? 1.0f : 0.45f / h;
    case 8: return i == 0 ? 1.0f : 0.35f / h;
    // kChurchAmp has 12 entries, so the test on i keeps the read inside it.
    case 9: return i == 0 ? 1.0f : (i <= 11 ? kChurchAmp[i] : 0.05f);
    case 12: return i == 0 ? 0.9f : 0.9f / std::sqrt(h);
    case 14:
    case 15: return 1.0f / (1.0f + 0.25f * float(i));
    default: return 0.0f;
    }
}

const Family& familyAt(int family)
{
    return kFamilies[std::clamp(family, 0, kNumFamilies - 1)];
}

const Form& formAt(int family, int form)
{
    return familyAt(family).forms[std::clamp(form, 0, kNumForms - 1)];
}

} // namespace modal

int modalModeRatios(int family, int form, float stretch, float* out, int maxModes)
{
    const modal::Form& f = modal::formAt(family, form);
    if (f.model < 0 || f.model >= modal::kNumModels || out == nullptr)
        return 0;
    const int n = std::clamp(maxModes, 0, modal::limitOf(f.model));
    const std::span<const float> table = modal::tableOf(f.model);
    for (int i = 0; i < n; ++i) {
        const double h = double(i + 1);
        switch (f.model) {
        case 0: {
            // Dividing by sqrt(1 + b) holds mode 0 at ratio 1 whatever the stiffness. With b =
            // 0.0011 the tenth partial comes out near 10.53 instead of 10.
            const double b = double(f.stiffness);
            out[i] = float(h * std::sqrt(1.0 + b * h * h) / std::sqrt(1.0 + b));
            break;
        }
        case 1:
        case 3: out[i] = float(h); break;
        case 2: out[i] = float(2.0 * h - 1.0); break;
        default: out[i] = table[size_t(i)]; break;
        }
    }

    const double s = clampSafe(double(stretch), 0.0, 1.0); // NaN as 0
    // The cube keeps low settings gentle: b is 0.00375 at half stretch and 0.03 at full, where
    // ratio 10 becomes about 19.7 before scatter. Ratio 1 stays at 1, and a ratio below 1 moves
    // slightly flat.
    const double b = 0.03 * s * s * s;
    const double norm = std::sqrt(1.0 + b);
    // Scatter is zero up to half stretch and reaches 0.08 at full, moving a partial by at most 8
    // percent either way.
    const double spread = std::max(s - 0.5, 0.0) * 0.16;
    const std::array<float, modal::kMaxModes>& jit = modal::jitter();
    for (int i = 0; i < n; ++i) {
        const double r = double(out[i]);
        double v = r * std::sqrt(1.0 + b * r * r) / norm;
        // Mode 0 is left out of the scatter so that the note keeps its pitch.
        if (i >= 1)
            v *= 1.0 + spread * double(jit[size_t(i)]);
        out[i] = float(v);
    }
    return n;
}

const char* modalFamilyName(int family)
{
    return family >= 0 && family < modal::kNumFamilies ? modal::kFamilies[family].name : "";
}

const char* modalFamilyTip(int family)
{
    return family >= 0 && family < modal::kNumFamilies ? modal::kFamilies[family].tip : "";
}

const char* modalFormName(int family, int form)
{
    // Range checks come first because this reads the table directly: family 9 yields an empty name
    // here, although modalModeRatios would clamp it to family 8.
    if (family < 0 || family >= modal::kNumFamilies || form < 0 || form >= modal::kNumForms)
        return "";
    return modal::kFamilies[family].forms[form].name;
}

const char* modalResonatorName(int kind)
{
    // The order must match the kind numbers that modalResonatorModel returns.
    static constexpr const char* kNames[] = {"string", "pipe", "closed pipe", "bar", "bell", "drum", "bowl"};
    return kind >= 0 && kind < int(std::size(kNames)) ? kNames[kind] : "";
}

const char* modalStrikeModeName(int mode)
{
    static constexpr const char* kNames[] = {"One-Shot", "Forward", "Reverse", "Ping-Pong", "Tailed"};
    return mode >= 0 && mode < int(std::size(kNames)) ? kNames[mode] : "";
}

int modalFamilyExciter(int family)
{
    return modal::familyAt(family).exciter;
}

int modalResonatorModel(int family, int form)
{
    // Several models share one kind, for example Kettle's model 15 and Snare's model 14 both give
    // 5. Model 0 takes the default branch, which is the string.
    switch (modal::formAt(family, form).model) {
    case 1:
    case 3: return 1;
    case 2: return 2;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return 3;
    case 9:
    case 10:
    case 11:
    case 12: return 4;
    case 13: return 6;
    case 14:
    case 15: return 5;
    default: return 0;
    }
}

float modalDecaySeconds(float decay)
{
    // The exponential curve gives equal knob steps equal time factors: 0 gives 0.03 s, 0.5 about
    // 1.34 s and 1 gives 60 s.
    return 0.03f * std::pow(2000.0f, clampSafe(decay, 0.0f, 1.0f)); // NaN and negatives as 0
}

} // namespace vtl::osc
