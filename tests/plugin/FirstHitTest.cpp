#include "EffectCards.h"
#include "ProcessorFixture.h"

#include "core/Rng.h"
#include "fx/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

// Identical drum-like hits out of digital silence come out alike through the
// dynamics and tape effects: the first hit of a fresh instance (on the very
// first sample), the first after a load and the first after an activation
// meet the attack as every later hit does.
namespace vtl::test {
namespace {

constexpr int kHitBlock = 512;
constexpr int kHitsPerRun = 3;
constexpr int kHitSpacing = 72000; // 1.5 s
constexpr int kRunFrames = kHitsPerRun * kHitSpacing;
constexpr int kAttackFrames = 1440; // where a hit's peak is taken: its first 30 ms

// One hit, peak 0.5 (-6 dBFS): a 90 Hz thump decaying over 80 ms under a
// click of seeded noise decaying over 4 ms; the same every time.
std::vector<float> hit()
{
    Rng rng(21);
    std::vector<float> h(size_t(0.5 * 48000.0));
    float peak = 0.0f;
    for (size_t i = 0; i < h.size(); ++i) {
        const double t = double(i) / 48000.0;
        h[i] = float(0.7 * std::sin(2.0 * std::numbers::pi * 90.0 * t) * std::exp(-t / 0.08)
                     + 0.3 * double(rng.bipolar()) * std::exp(-t / 0.004));
        peak = std::max(peak, std::abs(h[i]));
    }
    for (float& v : h)
        v *= 0.5f / peak;
    return h;
}

// Plays blocks of kHitsPerRun hits (the first on the first frame) through
// the processor as a host would, and keeps each hit's attack peak.
class HitRun {
public:
    explicit HitRun(plugin::VantileProcessor& p) : p_(p) {}

    void activate()
    {
        p_.setPlayConfigDetails(2, 2, 48000.0, kHitBlock);
        p_.setNonRealtime(true);
        p_.prepareToPlay(48000.0, kHitBlock);
    }

    // The hits' attack peaks in dB, in order.
    std::vector<double> play()
    {
        static const std::vector<float> shape = hit();
        juce::AudioBuffer<float> buffer(2, kHitBlock);
        juce::MidiBuffer midi;
        std::vector<double> peaks(kHitsPerRun, 0.0);
        for (int start = 0; start < kRunFrames; start += kHitBlock) {
            const int n = std::min(kHitBlock, kRunFrames - start);
            buffer.setSize(2, n, false, false, true);
            buffer.clear();
            for (int i = 0; i < n; ++i) {
                const size_t at = size_t((start + i) % kHitSpacing);
                if (at < shape.size())
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample(ch, i, shape[at]);
            }
            p_.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i) {
                const int frame = start + i;
                if (frame % kHitSpacing < kAttackFrames) {
                    double& peak = peaks[size_t(frame / kHitSpacing)];
                    peak = std::max(
                        {peak, double(std::abs(buffer.getSample(0, i))), double(std::abs(buffer.getSample(1, i)))});
                }
            }
        }
        for (double& peak : peaks)
            peak = 20.0 * std::log10(std::max(peak, 1e-9));
        return peaks;
    }

private:
    plugin::VantileProcessor& p_;
};

class FirstHitTest : public ProcessorFixture {};

TEST_F(FirstHitTest, TheFirstHitOutOfSilenceMeetsTheAttackAsTheLaterOnesDo)
{
    for (const EffectCard& c : dynamicsCards()) {
        SCOPED_TRACE(c.name);
        plugin::VantileProcessor& p = make(true);
        ASSERT_TRUE(c.load(p));
        HitRun run(p);
        run.activate();
        const std::vector<double> fresh = run.play();
        ASSERT_TRUE(c.load(p)); // in the silence after the last hit
        const std::vector<double> loaded = run.play();
        p.releaseResources();
        run.activate();
        const std::vector<double> activated = run.play();
        std::printf("%-34s first hit against the later ones: fresh %+.2f, after a load %+.2f, after an "
                    "activation %+.2f dB\n",
                    c.name.c_str(), fresh[0] - fresh[2], loaded[0] - loaded[2], activated[0] - activated[2]);
        for (const auto* peaks : {&fresh, &loaded, &activated}) {
            const std::vector<double>& db = *peaks;
            ASSERT_TRUE(std::isfinite(db[0]) && db[2] > -60.0);
            EXPECT_NEAR(db[0], db[1], 1.0);
            EXPECT_NEAR(db[0], db[2], 1.0);
        }
    }
}

// A Compress switched into or out of Limit (which starts its state over) in
// the silence between hits, by a load that keeps the instance and by its
// type control: the first hit after the switch meets the attack as the later
// ones do.
TEST_F(FirstHitTest, ALimitSwitchInSilenceKeepsTheFirstHitsAttack)
{
    enum { kExact = 0, kBus = 1, kVariMu = 4, kWideKnee = 5, kLimit = 7 };
    const std::pair<int, int> switches[] = {{kLimit, kExact},  {kLimit, kWideKnee}, {kLimit, kBus},
                                            {kLimit, kVariMu}, {kExact, kLimit},    {kVariMu, kLimit}};
    const auto& types = fx::kindDesc(int(fx::Kind::Compress)).types;
    for (const auto& [from, to] : switches)
        for (const bool byLoad : {true, false}) {
            const std::string name =
                types[size_t(from)].name + " -> " + types[size_t(to)].name + (byLoad ? " by a load" : " by its type");
            SCOPED_TRACE(name);
            plugin::VantileProcessor& p = make(true);
            ASSERT_TRUE(rackCard(fx::Kind::Compress, from).load(p));
            HitRun run(p);
            run.activate();
            (void)run.play();
            if (byLoad) {
                ASSERT_TRUE(rackCard(fx::Kind::Compress, to).load(p));
            } else {
                juce::RangedAudioParameter* type = p.model().hostParams()[size_t(params().at("fx01_type"))];
                ASSERT_NE(type, nullptr);
                type->setValueNotifyingHost(type->convertTo0to1(float(to)));
            }
            const std::vector<double> db = run.play();
            std::printf("%-34s first hit after the switch against the later ones: %+.2f dB\n", name.c_str(),
                        db[0] - db[2]);
            ASSERT_TRUE(std::isfinite(db[0]) && db[2] > -60.0);
            EXPECT_NEAR(db[0], db[1], 1.0);
            EXPECT_NEAR(db[0], db[2], 1.0);
        }
}

} // namespace
} // namespace vtl::test
