#include "LoadSession.h"

#include "core/Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Every effect program replacing every other while steady noise plays,
// through the processor: over the 0.3 s after the choice no 10 ms window is
// more than 1 dB louder than the loudest either program makes alone on the
// same noise within 0.3 s of it (nothing steps or bursts as one program
// hands over to the other), whichever point of a host block the choice
// falls on.
namespace vtl::test {
namespace {

constexpr int kBlockFrames = 512;
constexpr int kHop = LoadSession::kWindow / 4;

// Steady noise, -20.7 dB RMS, each channel its own.
float noise(int frame, int channel)
{
    static const std::vector<float> table = [] {
        Rng rng(21);
        std::vector<float> t(2 * 4 * 48000);
        for (float& v : t)
            v = 0.16f * rng.bipolar();
        return t;
    }();
    return table[(2 * size_t(frame) + size_t(channel)) % table.size()];
}

// The program `first` over the noise, its session ready to play.
std::unique_ptr<LoadSession> session(const std::string& first)
{
    auto p = std::make_unique<plugin::VantileProcessor>(true);
    EXPECT_TRUE(p->loadPreset(p->library().indexOf(first.c_str()))) << first;
    return std::make_unique<LoadSession>(std::move(p), kBlockFrames, noise);
}

// The 10 ms RMS of windows starting every kHop frames from frame 0.
std::vector<double> windows(const LoadSession& s)
{
    std::vector<double> w;
    for (int f = 0; f + LoadSession::kWindow <= s.at(); f += kHop)
        w.push_back(s.rms(f, f + LoadSession::kWindow));
    return w;
}

class ProgramChangeTest : public ProcessorFixture {};

TEST_F(ProgramChangeTest, EveryChangeOverNoiseStaysWithinThePrograms)
{
    constexpr int kBefore = 40 * kBlockFrames, kAfter = 14400;
    const int offsets[] = {0, 136, 333}; // into a host block, off the 32-frame control grid
    std::vector<std::string> names;
    {
        plugin::VantileProcessor& p = make(true);
        for (int r = 0; r < p.library().factoryCount; ++r)
            names.push_back(p.library().entries[size_t(r)].name.toStdString());
    }
    ASSERT_EQ(names.size(), 8u);
    std::vector<std::vector<double>> alone;
    for (const std::string& name : names) {
        const auto s = session(name);
        s->play(kBefore + kBlockFrames + kAfter + LoadSession::kWindow);
        alone.push_back(windows(*s));
    }
    double worst = -100.0;
    for (size_t a = 0; a < names.size(); ++a)
        for (size_t b = 0; b < names.size(); ++b) {
            if (a == b)
                continue;
            double pair = -100.0;
            for (const int offset : offsets) {
                SCOPED_TRACE(names[a] + " -> " + names[b] + ", " + std::to_string(offset) + " frames into a block");
                const auto s = session(names[a]);
                const int at = kBefore + offset;
                s->play(at);
                ASSERT_TRUE(s->processor().loadPreset(s->processor().library().indexOf(names[b].c_str())));
                s->play(kAfter);
                const std::vector<double> got = windows(*s);
                const size_t from = size_t(at / kHop), to = got.size(), span = size_t(kAfter / kHop);
                double loudest = 0.0, over = 0.0;
                for (size_t k = from - span; k < to; ++k)
                    loudest = std::max({loudest, alone[a][k], alone[b][k]});
                for (size_t k = from; k < to; ++k)
                    over = std::max(over, got[k]);
                over = 20.0 * std::log10(over / loudest);
                EXPECT_LE(over, 1.0);
                pair = std::max(pair, over);
            }
            std::printf("[ change ] %-16s -> %-16s loudest 10 ms %+.2f dB over the loudest alone\n", names[a].c_str(),
                        names[b].c_str(), pair);
            worst = std::max(worst, pair);
        }
    std::printf("[ change ] all 56: loudest 10 ms %+.2f dB over the loudest either program makes alone\n", worst);
}

} // namespace
} // namespace vtl::test
