#include "ModalTestPlayer.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "mod/FilterTestUtil.h"
#include "osc/ModalTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vtl::osc;
using vtl::filter::test::toneAmplitude;
using vtl::osc::test::ModalPlayer;
using vtl::osc::test::toneSample;

namespace {

using vtl::test::kRate;

std::vector<float> slice(const std::vector<float>& x, double from, double seconds)
{
    const size_t a = size_t(from * kRate), b = a + size_t(seconds * kRate);
    return std::vector<float>(x.begin() + long(a), x.begin() + long(b));
}

double rms(const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / double(x.size()));
}

// 60 dB fall time of the component at hz between two 0.1 s windows starting at t1 and t2.
double t60(const std::vector<float>& x, double hz, double t1, double t2)
{
    const double a1 = toneAmplitude(slice(x, t1, 0.1), 0, hz, kRate);
    const double a2 = toneAmplitude(slice(x, t2, 0.1), 0, hz, kRate);
    return 60.0 * (t2 - t1) / (20.0 * std::log10(a1 / a2));
}

} // namespace

TEST(ModalEngine, DescriptionNamesItsKnobsAndSelectors)
{
    const EngineDesc& d = modalDesc();
    EXPECT_EQ(d.type, EngineType::Modal);
    EXPECT_EQ(d.name, "Modal");
    EXPECT_EQ(d.sections, (std::vector<std::string>{"Play", "Body"}));
    EXPECT_FALSE(d.warp2Inside);
    const char* names[kNumEngineKnobs] = {"Hard", "Pos",  "Decay", "Material", "Breath", "", "Stretch", "Bloom", "Halo",
                                          "Age",  "Body", "",      "",         "",       "", "",        "",      ""};
    const float defs[kNumEngineKnobs] = {50, 30, 50, 50, 0, 0, 0, 0, 0, 0, 30};
    for (int i = 0; i < kNumEngineKnobs; ++i) {
        const KnobDesc& k = d.knobs[size_t(i)];
        EXPECT_EQ(k.name, names[i]) << i;
        if (k.name.empty())
            continue;
        EXPECT_EQ(k.def, defs[i]) << i;
        EXPECT_EQ(k.max, 100.0f);
        EXPECT_EQ(k.unit, "%");
        EXPECT_FALSE(k.tip.empty());
    }
    EXPECT_EQ(d.modes[0].name, "Family");
    ASSERT_EQ(d.modes[0].items.size(), 9u);
    EXPECT_EQ(d.modes[0].items[8], "Membrane");
    EXPECT_EQ(d.modes[1].items[4], "Form 5");
    EXPECT_EQ(d.modes[2].items, (std::vector<std::string>{"One-Shot", "Forward", "Reverse", "Ping-Pong", "Tailed"}));
    EXPECT_EQ(d.modes[3].name, "Exciter");
    EXPECT_EQ(d.modes[3].knob, 4);
    EXPECT_EQ(d.modes[0].knob, -1);
    EXPECT_TRUE(d.modes[4].name.empty());
    EXPECT_EQ(&modalDesc(), &d);
}

TEST(ModalEngine, SilentAndFinishedBeforeAnyNote)
{
    ModalPlayer p;
    EXPECT_EQ(p.engine->type(), EngineType::Modal);
    EXPECT_TRUE(p.engine->finished());
    std::vector<float> right;
    const std::vector<float> left = p.render(300, &right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.0f);
        ASSERT_EQ(right[i], 0.0f);
    }
    EXPECT_EQ(p.engine->displayPosition(), 0.0f);
}

TEST(ModalEngine, GrandIsOneDecayingStrikeThatTheReleaseDamps)
{
    ModalPlayer p; // "Hammered", "Grand", every knob at its default: Decay 0.5 is 1.342 s
    p.start();
    const std::vector<float> held = p.render(int(1.5 * kRate));
    EXPECT_NEAR(t60(held, 261.63, 0.2, 1.2), 0.03 * std::sqrt(2000.0), 0.05 * 1.342);
    EXPECT_FALSE(p.engine->finished());
    EXPECT_NEAR(p.engine->displayPosition(), 1.0f, 1e-6f); // 1.5 s past a 1.342 s decay

    // Released at 0.5 s, the ring falls 60 dB within 0.25 s and the note ends.
    ModalPlayer q;
    q.start();
    const std::vector<float> before = q.render(int(0.5 * kRate));
    q.release();
    const std::vector<float> after = q.render(int(1.0 * kRate));
    const double drop = 20.0 * std::log10(rms(slice(before, 0.48, 0.02)) / rms(slice(after, 0.26, 0.02)));
    EXPECT_GT(drop, 60.0);
    EXPECT_TRUE(q.engine->finished());
    EXPECT_GT(rms(slice(after, 0.0, 0.02)), 0.01); // not cut at once
}

TEST(ModalEngine, PluckedRingsOnAfterTheRelease)
{
    ModalPlayer p;
    p.modes[0] = 1; // "Plucked"
    p.start();
    std::vector<float> x = p.render(int(0.3 * kRate));
    p.release();
    const std::vector<float> rest = p.render(int(1.2 * kRate));
    x.insert(x.end(), rest.begin(), rest.end());
    EXPECT_NEAR(t60(x, 261.63, 0.4, 1.3), 1.342, 0.05 * 1.342);
    EXPECT_FALSE(p.engine->finished());
}

TEST(ModalEngine, BreathSustainsWhileHeldAndEndsOnTheNinthSilentBlock)
{
    ModalPlayer p;
    p.modes[0] = 2; // "Bowed"
    p.knobs[ModalPlayer::Breath] = 0.6f;
    p.knobs[ModalPlayer::Decay] = 0.0f;
    p.start();
    const std::vector<float> held = p.render(int(4.0 * kRate));
    EXPECT_FALSE(p.engine->finished());
    EXPECT_GT(rms(slice(held, 3.5, 0.5)), 0.01);
    EXPECT_NEAR(rms(slice(held, 3.5, 0.5)), rms(slice(held, 1.0, 0.5)), 0.1 * rms(slice(held, 1.0, 0.5)));

    p.release();
    p.block = 32; // one control block per call
    std::vector<float> tail;
    int blocks = 0;
    while (!p.engine->finished() && blocks < 1000) {
        const std::vector<float> b = p.render(32);
        tail.insert(tail.end(), b.begin(), b.end());
        ++blocks;
    }
    ASSERT_LT(blocks, 1000);
    // The call that finished it ran the ninth silent control block: the eight
    // before it were quiet already.
    ASSERT_GT(blocks, 9);
    for (size_t i = tail.size() - 9 * 32; i < tail.size(); ++i)
        ASSERT_LT(std::abs(tail[i]), 1e-4f) << i;
}

TEST(ModalEngine, CopiesShareTheModes)
{
    // "Grand" at 100 Hz with hard, even-decaying modes: mode n (from 1)
    // rings at n sqrt(1 + B n^2) / sqrt(1 + B) x 100 Hz.
    auto modeHz = [](int n) { return 100.0 * n * std::sqrt(1.0 + 0.0004 * n * n) / std::sqrt(1.0004); };
    struct Case {
        int copies, present, absent;
    };
    for (const Case& c : {Case{1, 40, 41}, Case{2, 40, 41}, Case{3, 32, 33}, Case{16, 12, 13}}) {
        ModalPlayer p;
        p.args.frequency = 100.0f;
        p.knobs[ModalPlayer::Hard] = 1.0f;
        p.knobs[ModalPlayer::Material] = 1.0f;
        p.knobs[ModalPlayer::Body] = 0.0f;
        p.knobs[ModalPlayer::Pos] = 0.05f;
        p.copies.assign(size_t(c.copies), UnisonCopy{1.0f, 0.1f, 0.1f, 0.0f});
        p.start();
        const std::vector<float> x = p.render(int(0.25 * kRate));
        const double on = toneAmplitude(slice(x, 0.05, 0.2), 0, modeHz(c.present), kRate);
        const double next = c.present < 40 ? toneAmplitude(slice(x, 0.05, 0.2), 0, modeHz(c.absent), kRate) : 0.0;
        EXPECT_GT(on, 1e-5) << c.copies;
        EXPECT_LT(next, 1e-3 * on) << c.copies;
    }
}

TEST(ModalEngine, NanPitchFactorSilencesTheModes)
{
    ModalPlayer p;
    p.knobs[ModalPlayer::Body] = 0.0f; // no filter tail: the modes alone
    p.start();
    const std::vector<float> before = p.render(4096);
    EXPECT_GT(rms(before), 0.01);
    std::vector<float> fm(32, 1.0f);
    fm[7] = std::numeric_limits<float>::quiet_NaN();
    p.args.fmRatio = fm.data();
    p.block = 32;
    p.render(32);
    p.args.fmRatio = nullptr;
    const std::vector<float> after = p.render(8192);
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], 0.0f) << i;
}

TEST(ModalEngine, SnareWiresAddNoiseBetweenThePartials)
{
    // Above every membrane partial: the wires' high-passed noise, or nothing.
    auto highBand = [](int form) {
        ModalPlayer p;
        p.args.frequency = 150.0f;
        p.modes[0] = 8; // "Membrane"
        p.modes[1] = form;
        p.start(1.0f);
        const std::vector<float> x = slice(p.render(int(0.15 * kRate)), 0.02, 0.1);
        double sum = 0.0;
        for (double hz = 5000.0; hz <= 9000.0; hz += 500.0)
            sum += toneAmplitude(x, 0, hz, kRate);
        return sum;
    };
    const double snare = highBand(2), floor = highBand(1);
    EXPECT_GT(snare, 1e-3);
    EXPECT_LT(floor, 0.01 * snare);
}

TEST(ModalEngine, BloomSwellsAfterTheStrikeAndFades)
{
    // Short modes follow their drive: the noise swell x e^(1 - x), x = t / tau,
    // tau = 0.68 s at Bloom 1, is 1 at tau, 0.18 at 0.05 s and 0.04 at 6 tau
    // (the shimmer moves the mode gains as well, so only clear ratios count).
    ModalPlayer p;
    p.knobs[ModalPlayer::Decay] = 0.0f;
    p.knobs[ModalPlayer::Bloom] = 1.0f;
    p.start();
    const std::vector<float> x = p.render(int(4.2 * kRate));
    const double atTau = rms(slice(x, 0.63, 0.1)), early = rms(slice(x, 0.04, 0.02)), late = rms(slice(x, 4.03, 0.1));
    EXPECT_GT(atTau, 1e-3);
    EXPECT_GT(atTau, 2.5 * early);
    EXPECT_GT(atTau, 10.0 * late);

    ModalPlayer dead; // Bloom 0: the short strike only
    dead.knobs[ModalPlayer::Decay] = 0.0f;
    dead.start();
    EXPECT_EQ(rms(slice(dead.render(int(0.8 * kRate)), 0.63, 0.1)), 0.0);
}

TEST(ModalEngine, HaloRingsOnAfterTheDampedStrings)
{
    // Released, "Grand" is damped within 0.25 s; the halo banks are not, and
    // ring on, a little sharp on the left and flat on the right.
    auto play = [](float halo, std::vector<float>& right) {
        ModalPlayer p;
        p.args.frequency = 200.0f;
        p.knobs[ModalPlayer::Halo] = halo;
        p.knobs[ModalPlayer::Body] = 0.0f;
        p.start();
        std::vector<float> l = p.render(int(0.3 * kRate), &right);
        p.release();
        std::vector<float> r;
        const std::vector<float> rest = p.render(int(0.6 * kRate), &r);
        l.insert(l.end(), rest.begin(), rest.end());
        right.insert(right.end(), r.begin(), r.end());
        return l;
    };
    std::vector<float> r0, r1;
    const std::vector<float> l0 = play(0.0f, r0), l1 = play(1.0f, r1);
    EXPECT_EQ(l0, r0);
    EXPECT_GT(rms(slice(l1, 0.8, 0.1)), 1e-3);
    EXPECT_GT(rms(slice(l1, 0.8, 0.1)), 100.0 * rms(slice(l0, 0.8, 0.1)));
    std::vector<float> side(l1.size());
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = l1[i] - r1[i];
    EXPECT_GT(rms(slice(side, 0.8, 0.1)), 0.1 * rms(slice(l1, 0.8, 0.1)));
}

TEST(ModalEngine, BowedAndBlownExcitersStrikeSofter)
{
    // Without breath the note is its strike alone; the Bow and Blow
    // exciters strike at 0.35 of the level.
    auto first = [](int exciter) {
        ModalPlayer p;
        p.modes[3] = exciter;
        p.start();
        return p.render(2048);
    };
    const std::vector<float> autoStrike = first(0), strike = first(1), bow = first(3), blow = first(4);
    EXPECT_EQ(autoStrike, strike); // "Hammered" strikes on "Auto"
    for (size_t i = 0; i < bow.size(); ++i) {
        ASSERT_NEAR(bow[i], 0.35f * strike[i], 1e-5f) << i;
        ASSERT_NEAR(blow[i], 0.35f * strike[i], 1e-5f) << i;
    }
    EXPECT_GT(rms(strike), 0.01);
}

TEST(ModalEngine, GlideDropsThePitchAfterTheAttack)
{
    // "Pressure" starts 3 semitones high and falls back with a 0.12 s time constant.
    ModalPlayer p;
    p.args.frequency = 200.0f;
    p.modes[0] = 8, p.modes[1] = 4;
    p.start();
    const std::vector<float> x = p.render(int(1.0 * kRate));
    auto peak = [&](double from) {
        double best = 0.0, bestHz = 0.0;
        for (double hz = 180.0; hz <= 260.0; hz += 0.5) {
            const double a = toneAmplitude(slice(x, from, 0.05), 0, hz, kRate);
            if (a > best)
                best = a, bestHz = hz;
        }
        return bestHz;
    };
    EXPECT_GT(peak(0.0), 200.0 * std::exp2(2.0 / 12.0));
    EXPECT_NEAR(peak(0.9), 200.0, 3.0);
}

TEST(ModalEngine, SelectorsWaitForTheNextNoteAndKnobsForTheNextControlBlock)
{
    ModalPlayer a, b;
    a.start(), b.start();
    EXPECT_EQ(a.render(1000), b.render(1000));
    b.modes[0] = 7; // "Bells"
    b.modes[1] = 3;
    EXPECT_EQ(a.render(4000), b.render(4000));

    // Knobs: the call at 5000 ends at the control boundary 5024.
    a.block = b.block = 24;
    b.knobs[ModalPlayer::Decay] = 0.1f;
    const std::vector<float> x = a.render(24), y = b.render(24);
    EXPECT_EQ(x, y);
    EXPECT_NE(a.render(64), b.render(64));

    // The next note plays the new family: once the body filters have
    // forgotten the old note, it is the bell a fresh engine plays.
    ModalPlayer bell, string;
    bell.modes[0] = 7, bell.modes[1] = 3;
    b.knobs[ModalPlayer::Decay] = 0.5f;
    b.start(), bell.start(), string.start();
    const std::vector<float> nb = b.render(4096), want = bell.render(4096), old = string.render(4096);
    double far = 0.0;
    for (size_t i = 2048; i < nb.size(); ++i) {
        ASSERT_NEAR(nb[i], want[i], 1e-5f) << i;
        far = std::max(far, double(std::abs(nb[i] - old[i])));
    }
    EXPECT_GT(far, 0.01);
}

TEST(ModalEngine, NanInTheStrikeSampleResetsTheEngine)
{
    auto broken = toneSample(4800);
    broken->left[1000] = std::numeric_limits<float>::quiet_NaN();
    for (int playback : {0, 4}) { // "One-Shot" drives the modes, "Tailed" is also heard dry
        ModalPlayer p;
        p.modes[2] = playback;
        p.content.sample = broken;
        p.start();
        const std::vector<float> x = p.render(4800);
        EXPECT_TRUE(p.engine->finished()) << playback;
        EXPECT_GT(rms(std::vector<float>(x.begin(), x.begin() + 990)), 0.01);
        // The sample that went bad is written as 0, and so is all that follows.
        // Reading frame 999 interpolates towards frame 1000 and takes its NaN;
        // through the modes it is heard one sample later.
        const size_t bad = playback == 4 ? 999 : 1000;
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_TRUE(std::isfinite(x[i])) << i;
            if (i >= bad) {
                ASSERT_EQ(x[i], 0.0f) << playback << " " << i;
            }
        }
        EXPECT_NE(x[bad - 1], 0.0f);

        // A clean note afterwards sounds, its sample exciter included.
        p.content.sample = toneSample(4800);
        p.start();
        const std::vector<float> y = p.render(9600);
        EXPECT_FALSE(p.engine->finished()) << playback;
        EXPECT_GT(rms(std::vector<float>(y.begin() + 4800, y.end())), 0.01) << playback;
    }
}

// A usable sample adds to the strike (one without a usable rate: ModalSampleSwapTest).
TEST(ModalEngine, StrikeSampleDrivesTheModes)
{
    ModalPlayer plain, driven;
    plain.start(), driven.content.sample = toneSample(4800), driven.start();
    const std::vector<float> a = plain.render(4800), b = driven.render(4800);
    EXPECT_GT(rms(std::vector<float>(b.begin() + 2400, b.end())),
              1.5 * rms(std::vector<float>(a.begin() + 2400, a.end())));
}

TEST(ModalEngine, ReverseStartsAtTheEndAndPingPongBouncesWhileHeld)
{
    // At velocity 0 only the sample drives the modes. Its sound is in its
    // last 10 ms: heard at once backwards, only after 90 ms forwards.
    auto tail = toneSample(4800);
    std::fill(tail->left.begin(), tail->left.begin() + 4320, 0.0f);
    auto early = [&](int playback) {
        ModalPlayer p;
        p.modes[2] = playback;
        p.content.sample = tail;
        p.start(0.0f);
        return rms(slice(p.render(960), 0.0, 0.02));
    };
    EXPECT_GT(early(2), 1e-3);
    EXPECT_LT(early(0), 1e-6);

    // With a short decay the note lasts as long as its sample plays: once
    // for "One-Shot", for ever while "Ping-Pong" is held, until the next end
    // after the release.
    auto player = [&](int playback) {
        auto p = std::make_unique<ModalPlayer>();
        p->modes[2] = playback;
        p->knobs[ModalPlayer::Decay] = 0.0f;
        p->content.sample = toneSample(4800);
        p->start();
        p->render(int(1.0 * kRate));
        return p;
    };
    EXPECT_TRUE(player(0)->engine->finished());
    const auto pingPong = player(3);
    EXPECT_FALSE(pingPong->engine->finished());
    pingPong->release();
    pingPong->render(int(0.3 * kRate));
    EXPECT_TRUE(pingPong->engine->finished());
}

TEST(ModalEngine, EveryFamilyFormAndExciterStaysFiniteAndBounded)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int copies : {1, 3, 5, 9, 16})
            for (int family = 0; family < modal::kNumFamilies; ++family)
                for (int form = 0; form < modal::kNumForms; ++form)
                    for (int exciter = 0; exciter <= 4; ++exciter) {
                        ModalPlayer p(rate);
                        p.block = 37;
                        std::fill(std::begin(p.knobs), std::end(p.knobs), 1.0f);
                        p.modes[0] = family, p.modes[1] = form, p.modes[3] = exciter;
                        p.args.frequency = 440.0f;
                        for (int c = 0; c < copies; ++c)
                            p.copies.push_back(UnisonCopy{1.0f + 0.01f * float(c), 0.3f, 0.3f, 0.0f});
                        p.start(1.0f, uint32_t(family * 7 + form));
                        std::vector<float> right;
                        const std::vector<float> left = p.render(1200, &right);
                        for (size_t i = 0; i < left.size(); ++i) {
                            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
                                << rate << " " << copies << " " << family << " " << form << " " << exciter;
                            ASSERT_LE(std::abs(left[i]), 4.0f);
                            ASSERT_LE(std::abs(right[i]), 4.0f);
                        }
                        // Nothing went bad inside: a reset would have ended the note.
                        ASSERT_FALSE(p.engine->finished()) << rate << " " << copies << " " << family << " " << form;
                        ASSERT_GT(rms(left), 1e-4) << rate << " " << copies << " " << family << " " << form;
                    }
}

TEST(ModalEngine, LegatoNoteOnlyReopensTheGate)
{
    ModalPlayer a, b;
    a.start(), b.start();
    EXPECT_EQ(a.render(5000), b.render(5000));
    b.modes[0] = 6;          // a restrike would play "Bars"
    b.start(1.0f, 99, true); // legato on the sounding note
    EXPECT_EQ(a.render(5000), b.render(5000));

    // On an engine that has not started, a legato note is a note.
    ModalPlayer c, d;
    c.start(0.8f, 1, true), d.start();
    EXPECT_EQ(c.render(2000), d.render(2000));
}

TEST(ModalEngine, SameSeedSameNote)
{
    ModalPlayer a, b, c;
    for (ModalPlayer* p : {&a, &b, &c})
        p->knobs[ModalPlayer::Age] = 0.8f;
    a.start(0.8f, 5), b.start(0.8f, 5), c.start(0.8f, 6);
    const std::vector<float> x = a.render(2048);
    EXPECT_EQ(x, b.render(2048));
    EXPECT_NE(x, c.render(2048));
}

TEST(ModalEngine, NoteOnAndRenderNeitherAllocateNorLock)
{
    ModalPlayer p;
    std::fill(std::begin(p.knobs), std::end(p.knobs), 0.7f);
    p.modes[2] = 3; // "Ping-Pong"
    p.content.sample = toneSample(2000);
    p.copies.assign(5, UnisonCopy{1.0f, 0.3f, 0.3f, 0.0f});
    std::vector<float> l(512), r(512);
    p.args.copies = p.copies.data();
    p.args.copyCount = 5;
    p.args.gate = true;
    NoteStart n;
    n.velocity = 0.9f;
    vtl::test::AllocationScope scope;
    for (int note = 0; note < 3; ++note) {
        n.seed = uint32_t(note);
        p.engine->noteOn(n, p.args);
        for (int i = 0; i < 20; ++i)
            p.engine->render(p.args, l.data(), r.data(), 100 + i);
        p.engine->noteOff();
        p.engine->render(p.args, l.data(), r.data(), 512);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}
