#pragma once

#include "core/HostTime.h"
#include "core/Params.h"
#include "sampler/DeckParams.h"
#include "sampler/TapeDeck.h"

#if !defined(__SANITIZE_THREAD__)
#include "common/AllocationCounter.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vtl::test {

inline constexpr int kBeat = 24000; // frames at 120 BPM and 48 kHz

// A registry of the deck's parameters alone (the deck finds its ids in any table).
inline const ParamTable& deckTable()
{
    static const ParamTable table = [] {
        ParamTable t;
        addDeckParams(t);
        return t;
    }();
    return table;
}

// Frame f as a sample that names it exactly (below 8, the loop's limit, for
// f below 2^23).
inline float marker(int64_t f)
{
    return float(double(f) / 1048576.0);
}

// A deck driven block by block in place, with a host time that advances
// while it plays and the servicing step every `serviceEvery` frames.
// Output is appended to outL and outR; allocations and locks inside
// process() are summed into `allocations`.
class DeckRig {
public:
    using Source = std::function<void(int64_t frame, float& left, float& right)>;

    explicit DeckRig(double sampleRate = 48000.0, double seconds = 600.0)
        : rate(sampleRate), values(deckTable().defaults())
    {
        deck.prepare(rate, 4096, seconds, deckTable());
        time.sampleRate = rate;
        // A switch fires only once the deck has seen it off: one frame,
        // not counted, lets the first press work.
        deck.process(values.data(), nullptr, nullptr, nullptr, nullptr, 1, time);
    }

    void set(const std::string& id, float v) { values[size_t(deckTable().at(id))] = v; }
    // On for the next block, off after it.
    void press(const std::string& id)
    {
        set(id, 1.0f);
        pressed.push_back(id);
    }
    void playHost(double bpm, int numerator = 4, int denominator = 4)
    {
        time.tempo = bpm;
        time.numerator = numerator;
        time.denominator = denominator;
        time.playing = true;
        updateBar();
    }
    void setPosition(double quarterNotes)
    {
        time.position = quarterNotes;
        updateBar();
    }

    void run(int64_t frames, int block = 512)
    {
        std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
        for (int64_t done = 0; done < frames;) {
            const int n = int(std::min<int64_t>(block, frames - done));
            for (int i = 0; i < n; ++i) {
                l[size_t(i)] = r[size_t(i)] = 0.0f;
                if (source)
                    source(frame + i, l[size_t(i)], r[size_t(i)]);
            }
            {
#if !defined(__SANITIZE_THREAD__)
                AllocationScope scope;
#endif
                deck.process(values.data(), l.data(), r.data(), l.data(), r.data(), n, time);
#if !defined(__SANITIZE_THREAD__)
                allocations += scope.count() + scope.locks();
#endif
            }
            outL.insert(outL.end(), l.begin(), l.begin() + n);
            outR.insert(outR.end(), r.begin(), r.begin() + n);
            for (const std::string& id : pressed)
                set(id, 0.0f);
            pressed.clear();
            frame += n;
            done += n;
            if (time.playing) {
                time.position += double(n) * time.tempo / (60.0 * rate);
                updateBar();
            }
            sinceService += n;
            if (serviceEvery > 0 && sinceService >= serviceEvery) {
                sinceService = 0;
                (void)deck.service();
            }
        }
    }

    // Runs blocks until the deck shows `state`, at most `limit` frames;
    // false when it never does.
    bool runUntil(int state, int64_t limit, int block = 512)
    {
        for (int64_t done = 0; done < limit; done += block) {
            run(block, block);
            if (deck.state() == state)
                return true;
        }
        return false;
    }

    std::vector<float> loopLeft()
    {
        std::vector<float> l, r;
        deck.copyLoop(l, r);
        return l;
    }

    double rate;
    std::vector<float> values;
    deck::TapeDeck deck;
    HostTime time;
    Source source;
    int64_t frame = 0;
    int serviceEvery = 1600;
    size_t allocations = 0;
    std::vector<float> outL, outR;

private:
    void updateBar()
    {
        const double bar = 4.0 / double(std::max(time.denominator, 1)) * double(std::max(time.numerator, 1));
        time.lastBarStart = std::floor(time.position / bar + 1e-9) * bar;
    }

    int64_t sinceService = 0;
    std::vector<std::string> pressed;
};

} // namespace vtl::test
