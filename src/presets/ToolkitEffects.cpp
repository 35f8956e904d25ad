/*
 * Builds the effects half of a recipe. Each add function claims a rack slot through Designer::fx,
 * writes its knobs, menus and pills through that slot number, and returns it so that a recipe can
 * hand it to a macro later. None of them stops early when the slot is -1: the remaining draws
 * still happen, so a full rack does not shift the random sequence for the steps that follow.
 * Reordering or skipping a draw changes every later choice taken from the same Rng.
 */
#include "mod/FilterTypes.h"
#include "presets/Toolkit.h"

#include <algorithm>
#include <array>

namespace vtl::presets {

namespace {

// Length of both per-type tables below and the bound for clamping a type, so a new Reverb type
// needs a row in each table.
constexpr int kReverbTypes = 8;

} // namespace

// Returns a reference to a static table built on the first call, so it stays valid for the rest of
// the program. A type outside 0..7 is clamped to the nearest end. No list may be empty, because
// addSpace takes a random number modulo the list's size.
const std::vector<int>& reverbCharacters(int type)
{
    // Each type's Character entries, without the long or special ones.
    static const std::array<std::vector<int>, kReverbTypes> lists = {{
        {0, 1, 2, 4, 5, 6},
        {0, 1, 2, 3, 4, 5, 6, 7},
        {0, 1, 2, 3, 4, 5, 6, 7},
        {0, 1, 2, 3, 4, 7},
        {0, 1, 3, 4, 5, 6, 7},
        {0, 1, 2, 4, 5, 6},
        {0},
        {0, 1, 2, 3, 4, 7},
    }};
    return lists[size_t(std::clamp(type, 0, kReverbTypes - 1))];
}

// Clamps type like reverbCharacters, so -1 reads the cap of type 0 and 9 that of type 7.
float reverbDecayCap(int type)
{
    static constexpr std::array<float, kReverbTypes> caps = {58, 88, 72, 80, 60, 75, 40, 58};
    return caps[size_t(std::clamp(type, 0, kReverbTypes - 1))];
}

// Amount and style.space together scale the reverb. With both at 0.5, w and v are 1, so size is 60
// and decay 52.5, each shifted by up to 8 either way, and mix is 30. With both at 1, size always
// reaches its limit of 95, decay is at least 88.5 and so always lands on the type's cap, and mix
// stops at 60.
int addSpace(Designer& d, Rng& rng, const PackStyle& style, float amount, uint8_t lit, bool send)
{
    int type = style.spaceType;
    // The pack's preferred type stays when this draw is below 0.6; otherwise a second draw
    // replaces it. The list leaves out type 3, which therefore only comes from spaceType.
    if (rng.uniform() >= 0.6f)
        type = oneOf(rng, std::array<int, 6>{0, 2, 4, 5, 7, 1});
    // Basin, Convolution and anything outside the list build a Hall.
    if (type < 0 || type >= kReverbTypes || type == 6)
        type = 0;

    const float w = 0.6f + 0.8f * style.space;
    const float v = 0.7f + 0.6f * style.space;
    const float size = std::clamp(30.0f + 60.0f * amount * w + pick(rng, -8.0f, 8.0f), 10.0f, 95.0f);
    // The cap depends on the final type, so the type has to be settled before this line.
    const float decay = std::clamp(25.0f + 55.0f * amount * v + pick(rng, -8.0f, 8.0f), 10.0f, reverbDecayCap(type));
    const float mix = std::clamp(10.0f + 40.0f * amount * v, 6.0f, 60.0f);

    const int s = d.fx(fx::Kind::Reverb, type, lit, send);
    d.fxKnob(s, 1, size).fxKnob(s, 2, decay);
    // Brightness shifts the drawn value by at most 10 either way for bright in 0..1.
    d.fxKnob(s, 3, pick(rng, 35.0f, 70.0f) + 20.0f * (style.bright - 0.5f));
    d.fxKnob(s, 4, mix);
    d.fxKnob(s, 5, pick(rng, 0.0f, 40.0f));
    d.fxKnob(s, 12, pick(rng, 80.0f, 250.0f));
    const std::vector<int>& characters = reverbCharacters(type);
    d.fxMenu(s, 1, characters[size_t(rng.next() % characters.size())]);
    return s;
}

// A negative sync selects free time in the branch below and takes two more draws; zero or more is
// used as the menu entry for synced time and draws nothing there.
int addDelay(Designer& d, Rng& rng, float mix, bool pingPong, int sync, bool send)
{
    const int s = d.fx(fx::Kind::Delay, int(rng.next() % 4), 63, send);
    d.fxKnob(s, 4, mix);
    d.fxKnob(s, 2, pick(rng, 20.0f, 42.0f));
    d.fxKnob(s, 3, pick(rng, 30.0f, 60.0f));
    d.fxKnob(s, 11, pick(rng, 4000.0f, 9000.0f));
    d.fxKnob(s, 12, pick(rng, 120.0f, 300.0f));
    if (sync < 0) {
        const float t = pick(rng, 180.0f, 520.0f);
        // Knobs 1 and 5 share one time, while knob 6 is 1.2 to 1.5 times longer: with t at 200 and
        // a factor of 1.5 it gets 300.
        d.fxKnob(s, 1, t).fxKnob(s, 5, t);
        d.fxKnob(s, 6, t * pick(rng, 1.2f, 1.5f));
    } else {
        d.fxPill(s, 1, true).fxMenu(s, 2, sync);
    }
    if (pingPong)
        d.fxPill(s, 2, true);
    d.fxMenu(s, 1, int(rng.next() % 8));
    return s;
}

int addChorus(Designer& d, Rng& rng, float mix, uint8_t lit)
{
    const int s = d.fx(fx::Kind::Chorus, int(rng.next() % 8), lit, false);
    d.fxKnob(s, 4, mix);
    d.fxKnob(s, 1, pick(rng, 0.2f, 1.2f));
    d.fxKnob(s, 2, pick(rng, 25.0f, 60.0f));
    d.fxKnob(s, 7, pick(rng, 50.0f, 90.0f));
    return s;
}

// The caller chooses type, drive and mix; only knobs 3 and 5 are drawn, so a recipe controls how
// harsh the stage is.
int addDrive(Designer& d, Rng& rng, int type, float drive, float mix, uint8_t lit)
{
    const int s = d.fx(fx::Kind::Distortion, type, lit, false);
    d.fxKnob(s, 1, drive).fxKnob(s, 4, mix);
    d.fxKnob(s, 3, pick(rng, -30.0f, 20.0f));
    d.fxKnob(s, 5, pick(rng, 20.0f, 90.0f));
    return s;
}

int addTape(Designer& d, Rng& rng, float amount, uint8_t lit)
{
    const int s = d.fx(fx::Kind::Tape, int(rng.next() % 3), lit, false);
    // Amount is meant as 0..1, which maps knob 1 to 10..60 and knob 2 to 15..60, so even 0 leaves
    // a light setting.
    d.fxKnob(s, 1, 10.0f + 50.0f * amount).fxKnob(s, 2, 15.0f + 45.0f * amount).fxKnob(s, 3, 0.0f);
    d.fxKnob(s, 9, 10.0f + 30.0f * amount).fxKnob(s, 4, 100.0f);
    d.fxMenu(s, 1, int(rng.next() % 8));
    return s;
}

int addWiden(Designer& d, Rng& rng, float amount, uint8_t lit)
{
    const int s = d.fx(fx::Kind::Widen, int(rng.next() % 6), lit, false);
    d.fxKnob(s, 1, 10.0f + 30.0f * amount).fxKnob(s, 2, 40.0f + 50.0f * amount);
    d.fxKnob(s, 9, 120.0f).fxKnob(s, 4, 60.0f + 40.0f * amount);
    return s;
}

// Takes no Rng, so adding or removing this call leaves the random sequence untouched; addUtility
// is the same.
int addEq(Designer& d, float x, float y)
{
    const int s = d.fx(fx::Kind::Equalizer, 4, 63, false);
    d.fxKnob(s, 6, x).fxKnob(s, 2, y);
    return s;
}

int addCompress(Designer& d, Rng& rng, float amount)
{
    // The type is drawn as an argument, before the slot is claimed, and comes from a chosen subset
    // of types rather than the whole range.
    const int s = d.fx(fx::Kind::Compress, oneOf(rng, std::array<int, 4>{1, 3, 4, 5}), 63, false);
    d.fxKnob(s, 1, 0.3f * amount);
    d.fxKnob(s, 2, pick(rng, 2.5f, 4.0f));
    d.fxKnob(s, 3, pick(rng, 3.0f, 6.0f));
    d.fxKnob(s, 5, pick(rng, 5.0f, 30.0f));
    d.fxKnob(s, 6, pick(rng, 80.0f, 300.0f));
    d.fxKnob(s, 4, pick(rng, 40.0f, 60.0f));
    return s;
}

int addFlanger(Designer& d, Rng& rng, float mix, uint8_t lit)
{
    const int s = d.fx(fx::Kind::Flanger, oneOf(rng, std::array<int, 3>{0, 1, 2}), lit, false);
    d.fxKnob(s, 1, pick(rng, 0.05f, 0.3f));
    d.fxKnob(s, 2, pick(rng, 40.0f, 70.0f));
    d.fxKnob(s, 3, pick(rng, 30.0f, 60.0f));
    d.fxKnob(s, 4, mix);
    return s;
}

int addPhaser(Designer& d, Rng& rng, float mix, uint8_t lit)
{
    const int s = d.fx(fx::Kind::Phaser, oneOf(rng, std::array<int, 5>{0, 1, 3, 5, 6}), lit, false);
    d.fxKnob(s, 1, pick(rng, 0.1f, 0.6f));
    d.fxKnob(s, 2, pick(rng, 40.0f, 75.0f));
    d.fxKnob(s, 4, mix);
    return s;
}

int addUtility(Designer& d, float x, float y)
{
    const int s = d.fx(fx::Kind::Utility, 0, 63, false);
    d.fxKnob(s, 9, x).fxKnob(s, 2, y);
    return s;
}

int addMultiband(Designer& d, Rng& rng, float amount)
{
    const int s = d.fx(fx::Kind::Multiband, oneOf(rng, std::array<int, 3>{0, 1, 4}), 63, false);
    d.fxKnob(s, 1, amount).fxKnob(s, 4, 70.0f);
    return s;
}

int addBode(Designer& d, Rng& rng, float mix)
{
    const int s = d.fx(fx::Kind::Bode, oneOf(rng, std::array<int, 3>{0, 1, 3}), 63, false);
    // The range is symmetric around zero, so the value may come out with either sign.
    d.fxKnob(s, 1, pick(rng, -300.0f, 300.0f));
    d.fxKnob(s, 3, pick(rng, 10.0f, 40.0f));
    d.fxKnob(s, 4, mix);
    return s;
}

// The resonance argument is a fraction and the knob takes a percentage, so 0.35 is written as 35.
int addFilterFx(Designer& d, Rng& rng, const char* typeName, float cutoff, float resonance, float mix)
{
    // A null name becomes an empty string before the lookup. The result is shifted down by one and
    // held at 0 or above, so a lookup result of 0 or 1 gives type 0 alike.
    const int type = std::max(filter::findType(typeName != nullptr ? typeName : "") - 1, 0);
    const int s = d.fx(fx::Kind::Filter, type, 63, false);
    d.fxKnob(s, 1, cutoff).fxKnob(s, 2, 100.0f * resonance);
    d.fxKnob(s, 3, pick(rng, 0.0f, 20.0f));
    d.fxKnob(s, 4, mix);
    return s;
}

} // namespace vtl::presets
