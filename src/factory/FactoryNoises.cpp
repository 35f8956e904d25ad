/*
 * Renders the factory noises offline as stereo loops and lists them in the content index. A noise
 * is either a plain ColourGen colour or a recipe from a static table, which LibGen turns into
 * samples one at a time, refreshing its slow modulation once per control block. makeFactoryNoise
 * runs two differently seeded generators, one per channel, past the loop's end, folds that surplus
 * into the loop's start, then scales both channels by one gain. Seeds derive from fixed numbers
 * and table positions, so the order of rows and of random draws is part of how a noise sounds.
 */
#include "factory/FactoryNoises.h"

#include "core/Rng.h"
#include "mod/NoiseColour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vtl {

namespace {

// One library noise: a coloured bed with low- and high-pass, a swept pink
// band, a slow swell, crackle clicks, sine blips, a harmonic hum and a
// resonant whistle. A stage whose level (or rate) is 0 is off.
struct NoiseRecipe {
    const char* name = "";
    int32_t category = 0; // into kLibCategories
    int32_t colour = 0;   // bed colour, as ColourGen numbers them
    float bedLevel = 1.0f;
    // Low- and high-pass act on the bed alone; the band, crackle, blips, hum and whistle are added
    // after them.
    float lowpassHz = 0.0f;
    float highpassHz = 0.0f;
    float bandHz = 0.0f;
    float bandQ = 1.0f;
    float bandLevel = 0.0f;
    // Octaves the band centre moves per unit of the sweep value, up or down. With bandHz 500 and
    // 1.5 octaves, a sweep of 1 gives about 1414 Hz and -1 about 177 Hz.
    float bandSweepOct = 0.0f;
    float bandSweepRate = 0.0f; // new sweep targets per second
    // Share of the level given over to the swell. The gain falls to 1 - swellDepth when the swell
    // value is 0.
    float swellDepth = 0.0f;
    float swellRate = 0.0f;   // new swell targets per second
    float crackleRate = 0.0f; // clicks per second
    float crackleLevel = 0.0f;
    float crackleHighpassHz = 2000.0f;
    float blipRate = 0.0f; // blips per second
    // Must be above 0 in a row that uses blips, because the pitch draw divides blipHighHz by it.
    float blipLowHz = 0.0f;
    float blipHighHz = 0.0f;
    float blipDecayMs = 20.0f;
    float blipLevel = 0.0f;
    // Octaves a blip's pitch climbs during one blipDecayMs; 0 keeps the pitch steady.
    float blipGlideOct = 0.0f;
    float humHz = 0.0f;
    float humLevel = 0.0f;
    float humRolloff = 0.5f; // amplitude ratio of successive harmonics
    float whistleHz = 0.0f;
    float whistleQ = 20.0f;
    float whistleLevel = 0.0f;
    // Left out of the rows; library() fills it in from the row's position.
    uint32_t seed = 0;
};

// The order is tied to the category numbers in the table, so 3 means "Fire & Crackle". Lookups
// index this array without a check, so a row's category has to stay within 0..6.
constexpr const char* kLibCategories[] = {"Spectra",  "Weather", "Water",   "Fire & Crackle",
                                          "Machines", "Places",  "Textures"};
constexpr const char* kColourCategories[] = {"Colors", "Tape", "Vinyl", "Space"};

// The table lives until the process ends, which lets LibGen keep a plain reference to its recipe.
// It is built once, on the first call.
const std::vector<NoiseRecipe>& library()
{
    static const std::vector<NoiseRecipe> table = [] {
        // clang-format off
        const NoiseRecipe rows[] = {
            {.name = "Blue Noise", .category = 0, .colour = 13, .bedLevel = 1},
            {.name = "Violet Noise", .category = 0, .colour = 14, .bedLevel = 1},
            {.name = "Grey Noise", .category = 0, .colour = 15, .bedLevel = 1},
            {.name = "Velvet Noise", .category = 0, .colour = 16, .bedLevel = 1},
            {.name = "Deep Red", .category = 0, .colour = 2, .bedLevel = 1, .lowpassHz = 300},
            {.name = "Light Rain", .category = 1, .colour = 1, .bedLevel = 0.3f, .highpassHz = 800, .crackleRate = 120,
             .crackleLevel = 0.4f, .crackleHighpassHz = 3000},
            {.name = "Downpour", .category = 1, .colour = 1, .bedLevel = 0.8f, .highpassHz = 400, .crackleRate = 200,
             .crackleLevel = 0.3f, .blipRate = 300, .blipLowHz = 1500, .blipHighHz = 5000, .blipDecayMs = 6,
             .blipLevel = 0.3f},
            {.name = "Rain on Tin", .category = 1, .colour = 1, .bedLevel = 0.2f, .highpassHz = 1000, .blipRate = 60,
             .blipLowHz = 2000, .blipHighHz = 5500, .blipDecayMs = 15, .blipLevel = 0.8f},
            {.name = "Drizzle", .category = 1, .colour = 0, .bedLevel = 0.15f, .highpassHz = 2500, .crackleRate = 40,
             .crackleLevel = 0.25f, .crackleHighpassHz = 4000},
            {.name = "Gale", .category = 1, .colour = 1, .bedLevel = 0.4f, .bandHz = 500, .bandQ = 2, .bandLevel = 1.2f,
             .bandSweepOct = 1.5f, .bandSweepRate = 0.3f, .swellDepth = 0.8f, .swellRate = 0.5f},
            {.name = "Breeze", .category = 1, .colour = 1, .bedLevel = 0.2f, .lowpassHz = 2500, .bandHz = 700,
             .bandQ = 1.2f, .bandLevel = 0.6f, .bandSweepOct = 0.8f, .bandSweepRate = 0.1f, .swellDepth = 0.6f,
             .swellRate = 0.15f},
            {.name = "Storm Front", .category = 1, .colour = 2, .bedLevel = 0.8f, .bandHz = 300, .bandQ = 1.5f,
             .bandLevel = 0.8f, .bandSweepOct = 1, .bandSweepRate = 0.2f, .swellDepth = 0.7f, .swellRate = 0.3f,
             .crackleRate = 80, .crackleLevel = 0.2f},
            {.name = "Distant Thunder", .category = 1, .colour = 2, .bedLevel = 1, .lowpassHz = 120,
             .swellDepth = 0.95f, .swellRate = 0.25f},
            {.name = "Brook", .category = 2, .colour = 1, .bedLevel = 0.3f, .bandHz = 1800, .bandQ = 1,
             .bandLevel = 0.8f, .swellDepth = 0.5f, .swellRate = 8, .blipRate = 25, .blipLowHz = 500,
             .blipHighHz = 1500, .blipDecayMs = 30, .blipLevel = 0.4f, .blipGlideOct = 1},
            {.name = "Surf Wash", .category = 2, .colour = 1, .bedLevel = 1, .lowpassHz = 3000, .swellDepth = 0.9f,
             .swellRate = 0.12f},
            {.name = "Waterfall", .category = 2, .colour = 1, .bedLevel = 0.8f, .bandHz = 1200, .bandQ = 0.6f,
             .bandLevel = 0.6f, .swellDepth = 0.15f, .swellRate = 3},
            {.name = "Bubbles", .category = 2, .colour = 2, .bedLevel = 0.15f, .blipRate = 12, .blipLowHz = 300,
             .blipHighHz = 1200, .blipDecayMs = 40, .blipLevel = 1, .blipGlideOct = 1.5f},
            {.name = "Cave Drips", .category = 2, .colour = 2, .bedLevel = 0.25f, .lowpassHz = 400, .blipRate = 1.5f,
             .blipLowHz = 800, .blipHighHz = 2500, .blipDecayMs = 150, .blipLevel = 1, .blipGlideOct = 0.6f},
            {.name = "Harbour", .category = 2, .colour = 1, .bedLevel = 0.7f, .lowpassHz = 1500, .swellDepth = 0.7f,
             .swellRate = 0.18f, .humHz = 60, .humLevel = 0.1f, .humRolloff = 0.3f},
            {.name = "Campfire", .category = 3, .colour = 2, .bedLevel = 0.6f, .lowpassHz = 400, .swellDepth = 0.3f,
             .swellRate = 1, .crackleRate = 25, .crackleLevel = 1, .crackleHighpassHz = 1500},
            {.name = "Embers", .category = 3, .colour = 1, .bedLevel = 0.1f, .lowpassHz = 2000, .crackleRate = 6,
             .crackleLevel = 0.8f, .crackleHighpassHz = 2500},
            {.name = "Static Crackle", .category = 3, .colour = 16, .bedLevel = 0.3f, .crackleRate = 90,
             .crackleLevel = 0.6f, .crackleHighpassHz = 3500},
            {.name = "Dust Specks", .category = 3, .colour = 1, .bedLevel = 0.05f, .crackleRate = 4,
             .crackleLevel = 0.6f, .crackleHighpassHz = 3000},
            {.name = "Sparks", .category = 3, .colour = 0, .bedLevel = 0.05f, .highpassHz = 3000, .crackleRate = 40,
             .crackleLevel = 0.9f, .crackleHighpassHz = 5000},
            {.name = "Server Room", .category = 4, .colour = 1, .bedLevel = 0.7f, .lowpassHz = 2000, .humHz = 120,
             .humLevel = 0.25f, .humRolloff = 0.5f, .whistleHz = 3600, .whistleQ = 40, .whistleLevel = 0.08f},
            {.name = "Desk Fan", .category = 4, .colour = 1, .bedLevel = 0.4f, .bandHz = 220, .bandQ = 1,
             .bandLevel = 0.9f, .swellDepth = 0.25f, .swellRate = 20, .humHz = 30, .humLevel = 0.15f},
            {.name = "Fridge Hum", .category = 4, .colour = 2, .bedLevel = 0.15f, .humHz = 50, .humLevel = 0.8f,
             .humRolloff = 0.65f},
            {.name = "Engine Room", .category = 4, .colour = 2, .bedLevel = 0.6f, .bandHz = 400, .bandQ = 1.5f,
             .bandLevel = 0.4f, .bandSweepOct = 0.3f, .bandSweepRate = 0.5f, .humHz = 25, .humLevel = 0.6f,
             .humRolloff = 0.8f},
            {.name = "Transformer", .category = 4, .colour = 1, .bedLevel = 0.08f, .humHz = 100, .humLevel = 1,
             .humRolloff = 0.7f},
            {.name = "Air Vent", .category = 4, .colour = 1, .bedLevel = 0.4f, .bandHz = 800, .bandQ = 0.7f,
             .bandLevel = 0.8f},
            {.name = "Tram Hum", .category = 4, .colour = 2, .bedLevel = 0.4f, .bandHz = 300, .bandQ = 1,
             .bandLevel = 0.5f, .bandSweepOct = 1, .bandSweepRate = 0.05f, .humHz = 400, .humLevel = 0.3f,
             .humRolloff = 0.3f},
            {.name = "Empty Hall", .category = 5, .colour = 1, .bedLevel = 1, .lowpassHz = 800, .swellDepth = 0.4f,
             .swellRate = 0.1f},
            {.name = "Night Street", .category = 5, .colour = 2, .bedLevel = 0.6f, .bandHz = 300, .bandQ = 0.8f,
             .bandLevel = 0.6f, .swellDepth = 0.6f, .swellRate = 0.08f},
            {.name = "Forest Floor", .category = 5, .colour = 1, .bedLevel = 0.4f, .lowpassHz = 3000, .crackleRate = 15,
             .crackleLevel = 0.3f, .crackleHighpassHz = 2500, .blipRate = 6, .blipLowHz = 3500, .blipHighHz = 5000,
             .blipDecayMs = 25, .blipLevel = 0.15f},
            {.name = "Tunnel Air", .category = 5, .colour = 2, .bedLevel = 0.6f, .bandHz = 150, .bandQ = 3,
             .bandLevel = 0.8f, .swellDepth = 0.5f, .swellRate = 0.2f},
            {.name = "Murmur Room", .category = 5, .colour = 1, .bedLevel = 0.2f, .bandHz = 500, .bandQ = 0.8f,
             .bandLevel = 1, .bandSweepOct = 0.5f, .bandSweepRate = 2, .swellDepth = 0.6f, .swellRate = 4},
            {.name = "Night Insects", .category = 5, .colour = 1, .bedLevel = 0.1f, .lowpassHz = 1000,
             .swellDepth = 0.5f, .swellRate = 6, .blipRate = 80, .blipLowHz = 4500, .blipHighHz = 5500,
             .blipDecayMs = 8, .blipLevel = 0.6f},
            {.name = "Whisper Cloud", .category = 6, .colour = 1, .bedLevel = 0.1f, .bandHz = 3000, .bandQ = 1,
             .bandLevel = 1, .bandSweepOct = 0.7f, .bandSweepRate = 0.6f, .swellDepth = 0.7f, .swellRate = 2},
            {.name = "Shimmer Grain", .category = 6, .colour = 16, .bedLevel = 0.3f, .crackleRate = 30,
             .crackleLevel = 0.2f, .crackleHighpassHz = 6000, .whistleHz = 6000, .whistleQ = 25, .whistleLevel = 0.6f},
            {.name = "Glass Dust", .category = 6, .colour = 0, .bedLevel = 0.03f, .blipRate = 30, .blipLowHz = 5000,
             .blipHighHz = 9000, .blipDecayMs = 5, .blipLevel = 0.8f},
            {.name = "Radio Static", .category = 6, .colour = 0, .bedLevel = 0.6f, .bandHz = 1500, .bandQ = 2,
             .bandLevel = 0.6f, .bandSweepOct = 1.5f, .bandSweepRate = 0.7f, .swellDepth = 0.4f, .swellRate = 9,
             .crackleRate = 30, .crackleLevel = 0.4f},
            {.name = "Paper Rustle", .category = 6, .colour = 1, .bedLevel = 0.1f, .highpassHz = 1500,
             .swellDepth = 0.8f, .swellRate = 3, .crackleRate = 150, .crackleLevel = 0.35f, .crackleHighpassHz = 2000},
            {.name = "Breath Bed", .category = 6, .colour = 1, .bedLevel = 0.1f, .bandHz = 1200, .bandQ = 0.6f,
             .bandLevel = 1, .swellDepth = 0.8f, .swellRate = 0.25f},
            {.name = "Shortwave", .category = 6, .colour = 0, .bedLevel = 0.3f, .lowpassHz = 4000, .swellDepth = 0.5f,
             .swellRate = 5, .whistleHz = 1800, .whistleQ = 30, .whistleLevel = 0.7f},
        };
        // clang-format on
        std::vector<NoiseRecipe> list;
        for (NoiseRecipe r : rows) {
            // list.size() is the row's position at this point, giving seeds 1000, 8919, 16838 and
            // so on. Inserting or moving a row reseeds those whose position changes and so alters
            // their sound; appending at the end leaves the existing ones as they are.
            r.seed = uint32_t(1000 + 7919 * list.size());
            list.push_back(r);
        }
        return list;
    }();
    return table;
}

// One-pole coefficient 1 - exp(-2 pi f / rate), the angle taken in single
// precision and the exponential in double.
float onePole(float hz, double rate)
{
    return float(1.0 - std::exp(-double(6.2831855f * hz) / rate));
}

// Band pass with 0 dB at its centre, the centre held within 20 Hz..0.45 rate.
void setBandPass(noise::ColourGen::Bq& bq, double rate, float hz, float q)
{
    // At 48000 Hz the upper bound is 21600 Hz, a little below half the rate. Swept centres can
    // leave the range, so the clamp has to follow the sweep calculation.
    const float limit = float(0.45 * rate);
    noise::ColourGen::setBp(bq, rate, hz < 20.0f ? 20.0f : std::min(hz, limit), q);
}

// A slow random value that moves toward a target redrawn about `rate` times a
// second, refreshed once per control period of T seconds.
struct Wander {
    float value = 0.0f;
    float target = 0.0f;

    // Each call redraws the target with probability rate * T, then closes part of the gap to it.
    // With rate 0.5 and T = 32 / 48000, that is a chance of about 0.00033 and a step of about
    // 0.0013 of the gap. A uniform draw is used up even when the target stays.
    void step(Rng& rng, float rate, float T, bool bipolar)
    {
        if (rate * T > rng.uniform())
            target = bipolar ? rng.bipolar() : rng.uniform();
        // The cap at 1 makes a fast rate land on the target instead of overshooting, so the value
        // stays between the old value and the target.
        value += std::min(rate * T * 4.0f, 1.0f) * (target - value);
    }
};

// One mono stream of a library noise. Its output depends only on the recipe,
// the rate, the seed and the number of samples taken.
class LibGen {
public:
    // The recipe is held by reference and must outlive the generator. Bed and band get different
    // seeds so that they don't carry the same noise.
    LibGen(const NoiseRecipe& recipe, double sampleRate, uint64_t seed) : r_(recipe), rate_(sampleRate), rng_(seed)
    {
        bed_.prepare(sampleRate);
        bed_.reset(seed * 3 + 1);
        band_.prepare(sampleRate);
        band_.reset(seed * 5 + 2);
        lpCoef_ = r_.lowpassHz > 0.0f ? onePole(r_.lowpassHz, rate_) : 1.0f;
        hpCoef_ = r_.highpassHz > 0.0f ? onePole(r_.highpassHz, rate_) : 0.0f;
        crackleCoef_ = onePole(r_.crackleHighpassHz, rate_);
        // Value and target start equal at a random point, so a render doesn't open with a glide up
        // from 0. These draws share rng_ with the later stages; reordering them changes the whole
        // render.
        swell_.value = swell_.target = rng_.uniform();
        sweep_.value = sweep_.target = rng_.bipolar();
        drift_.value = drift_.target = rng_.bipolar();
        humPhase_ = rng_.uniform();
    }

    float next()
    {
        // The count starts at 0, so control() runs before the first sample. The band-pass
        // coefficients and the crackle decay are set there, and the stages below rely on them.
        if (count_++ % kControl == 0)
            control();

        float v = r_.bedLevel > 0.0f ? 5.0f * r_.bedLevel * bed_.next(r_.colour, 0.5f) : 0.0f;
        if (r_.lowpassHz > 0.0f) {
            lp_ += lpCoef_ * (v - lp_);
            v = lp_;
        }
        if (r_.highpassHz > 0.0f) {
            hp_ += hpCoef_ * (v - hp_);
            // High-pass by subtraction: hp_ follows the slow part of the signal and what remains
            // is the fast part.
            v = v - hp_;
        }
        if (r_.bandLevel > 0.0f)
            v += 2.0f * r_.bandLevel * bandPass_.tick(5.0f * band_.next(1, 0.5f));
        // Placed after the bed and band but before the other stages, so clicks, blips, hum and
        // whistle keep their level while the background swells. With depth 0.8, a swell value of
        // 0.5 gives 0.2 + 0.56 = 0.76, and a value of 1 gives 1.32.
        if (r_.swellDepth > 0.0f)
            v *= (1.0f - r_.swellDepth) + 1.4f * r_.swellDepth * swell_.value;
        if (r_.crackleRate > 0.0f)
            v += crackle();
        if (r_.blipRate > 0.0f)
            v += blips();
        if (r_.humLevel > 0.0f)
            v += r_.humLevel * hum();
        // The whistle is unfiltered random noise sent through a narrow band pass; whistleQ sets
        // how close it comes to a pure tone.
        if (r_.whistleLevel > 0.0f)
            v += 6.0f * r_.whistleLevel * whistle_.tick(rng_.bipolar());
        return v;
    }

private:
    static constexpr int kControl = 32;
    static constexpr int kBlips = 8;

    // One decaying sine. Phase is in cycles and inc in cycles per sample; decay and glide are
    // per-sample factors for amp and inc. A low amp also marks the slot as free, so there is no
    // separate flag.
    struct Blip {
        float phase = 0.0f;
        float inc = 0.0f;
        float amp = 0.0f;
        float decay = 0.0f;
        float glide = 1.0f;
    };

    void control()
    {
        // Length of one control block in seconds, about 0.67 ms at 48000 Hz.
        const float T = float(kControl / rate_);
        if (r_.swellRate > 0.0f)
            swell_.step(rng_, r_.swellRate, T, false);
        if (r_.bandSweepRate > 0.0f)
            sweep_.step(rng_, r_.bandSweepRate, T, true);
        // Steps even for recipes without a whistle, so its random draws are taken whatever
        // whistleLevel is.
        drift_.step(rng_, 0.3f, T, true);
        if (r_.bandLevel > 0.0f)
            setBandPass(bandPass_, rate_, r_.bandHz * std::exp2(r_.bandSweepOct * sweep_.value), r_.bandQ);
        // A drift of 1 raises the centre by half an octave, for example from 3600 to about 5091
        // Hz.
        if (r_.whistleLevel > 0.0f)
            setBandPass(whistle_, rate_, r_.whistleHz * std::exp2(0.5f * drift_.value), r_.whistleQ);
        // Clicks fall to 1/e in 1.5 ms, which is 72 samples at 48000 Hz and a factor of about
        // 0.986 per sample.
        crackleDecay_ = float(std::exp(-1.0 / (0.0015 * rate_)));
    }

    // Keeps one decaying level in held_ and sends it through a high-pass, which leaves the sharp
    // edge of the click. A new click replaces the remains of the previous one instead of adding to
    // it.
    float crackle()
    {
        float c = held_;
        // Chance per sample: a rate of 120 clicks per second at 48000 Hz gives 0.0025.
        if (r_.crackleRate / rate_ > rng_.uniform()) {
            const float m = rng_.uniform();
            const float s = rng_.uniform();
            // Cubing the draw makes loud clicks rare. A draw of 0.5 gives 0.61 times the level, a
            // draw of 1 gives 2.8 times. The second draw picks the sign.
            c = (0.3f + 2.5f * m * m * m) * r_.crackleLevel;
            if (s < 0.5f)
                c = -c;
        }
        held_ = c * crackleDecay_;
        crackleLp_ += crackleCoef_ * (c - crackleLp_);
        return 1.5f * (c - crackleLp_);
    }

    // Starts new blips at random in a pool of eight slots and sums those still sounding. When no
    // slot is free the new blip is dropped, and its three parameter draws are not taken.
    float blips()
    {
        if (rng_.uniform() < r_.blipRate / rate_) {
            Blip* free = nullptr;
            for (Blip& b : blips_)
                if (b.amp < 0.001f) {
                    free = &b;
                    break;
                }
            if (free) {
                const float f = rng_.uniform();
                const float a = rng_.uniform();
                const float d = rng_.uniform();
                const double len = rate_ * double(r_.blipDecayMs) * 0.001;
                free->phase = 0.0f;
                // Spreads pitches evenly in octaves rather than in Hz. From 500 to 1500 Hz, a draw
                // of 0.5 gives 500 * sqrt(3), about 866 Hz.
                free->inc =
                    float(double(r_.blipLowHz) * std::pow(double(r_.blipHighHz / r_.blipLowHz), double(f)) / rate_);
                free->amp = (0.4f + 0.6f * a) * r_.blipLevel;
                // The decay time varies from blip to blip; a draw of 0.5 gives exactly len
                // samples, which is 1440 for 30 ms at 48000 Hz.
                free->decay = float(std::exp(-1.0 / ((0.6 + 0.8 * double(d)) * len)));
                free->glide = float(std::exp2(double(r_.blipGlideOct) / len));
            }
        }
        float v = 0.0f;
        for (Blip& b : blips_) {
            // Ten times lower than the level at which a slot may be reused, so a faint tail plays
            // on unless a new blip needs its slot.
            if (b.amp < 0.0001f) {
                b.amp = 0.0f;
                continue;
            }
            b.phase += b.inc;
            b.phase -= std::floor(b.phase);
            // The glide multiplies the pitch on every sample, so the cap keeps a rising blip below
            // half the sample rate.
            b.inc = std::min(b.inc * b.glide, 0.45f);
            v += b.amp * float(std::sin(2.0 * std::numbers::pi * double(b.phase)));
            b.amp *= b.decay;
        }
        return v;
    }

    float hum()
    {
        humPhase_ += double(r_.humHz) / rate_;
        // Removing one whole cycle of the fundamental removes k whole cycles of harmonic k, so the
        // wrap causes no jump in the sum.
        if (humPhase_ >= 1.0)
            humPhase_ -= 1.0;
        const double limit = 0.45 * rate_;
        double h = 0.0;
        double gain = 1.0;
        // Sums up to eight harmonics and stops early at 0.45 of the rate, so that none of them
        // aliases. With a rolloff of 0.5 the amplitudes run 1, 0.5, 0.25 and so on.
        for (int k = 1; k <= 8 && k * double(r_.humHz) < limit; ++k) {
            h += gain * std::sin(k * 2.0 * std::numbers::pi * humPhase_);
            gain *= double(r_.humRolloff);
        }
        return float(h);
    }

    const NoiseRecipe& r_;
    const double rate_;
    Rng rng_;
    noise::ColourGen bed_;
    noise::ColourGen band_;
    float lpCoef_ = 1.0f, lp_ = 0.0f;
    float hpCoef_ = 0.0f, hp_ = 0.0f;
    float held_ = 0.0f, crackleDecay_ = 0.0f, crackleLp_ = 0.0f, crackleCoef_ = 0.0f;
    Wander swell_, sweep_, drift_;
    double humPhase_ = 0.0;
    Blip blips_[kBlips];
    noise::ColourGen::Bq bandPass_, whistle_;
    int32_t count_ = 0;
};

constexpr int kColourNoises = 13;

} // namespace

// Counts in the order addNoiseEntries appends, colours first and then recipes, so the total equals
// the number of entries it adds. The two have to change together.
int factoryNoiseCount()
{
    return noise::numColours() + int(library().size());
}

// An entry's position becomes its factory index, so the colours must go in before the recipes.
void addNoiseEntries(ContentIndex& index)
{
    for (const char* c : kColourCategories)
        index.noiseCategories.emplace_back(c);
    for (const char* c : kLibCategories)
        index.noiseCategories.emplace_back(c);
    for (int i = 0; i < noise::numColours(); ++i)
        index.noises.push_back({noise::colourName(i), noise::colourGroup(i)});
    for (const NoiseRecipe& r : library())
        index.noises.push_back({r.name, kLibCategories[r.category]});
}

std::shared_ptr<const NoiseData> makeFactoryNoise(int n, double sampleRate)
{
    // The finite check is needed because NaN would pass both range comparisons. The upper bound
    // keeps the frame counts within int: 1e7 * 8.4 seconds is 84 million.
    if (n < 0 || n >= factoryNoiseCount() || !std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > 1e7)
        return nullptr;
    auto data = std::make_shared<NoiseData>();
    const bool colour = n < kColourNoises;
    // At 48000 Hz a colour loop has 384000 frames, a recipe loop 288000, and the surplus F for the
    // fade is 19200.
    const int L = int(sampleRate * (colour ? 8.0 : 6.0));
    const int F = int(sampleRate * 0.4);
    auto s = std::make_shared<SampleData>();
    // The loop goes straight into the channels; the F samples rendered past
    // its end are kept apart for the fade.
    std::vector<float>& left = s->left;
    std::vector<float>& right = s->right;
    left.reserve(size_t(L + F));
    right.reserve(size_t(L + F));
    auto render = [&](auto& a, auto& b, auto next) {
        for (int i = 0; i < L + F; ++i) {
            left.push_back(next(a));
            right.push_back(next(b));
        }
    };

    if (colour) {
        data->name = noise::colourName(n);
        data->category = noise::colourGroup(n);
        noise::ColourGen a, b;
        a.prepare(sampleRate);
        b.prepare(sampleRate);
        // The two channels start from different seeds, which makes left and right independent
        // noise instead of a mono signal.
        a.reset(uint64_t(n) * 17 + 786690);
        b.reset(uint64_t(n) * 31 + 786691);
        render(a, b, [n](noise::ColourGen& g) { return g.next(n, 0.5f); });
    } else {
        const NoiseRecipe& r = library()[size_t(n - kColourNoises)];
        data->name = r.name;
        data->category = kLibCategories[r.category];
        LibGen a(r, sampleRate, r.seed);
        LibGen b(r, sampleRate, uint64_t(r.seed) + 104729);
        render(a, b, [](LibGen& g) { return g.next(); });
    }

    s->name = data->name;
    s->category = data->category;
    s->sampleRate = sampleRate;
    s->numChannels = 2;
    s->numFrames = L;
    s->loopStart = 0;
    s->loopEnd = L;

    // The loop's start fades in from the continuation of its end, so that
    // the wrap from L - 1 to 0 has no seam.
    for (std::vector<float>* ch : {&left, &right}) {
        std::vector<float>& x = *ch;
        for (int i = 0; i < F; ++i) {
            const float theta = (float(i) / float(F)) * 3.1415927f * 0.5f;
            // At i = 0 the result is the sample at L, the one that would have followed L - 1.
            // Halfway both parts weigh about 0.707; the squared weights sum to 1, which holds the
            // power of independent noise steady. Reads at L + i lie beyond the writes, so working
            // in place is fine. If F rounds down to 0, nothing is faded.
            x[size_t(i)] = x[size_t(i)] * std::sin(theta) + x[size_t(L + i)] * std::cos(theta);
        }
        x.resize(size_t(L));
    }

    // Measured after the fade and the trim, so the level reflects just the frames that loop.
    double sum = 0.0;
    float peak = 0.0f;
    for (const std::vector<float>* ch : {&s->left, &s->right})
        for (float x : *ch) {
            sum += double(x) * double(x);
            peak = std::max(peak, std::fabs(x));
        }
    const float rms = float(std::sqrt(sum / (2.0 * L)));
    // Aims for an RMS of 0.2 unless the peak would pass 0.89. With RMS 0.1 and peak 0.6 the gain
    // starts at 2, the peak would reach 1.2, and the gain drops to about 1.48. A silent render
    // gets gain 0 instead of a division by zero.
    float g = rms > 1e-9f ? 0.2f / rms : 0.0f;
    if (peak * g > 0.89f)
        g = 0.89f / peak;
    // One gain for both channels preserves their balance.
    for (std::vector<float>* ch : {&s->left, &s->right})
        for (float& x : *ch)
            x *= g;
    s->peak = peak * g;
    data->sample = std::move(s);
    return data;
}

} // namespace vtl
