/*
 * Owns a fixed pool of voices and decides which one a new note gets. A voice with a positive
 * fadeRate counts as already on its way out: it still sounds and holds its slot, but no longer
 * counts towards the polyphony or cost limits. prepare() creates the pool and must run before
 * keepActive(), fadeAll() or allocate(), which index it unchecked; the other calls accept an empty
 * bank.
 */
#include "engine/VoiceBank.h"

#include "core/BlockWork.h"
#include "core/BuildBudget.h"

namespace vtl {

void VoiceBank::prepare(double sampleRate, BlockWork& work, BuildBudget& builds)
{
    sampleRate_ = sampleRate;
    voices_ = std::make_unique<Voice[]>(kSize);
    age_ = 1;
    // The noise generators' coefficients depend on the rate alone: derived once.
    noise::ColourGen colours;
    colours.prepare(sampleRate);
    for (int i = 0; i < kSize; ++i) {
        voices_[size_t(i)].index = i;
        voices_[size_t(i)].prepare(sampleRate, colours);
        for (osc::Oscillator& o : voices_[size_t(i)].oscillators) {
            // Only addresses are stored, so both objects must outlive their use by the voices.
            o.work = &work;
            o.builds = &builds;
        }
    }
}

void VoiceBank::keepActive(int i) noexcept
{
    // Marks the voice active without starting a note. One already active keeps its age, and so its
    // place in the stealing order.
    Voice& v = voices_[size_t(i)];
    if (!v.active) {
        v.active = 1;
        v.age = age_++;
    }
}

void VoiceBank::killAll() noexcept
{
    if (voices_)
        for (int i = 0; i < kSize; ++i)
            voices_[size_t(i)].kill();
}

void VoiceBank::snapshotChanged(const PatchSnapshot* previous, const PatchSnapshot* snapshot,
                                const VoiceContext* leaving) noexcept
{
    if (!voices_)
        return;
    for (int i = 0; i < kSize; ++i) {
        Voice& v = voices_[size_t(i)];
        // An idle voice needs no old context. One already ending on an earlier context stays there
        // and is told of no further change.
        if (!v.active)
            v.endsOn = nullptr;
        else if (v.endsOn != nullptr)
            continue;
        // A fading voice finishes on the patch it was playing, so its engine state is left alone.
        // The pointer is kept, so `leaving` must live until anyEndingOn() returns false for it.
        if (leaving != nullptr && v.active && v.fadeRate > 0.0f)
            v.endsOn = leaving;
        else
            v.snapshotChanged(previous, snapshot);
    }
}

bool VoiceBank::anyEndingOn(const VoiceContext* context) const noexcept
{
    if (voices_)
        for (int i = 0; i < kSize; ++i)
            if (voices_[size_t(i)].active && voices_[size_t(i)].endsOn == context)
                return true;
    return false;
}

uint64_t VoiceBank::oldestHeld() const noexcept
{
    uint64_t oldest = 0;
    if (voices_)
        for (int i = 0; i < kSize; ++i)
            if (const uint64_t s = voices_[size_t(i)].oldestHeld(); s != 0 && (oldest == 0 || s < oldest))
                oldest = s;
    return oldest;
}

void VoiceBank::fadeAll(int spared) noexcept
{
    for (int i = 0; i < kSize; ++i) {
        Voice& v = voices_[size_t(i)];
        // Voices already fading keep their rate. An index outside the pool, such as -1, spares
        // none.
        if (v.active && v.fadeRate <= 0.0f && i != spared)
            v.beginFade(sampleRate_, kStealFadeMs);
    }
}

Voice& VoiceBank::allocate(int cost, int polyphony, int ceiling) noexcept
{
    int count = 0;
    int sum = 0;
    for (int i = 0; i < kSize; ++i)
        if (const Voice& v = voices_[size_t(i)]; v.active && v.fadeRate <= 0.0f) {
            ++count;
            sum += v.cost;
        }
    // Makes room for one more note: with polyphony 8 and 8 voices sounding, one is stolen. With
    // ceiling 10, sum 8 and a new cost of 4, stealing a voice of cost 3 leaves 5 + 4 = 9, which
    // fits. A cost above the ceiling empties the count and still gets a voice.
    while (count > 0 && (count >= polyphony || sum + cost > ceiling)) {
        Voice* victim = nullptr;
        for (int i = 0; i < kSize; ++i) {
            Voice& v = voices_[size_t(i)];
            if (!v.active || v.fadeRate > 0.0f)
                continue;
            // Released voices go before held ones, then the lowest age goes first. Among a held
            // voice of age 3 and released ones of ages 9 and 5, the one of age 5 is taken.
            if (victim == nullptr || (v.released && !victim->released)
                || (v.released == victim->released && v.age < victim->age))
                victim = &v;
        }
        if (victim == nullptr)
            break;
        // The victim only starts to fade, so its slot is not free yet and the search below needs
        // another idle one.
        victim->beginFade(sampleRate_, kStealFadeMs);
        --count;
        sum -= victim->cost;
    }

    // The voice is returned still inactive; until it is started, another call would return the
    // same one.
    for (int i = 0; i < kSize; ++i)
        if (!voices_[size_t(i)].active)
            return voices_[size_t(i)];

    // All sound: end the quietest fading voice at once.
    Voice* quietest = nullptr;
    for (int i = 0; i < kSize; ++i) {
        Voice& v = voices_[size_t(i)];
        if (v.fadeRate > 0.0f && (quietest == nullptr || v.fadeGain < quietest->fadeGain))
            quietest = &v;
    }
    // If nothing is fading either, voice 0 is cut. kill() clears active, so start() treats the
    // voice as idle and resets it fully.
    Voice& v = quietest != nullptr ? *quietest : voices_[0];
    v.kill();
    return v;
}

int VoiceBank::activeCount() const noexcept
{
    if (!voices_)
        return 0;
    int count = 0;
    for (int i = 0; i < kSize; ++i)
        count += voices_[size_t(i)].active ? 1 : 0;
    return count;
}

bool VoiceBank::anyFading() const noexcept
{
    if (voices_)
        for (int i = 0; i < kSize; ++i)
            if (voices_[size_t(i)].active && voices_[size_t(i)].fadeRate > 0.0f)
                return true;
    return false;
}

bool VoiceBank::anyActive() const noexcept
{
    if (voices_)
        for (int i = 0; i < kSize; ++i)
            if (voices_[size_t(i)].active)
                return true;
    return false;
}

const Voice* VoiceBank::newest() const noexcept
{
    if (!voices_)
        return nullptr;
    const Voice* taken = nullptr;
    for (int i = 0; i < kSize; ++i) {
        const Voice& v = voices_[size_t(i)];
        if (!v.active)
            continue;
        // A voice that is not fading replaces a fading one whatever their ages; among those not
        // fading the highest age wins. If all are fading, the first in slot order is returned.
        if (taken == nullptr)
            taken = &v;
        else if (v.fadeRate <= 0.0f && (taken->fadeRate > 0.0f || taken->age < v.age))
            taken = &v;
    }
    return taken;
}

} // namespace vtl
