#pragma once

#include "core/ModSrc.h"
#include "core/Rng.h"
#include "presets/Designer.h"
#include "presets/RecipeArgs.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The shared vocabulary of factory recipes. Every function draws a fixed
// number of values in a fixed order whatever the designer's mode, so a dry
// and a full run of one recipe stay in step.
namespace vtl::presets {

// The oscillator slots, A to D.
constexpr int kOscA = 0;
constexpr int kOscB = 1;
constexpr int kOscC = 2;
constexpr int kOscD = 3;

// Sends of oscillators A and B to effect sends 1 and 2.
inline void sends(Designer& d, float a, float b)
{
    d.send(kOscA, a, 0.0f).send(kOscB, b, 0.0f);
}
// Adds ", with <phrase>" to a description when the phrase is not empty.
inline void appendLayer(std::string& text, const std::string& phrase)
{
    if (!phrase.empty())
        text += ", with " + phrase;
}

// a + (b - a) * u as one fused multiply-add; one draw.
float pick(Rng& rng, float a, float b);
// An integer in [a, b]; a without drawing when b < a.
int pickInt(Rng& rng, int a, int b);
// Envelope n and LFO n (from 1) as modulation sources.
constexpr ModSrc envSrc(int n)
{
    return ModSrc(int(ModSrc::Env1) + n - 1);
}
constexpr ModSrc lfoSrc(int n)
{
    return ModSrc(int(ModSrc::Lfo1) + n - 1);
}
// One entry of a fixed list: one draw, the output modulo the list's length.
template <typename T, size_t N>
T oneOf(Rng& rng, const std::array<T, N>& list)
{
    return list[size_t(rng.below(N))];
}
template <typename T, size_t N>
T oneOf(Rng& rng, const T (&list)[N])
{
    return list[size_t(rng.below(N))];
}
// True with probability p; one draw.
bool chance(Rng& rng, float p);

namespace smp {
// A factory sample in [first, first + count) that is not avoided; first
// without drawing when count < 1.
int in(Rng& rng, int first, int count);
} // namespace smp

namespace wt {
// A factory wavetable in [first, end) that is not avoided; first without
// drawing when the range is empty.
int inCategory(Rng& rng, int first, int end);
} // namespace wt

// Reverb Character entries addSpace may choose for a Reverb type (0..7).
const std::vector<int>& reverbCharacters(int type);
// addSpace's decay cap of a Reverb type (0..7).
float reverbDecayCap(int type);

// Rack effects; each returns the slot Designer::fx gave (-1 on a full rack).
int addSpace(Designer& d, Rng& rng, const PackStyle& style, float amount, uint8_t lit, bool send);
int addDelay(Designer& d, Rng& rng, float mix, bool pingPong, int sync, bool send);
int addChorus(Designer& d, Rng& rng, float mix, uint8_t lit);
int addDrive(Designer& d, Rng& rng, int type, float drive, float mix, uint8_t lit);
int addTape(Designer& d, Rng& rng, float amount, uint8_t lit);
int addWiden(Designer& d, Rng& rng, float amount, uint8_t lit);
int addEq(Designer& d, float x, float y);
int addCompress(Designer& d, Rng& rng, float amount);
int addFlanger(Designer& d, Rng& rng, float mix, uint8_t lit);
int addPhaser(Designer& d, Rng& rng, float mix, uint8_t lit);
int addUtility(Designer& d, float x, float y);
int addMultiband(Designer& d, Rng& rng, float amount);
int addBode(Designer& d, Rng& rng, float mix);
int addFilterFx(Designer& d, Rng& rng, const char* typeName, float cutoff, float resonance, float mix);

// Secondary oscillator layers of addLayer; other values act as TunedGrains.
enum class Layer : int {
    FieldGrains = 0,
    AdditiveShine = 1,
    FmBody = 2,
    ModalStrike = 3,
    SubOctave = 4,
    TunedGrains = 5
};

// Adds the layer on the lowest free of Osc B..D; a phrase for the
// description, empty (and no draw) when none is free.
std::string addLayer(Designer& d, Rng& rng, Layer layer, float level);
// A silent sine on the highest free of Osc D..B bends or frequency-modulates
// target; empty (and no draw) when target cannot take it or none is free.
std::string addBlend(Designer& d, Rng& rng, int target, bool phaseBend, float amount);

// Macros (m is 1..9); the ones with a sentence append it to d.notes.
void macroTone(Designer& d, int m, int n, float amount, const std::string& name);
void macroSpace(Designer& d, int m, int reverbSlot, int delaySlot, const std::string& name);
void macroGrit(Designer& d, int m, int driveSlot, const std::string& extraId, float amount, const std::string& name);
void macroAttack(Designer& d, int m, float amount);
void macroRelease(Designer& d, int m, float amount);
void macroLfoDepth(Designer& d, int m, int k, const std::string& name, float value);
void macroMulti(Designer& d, int m, const std::string& name, float value,
                const std::vector<std::pair<std::string, float>>& targets, bool bipolar);
void velocityTo(Designer& d, const std::string& id, float amount);
void filterEnv(Designer& d, int n, int k, float amount);
// LFO k wobbles the pitch of the masked Osc A..D by cents; wheel: scaled by the mod wheel.
void vibrato(Designer& d, int k, uint32_t oscMask, float cents, float rate, bool wheel, float delay);

// "no", "one" .. "sixteen"; other numbers in decimal.
std::string oscWord(int n);

} // namespace vtl::presets
