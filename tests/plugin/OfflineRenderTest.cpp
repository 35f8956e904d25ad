#include "ProcessorFixture.h"

#include "plugin/OfflineRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace vtl::test {
namespace {


// The fundamental of x[start, start + length) by normalised autocorrelation
// over periods of 1 to 25 ms, refined by a parabola through the peak.
double pitchOf(const float* x, int start, int length)
{
    const int minLag = int(kRate / 1000.0);
    const int maxLag = int(kRate / 40.0);
    std::vector<double> r(size_t(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = start; i < start + length; ++i) {
            xy += double(x[i]) * x[i + lag];
            xx += double(x[i]) * x[i];
            yy += double(x[i + lag]) * x[i + lag];
        }
        r[size_t(lag)] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    }
    // The first lag that comes within 2 % of the best: the period, not a multiple of it.
    const double best = *std::max_element(r.begin() + minLag, r.begin() + maxLag + 1);
    int lag = minLag;
    while (lag < maxLag && !(r[size_t(lag)] >= 0.98 * best && r[size_t(lag)] >= r[size_t(lag + 1)]))
        ++lag;
    const double a = r[size_t(lag - 1)], b = r[size_t(lag)], c = r[size_t(lag + 1)];
    const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return kRate / (lag + shift);
}

double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

int firstAbove(const float* x, int from, int to, float threshold)
{
    for (int i = from; i < to; ++i)
        if (std::abs(x[i]) > threshold)
            return i;
    return -1;
}

class OfflineRenderTest : public ProcessorFixture {};

// The instrument build turns a MIDI file into notes of the right pitch that
// start at the file's times, whatever the block size.
TEST_F(OfflineRenderTest, MidiFileBecomesNotesOfTheRightPitchAndTime)
{
    const juce::File file = home_.root().getChildFile("two notes.mid");
    {
        juce::MidiMessageSequence track;
        track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0); // 120 BPM: 960 ticks a second
        const struct {
            int note;
            double on, off;
        } notes[] = {{69, 0.1, 0.6}, {76, 1.2, 1.7}};
        for (const auto& n : notes) {
            track.addEvent(juce::MidiMessage::noteOn(1, n.note, juce::uint8(100)), n.on * 960.0);
            track.addEvent(juce::MidiMessage::noteOff(1, n.note), n.off * 960.0);
        }
        track.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote(480);
        midi.addTrack(track);
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(midi.writeTo(out));
    }

    int firstOnset = -1;
    for (const int block : {512, 113}) {
        SCOPED_TRACE(block);
        plugin::RenderRequest request;
        ASSERT_TRUE(plugin::readMidiFile(file, request.midi));
        request.sampleRate = kRate;
        request.blockSize = block;
        request.seconds = 2.2;
        plugin::VantileProcessor& processor = make(false);
        const plugin::RenderResult result = plugin::renderOffline(processor, request);
        ASSERT_TRUE(result.contentReady);
        ASSERT_EQ(result.audio.getNumSamples(), int(2.2 * kRate));
        const float* left = result.audio.getReadPointer(0);

        for (int i = 0; i < result.audio.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]));
        // Silence before the first note, which starts at 0.1 s.
        const int onset = firstAbove(left, 0, int(0.5 * kRate), 1e-4f);
        ASSERT_GE(onset, int(0.1 * kRate));
        EXPECT_LT(onset, int(0.1 * kRate) + 48); // within 1 ms
        if (firstOnset < 0)
            firstOnset = onset;
        EXPECT_EQ(onset, firstOnset);
        // The second note starts after the first has died away.
        EXPECT_LT(firstAbove(left, int(1.0 * kRate), int(1.2 * kRate), 1e-4f), 0);
        const int second = firstAbove(left, int(1.0 * kRate), int(1.5 * kRate), 1e-4f);
        EXPECT_GE(second, int(1.2 * kRate));
        EXPECT_LT(second, int(1.2 * kRate) + 48);

        EXPECT_NEAR(pitchOf(left, int(0.25 * kRate), int(0.2 * kRate)), noteHz(69), noteHz(69) * 0.003);
        EXPECT_NEAR(pitchOf(left, int(1.3 * kRate), int(0.2 * kRate)), noteHz(76), noteHz(76) * 0.003);
        EXPECT_GT(result.realTimeFactor, 0.0);
        EXPECT_GT(result.worstBlockShare, 0.0);
    }
}

// The big chord: eight notes from the lowest to the highest of the type's
// range, as evenly spaced as whole notes allow, all at velocity 100 from the
// start, released at 3 s, with 1 s more rendered.
TEST(PresetChord, EightNotesOverTheTypeRange)
{
    const struct {
        const char* type;
        std::array<int, 8> notes;
    } cases[] = {
        {"Bass", {24, 29, 34, 39, 45, 50, 55, 60}},      {"Lead", {48, 53, 58, 63, 69, 74, 79, 84}},
        {"Poly Lead", {48, 53, 58, 63, 69, 74, 79, 84}}, {"Brass", {48, 53, 58, 63, 69, 74, 79, 84}},
        {"Wind", {48, 53, 58, 63, 69, 74, 79, 84}},      {"Bell", {48, 55, 62, 69, 75, 82, 89, 96}},
        {"Mallets", {48, 55, 62, 69, 75, 82, 89, 96}},   {"Synth Pad", {36, 43, 50, 57, 63, 70, 77, 84}},
        {"Pluck", {36, 43, 50, 57, 63, 70, 77, 84}},     {"", {36, 43, 50, 57, 63, 70, 77, 84}},
        {"bass", {36, 43, 50, 57, 63, 70, 77, 84}}, // type names are exact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(plugin::chordNotes(c.type), c.notes);
        const plugin::RenderRequest request = plugin::presetChord(c.type);
        EXPECT_EQ(request.sampleRate, 48000.0);
        EXPECT_EQ(request.blockSize, 512);
        EXPECT_EQ(request.seconds, 4.0);
        EXPECT_TRUE(request.offline);
        std::array<int, 8> on{}, off{};
        int ons = 0, offs = 0;
        for (int i = 0; i < request.midi.getNumEvents(); ++i) {
            const juce::MidiMessage& m = request.midi.getEventPointer(i)->message;
            if (m.isNoteOn() && ons < 8) {
                EXPECT_EQ(m.getTimeStamp(), 0.0);
                EXPECT_EQ(m.getVelocity(), 100);
                on[size_t(ons++)] = m.getNoteNumber();
            } else if (m.isNoteOff() && offs < 8) {
                EXPECT_EQ(m.getTimeStamp(), 3.0);
                off[size_t(offs++)] = m.getNoteNumber();
            } else {
                ADD_FAILURE() << "unexpected event " << m.getDescription();
            }
        }
        std::sort(on.begin(), on.end());
        std::sort(off.begin(), off.end());
        EXPECT_EQ(on, c.notes);
        EXPECT_EQ(off, c.notes);
    }
}

} // namespace
} // namespace vtl::test
