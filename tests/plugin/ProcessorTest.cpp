/*
 * Drives the processor in its instrument and effect builds as a host would, through buses,
 * preparation, MIDI, play head, parameters, bypass, saved state and presets. A test takes a
 * processor from make, or from prepared when it needs a set rate and block size, calls it
 * directly, and reads back events, controller values, host time or rendered samples. Settings that
 * decide the start patch or the standalone tempo are written before make, because construction is
 * where they take effect. Work done by the timer or the message thread is awaited with pumpUntil,
 * which needs the test thread to keep pumping.
 */
#include "ProcessorFixture.h"
#include "patch/ParamRegistry.h"

#include "common/AllocationCounter.h"
#include "patch/PatchFile.h"
#include "plugin/SavedState.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace vtl::test {
namespace {

// Adds a shortcut for tests that need a processor ready to render.
class ProcessorTest : public ProcessorFixture {
protected:
    // The instrument gets no input channels and the effect gets two. The channel layout is set
    // before prepareToPlay, so preparation already sees the final layout.
    plugin::VantileProcessor& prepared(bool effect, double rate = 48000.0, int block = 512)
    {
        plugin::VantileProcessor& p = make(effect);
        p.setPlayConfigDetails(effect ? 2 : 0, 2, rate, block);
        p.prepareToPlay(rate, block);
        return p;
    }
};

// Checks the state straight after construction, before any preparation or audio.
TEST_F(ProcessorTest, BothBuildsConstructHeadlessWithTheirBuses)
{
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect);
        plugin::VantileProcessor& p = make(effect);
        EXPECT_EQ(p.getName(), effect ? "Vantile FX" : "Vantile");
        EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), effect ? 10.0 : 0.0);
        EXPECT_EQ(p.getNumPrograms(), effect ? 8 : 717); // the factory rows
        EXPECT_EQ(p.getCurrentProgram(), -1);            // no program chosen yet
        EXPECT_EQ(p.getProgramName(-1), "Init");
        EXPECT_EQ(p.model().name(), "Init");
        EXPECT_FALSE(p.model().canUndo());
        EXPECT_EQ(p.model().effectBuild(), effect);
        EXPECT_GT(currentSequence(p.model()), 0u); // a snapshot exists before audio starts
        EXPECT_EQ(p.inputCopyLength(), plugin::VantileProcessor::kMinInputCopy);

        using Set = juce::AudioChannelSet;
        // One layout object is changed step by step. Stereo in and out suits only the effect, a
        // disabled input with stereo output suits only the instrument, and a mono bus on either
        // side is refused by both.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(Set::stereo());
        layout.inputBuses.add(Set::stereo());
        EXPECT_EQ(p.isBusesLayoutSupported(layout), effect);
        layout.inputBuses.getReference(0) = Set::disabled();
        EXPECT_EQ(p.isBusesLayoutSupported(layout), !effect);
        layout.inputBuses.getReference(0) = Set::mono();
        EXPECT_FALSE(p.isBusesLayoutSupported(layout));
        layout.inputBuses.getReference(0) = Set::stereo();
        layout.outputBuses.getReference(0) = Set::mono();
        EXPECT_FALSE(p.isBusesLayoutSupported(layout));
    }
}

// The copy of the input grows with the announced block size but has a lower bound.
TEST_F(ProcessorTest, PrepareSizesTheInputCopy)
{
    plugin::VantileProcessor& p = make(true);
    // A host may announce a block size of 0. The copy still holds 4096 frames, while the 8192
    // announced further down is used as it is.
    p.prepareToPlay(44100.0, 0);
    EXPECT_EQ(p.inputCopyLength(), 4096);
    EXPECT_DOUBLE_EQ(p.model().sampleRate(), 44100.0);
    // rfind with position 0 is a starts-with test: the content key begins with the sample rate, so
    // another rate asks for other content.
    EXPECT_EQ(p.model().requestedKey().rfind("44100|", 0), 0u);
    p.prepareToPlay(96000.0, 8192);
    EXPECT_EQ(p.inputCopyLength(), 8192);
    p.releaseResources();
    // Once resources are released, at most two snapshots may still be held.
    EXPECT_LE(p.model().exchange().retainedCount(), 2u);
}

// One block mixes messages that become events, messages that only update the controller table, and
// messages that do neither.
TEST_F(ProcessorTest, MidiBecomesEventsControllersAndParkedPrograms)
{
    plugin::VantileProcessor& p = prepared(false);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // The offset lies past the block's last frame and is pulled back to 511. The next note's -3 is
    // raised to 0, so note 62 comes out ahead of note 60 although it was added later.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(90)), 600);
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, juce::uint8(90)), -3);
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 1, 127), 5); // not captured, still an event
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 7, 64), 6);  // captured, no event
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 120, 0), 7); // all notes off, table unchanged
    midi.addEvent(juce::MidiMessage::programChange(1, 4), 8);
    midi.addEvent(juce::MidiMessage::programChange(1, 9), 9); // the last one wins
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    midi.addEvent(sysex, int(sizeof sysex), 10); // longer than 3 bytes: skipped
    // Storing a parameter index arms MIDI Learn, and -1 disarms it. While armed, controller 7 is
    // captured but controller 1 is not.
    p.learnParam().store(params().at("master_gain"));
    p.processBlock(buffer, midi);

    const EventList& ev = p.events();
    // The four events are two notes, the mod wheel and all notes off. Controller 7, the program
    // changes and the long message add none.
    ASSERT_EQ(ev.size(), 4);
    EXPECT_EQ(ev[0].note, 62);
    EXPECT_EQ(ev[0].sampleOffset, 0);
    EXPECT_EQ(ev[1].kind, NoteEvent::ModWheel);
    // The message was built for channel 2. JUCE counts channels from 1 and the event list from 0.
    EXPECT_EQ(ev[1].channel, 1);
    EXPECT_FLOAT_EQ(ev[1].value, 1.0f);
    EXPECT_EQ(ev[2].kind, NoteEvent::AllNotesOff);
    EXPECT_EQ(ev[3].note, 60);
    EXPECT_EQ(ev[3].sampleOffset, 511);
    EXPECT_EQ(p.learnController().load(), 7);
    EXPECT_FLOAT_EQ(p.controller(1), 1.0f);
    EXPECT_FLOAT_EQ(p.controller(7), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(p.controller(120), 0.0f);
    // Taking the flag also clears it, which is why the second call for controller 7 returns false.
    // Controller 120 never sets it, as it leaves the table alone.
    EXPECT_TRUE(p.takeControllerChanged(1));
    EXPECT_TRUE(p.takeControllerChanged(7));
    EXPECT_FALSE(p.takeControllerChanged(7));
    EXPECT_FALSE(p.takeControllerChanged(120));
    // The audio call only parks the program number. Of 4 and 9 the later one stays.
    EXPECT_EQ(p.pendingMidiProgram().load(), 9);

    // Without MIDI Learn armed nothing is captured.
    p.learnController().store(-1);
    p.learnParam().store(-1);
    midi.clear();
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 1), 0);
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.learnController().load(), -1);

    // A full list drops the rest; a block of no frames puts every event at 0.
    midi.clear();
    // Velocities run from 1 to 100 because a note-on with velocity 0 counts as a note-off in MIDI.
    for (int i = 0; i < 1100; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, i % 128, juce::uint8(1 + i % 100)), i % 512);
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.events().size(), EventList::kCapacity);
    // With no frames there is no valid offset, yet the note-off must not be lost, so its offset of
    // 40 becomes 0.
    juce::AudioBuffer<float> empty(2, 0);
    midi.clear();
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 40);
    p.processBlock(empty, midi);
    ASSERT_EQ(p.events().size(), 1);
    EXPECT_EQ(p.events()[0].sampleOffset, 0);
}

// A play head that reports whatever the test last wrote to info. The test moves the transport by
// changing info between blocks.
struct FixedPlayHead : juce::AudioPlayHead {
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// Covers the values used when the host gives no time, the limits on the time it does give, and the
// filter on parameter values.
TEST_F(ProcessorTest, HostTimeAndHostValues)
{
    plugin::VantileProcessor& p = prepared(false, 44100.0);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    // No play head is set yet, so the processor falls back to a stopped transport at 120 bpm.
    p.processBlock(buffer, midi);
    EXPECT_DOUBLE_EQ(p.lastHostTime().tempo, 120.0);
    EXPECT_DOUBLE_EQ(p.lastHostTime().sampleRate, 44100.0);
    EXPECT_FALSE(p.lastHostTime().playing);

    FixedPlayHead head;
    // The tempo of 0.5 is raised to 1, and the numerator of 0 set below becomes 1. The positions
    // pass through unchanged.
    head.info.setBpm(0.5);
    head.info.setPpqPosition(7.5);
    head.info.setPpqPositionOfLastBarStart(4.0);
    head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{0, 8});
    head.info.setIsPlaying(true);
    p.setPlayHead(&head);
    p.processBlock(buffer, midi);
    const HostTime& t = p.lastHostTime();
    EXPECT_DOUBLE_EQ(t.tempo, 1.0);
    EXPECT_DOUBLE_EQ(t.position, 7.5);
    EXPECT_DOUBLE_EQ(t.lastBarStart, 4.0);
    EXPECT_EQ(t.numerator, 1);
    EXPECT_EQ(t.denominator, 8);
    EXPECT_TRUE(t.playing);
    // The processor holds only a pointer to the play head, and head is a local, so it is detached
    // before it goes out of scope.
    p.setPlayHead(nullptr);

    // A host value that is not finite reaches the engine as its default.
    const int gain = params().at("master_gain");
    juce::RangedAudioParameter* gainParam = p.parameters().getParameter("master_gain");
    gainParam->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    // Makes sure the NaN really reached the raw parameter. Otherwise the check for the default
    // could pass without testing the filter.
    ASSERT_TRUE(std::isnan(p.parameters().getRawParameterValue("master_gain")->load()));
    p.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(p.hostValues()[size_t(gain)], params().specs[size_t(gain)].def);
    gainParam->setValueNotifyingHost(gainParam->convertTo0to1(-3.0f));
    p.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(p.hostValues()[size_t(gain)], -3.0f);
    EXPECT_TRUE(std::isfinite(p.loadAverage()));
    EXPECT_GE(p.loadPeak(), p.loadAverage() * 0.0f);
}

// With no play head, a standalone processor takes its tempo from the settings, held between 40 and
// 240 bpm.
TEST_F(ProcessorTest, StandaloneTempoIsClamped)
{
    for (const auto& [setting, expected] : {std::pair{300.0, 240.0}, std::pair{20.0, 40.0}, std::pair{97.0, 97.0}}) {
        settings().standaloneTempo = setting;
        // The JUCE base class reads this type while it is being constructed, so it is set just
        // before make and put back right after. Otherwise later processors would count as
        // standalone too.
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
        plugin::VantileProcessor& p = make(false);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        EXPECT_DOUBLE_EQ(p.lastHostTime().tempo, expected) << setting;
    }
}

// The same thread renders first in real time and then offline. It must move from one set to the
// other, not end up in both.
TEST_F(ProcessorTest, ThreadsAreRingedByMode)
{
    plugin::VantileProcessor& p = prepared(true);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    const auto self = juce::Thread::getCurrentThreadId();
    p.processBlock(buffer, midi);
    EXPECT_TRUE(p.realtimeThreads().contains(self));
    EXPECT_FALSE(p.offlineThreads().contains(self));
    p.setNonRealtime(true);
    p.processBlock(buffer, midi);
    EXPECT_TRUE(p.offlineThreads().contains(self));
    EXPECT_FALSE(p.realtimeThreads().contains(self));
}

// An effect with the default patch passes its input through unchanged, for a stereo buffer and for
// a single channel.
TEST_F(ProcessorTest, EffectInputReachesTheOutputWithoutAliasing)
{
    plugin::VantileProcessor& p = prepared(true);
    // Longer than the input copy: rendered in slices.
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const int frames = 5000;
        juce::AudioBuffer<float> buffer(channels, frames);
        std::vector<float> sine(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            sine[size_t(i)] = 0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * float(i) / 48000.0f);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom(ch, 0, sine.data(), frames);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 4500); // starts no voice
        p.processBlock(buffer, midi);
        // Comparing each frame also covers the joins between slices, where input overwritten too
        // early by the output would show up.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_NEAR(buffer.getSample(ch, i), sine[size_t(i)], 1e-6f) << "channel " << ch << " frame " << i;
    }
}

// After a state restore, a preparation, a reset or a transport jump the first
// sample already has the patch's output gain, with no glide from the gain that
// sounded before; a change while audio plays glides. Noise at -20 dB (reached
// after silence, where the gain jumps) precedes every step.
TEST_F(ProcessorTest, RestorePrepareResetAndJumpRenderThePatchFromTheFirstSample)
{
    plugin::VantileProcessor& p = prepared(true);
    FixedPlayHead head;
    head.info.setIsPlaying(true);
    head.info.setBpm(120.0);
    head.info.setPpqPosition(0.0);
    p.setPlayHead(&head);
    // The fixed seed makes each run use the same noise.
    juce::Random random(81);
    // The lambdas capture this by reference. The third step changes it to 160, and the steps after
    // it keep that size and the 44100 Hz rate.
    int frames = 512;
    // Noise blocks (silence for a negative count); the largest difference
    // from the input at `db`.
    const auto error = [&](int blocks, float db) {
        // -20 dB gives a factor of 0.1 and -6 dB about 0.501.
        const float gain = std::pow(10.0f, db / 20.0f);
        float worst = 0.0f;
        juce::AudioBuffer<float> buffer(2, frames);
        juce::MidiBuffer midi;
        for (int block = 0; block < std::abs(blocks); ++block) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample(ch, i, blocks < 0 ? 0.0f : random.nextFloat() - 0.5f);
            // processBlock writes its output over the input, so the input is copied first for the
            // comparison.
            const juce::AudioBuffer<float> input(buffer);
            p.processBlock(buffer, midi);
            // At 120 bpm and 48 kHz a beat lasts 24000 frames, so a block of 512 advances the
            // position by about 0.021 beats. A position that stood still or leapt could be taken
            // for a transport jump.
            head.info.setPpqPosition(*head.info.getPpqPosition() + frames / 24000.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    worst = std::max(worst, std::abs(buffer.getSample(ch, i) - gain * input.getSample(ch, i)));
        }
        return worst;
    };
    juce::RangedAudioParameter* output = p.parameters().getParameter("master_gain");
    const auto setOutput = [&](float db) { output->setValueNotifyingHost(output->convertTo0to1(db)); };
    // Builds a saved state that differs from the defaults only in its output gain, so a restore
    // can be told apart by level alone.
    std::vector<float> values = params().defaults();
    values[size_t(index("master_gain"))] = -6.0f;
    juce::MemoryBlock state;
    plugin::writeState(values, PatchData::makeDefault(true), "Six down", -1, {}, true, params(), state);
    const auto restore = [&] { p.setStateInformation(state.getData(), int(state.getSize())); };

    struct Step {
        const char* what;
        std::function<void()> run;
        float db; // the gain the patch then says
    };
    const Step steps[] = {
        {"restore", restore, -6.0f},
        {"restore, then prepare", [&] { restore(), p.prepareToPlay(48000.0, 512); }, -6.0f},
        {"prepare at another rate and block size", [&] { frames = 160, p.prepareToPlay(44100.0, 160); }, -20.0f},
        {"a change, then a reset", [&] { setOutput(-6.0f), p.reset(); }, -6.0f},
        {"transport jump", [&] { head.info.setPpqPosition(640.0); }, -20.0f},
        {"transport stop", [&] { head.info.setIsPlaying(false); }, -20.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        setOutput(-20.0f);
        head.info.setIsPlaying(true);
        // One silent block lets the gain jump to -20 dB. Its result is ignored; the next line
        // proves that the level was reached.
        error(-1, -20.0f);
        ASSERT_LT(error(4, -20.0f), 1e-6f);
        step.run();
        // A glide from the old gain would show in this block, since its early frames would miss
        // the target. The eight blocks that follow check that the gain then stays put.
        EXPECT_LT(error(1, step.db), 1e-6f) << "the first block glides";
        EXPECT_LT(error(8, step.db), 1e-6f);
    }

    // A change while audio plays glides.
    setOutput(-6.0f);
    // The gain starts at 0.1 and heads for 0.501, so noise of up to 0.5 can miss the target by as
    // much as 0.2 early in the block, well above the limit.
    EXPECT_GT(error(1, -6.0f), 1e-2f);
    p.setPlayHead(nullptr);
}

// The "Init" patch holds a C major chord from frame 0; `messages` (frame,
// message) arrive at their frames. Renders `frames` frames in blocks of 512
// and returns the left channel.
std::vector<float> playChord(plugin::VantileProcessor& p, std::vector<std::pair<int, juce::MidiMessage>> messages,
                             int frames)
{
    // The chord goes in front of the caller's messages, so its note-ons are added first.
    for (const int note : {60, 64, 67})
        messages.insert(messages.begin(), {0, juce::MidiMessage::noteOn(1, note, juce::uint8(100))});
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // The length is rounded up to whole blocks: 48000 frames need 94 blocks and return 48128
    // samples.
    for (int at = 0; at < frames; at += 512) {
        midi.clear();
        // Frame 10340, for example, falls in the block that starts at 10240 and is sent at offset
        // 100.
        for (const auto& [frame, message] : messages)
            if (frame >= at && frame < at + 512)
                midi.addEvent(message, frame - at);
        p.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
    }
    return out;
}

// Returns the largest absolute sample from `from` up to but not including `to`. The end is cut to
// the vector's size, and an empty range gives 0.
float peakFrom(const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// All Sound Off (controller 120) silences held, sustained and releasing
// notes within 10 ms; All Notes Off (123) releases the notes exactly as
// their note-offs would.
TEST_F(ProcessorTest, AllSoundOffCutsAndAllNotesOffReleases)
{
    constexpr int cut = 10340;            // mid-block, with the chord at its sustain level
    constexpr int released = 8000;        // note-offs 50 ms before the cut: release tails
    constexpr float silence = 3.1623e-5f; // -90 dBFS
    using Message = juce::MidiMessage;
    const auto offs = [](int frame) {
        std::vector<std::pair<int, Message>> m;
        for (const int note : {60, 64, 67})
            m.push_back({frame, Message::noteOff(1, note)});
        return m;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, Message>> before;
    };
    // In the sustained case the pedal goes down at frame 100, before the note-offs at 8000, so the
    // pedal is what holds the notes when the cut arrives.
    const Case cases[] = {
        {"held chord", {}},
        {"released chord", offs(released)},
        {"sustained chord",
         [&] {
             auto m = offs(released);
             m.insert(m.begin(), {100, Message::controllerEvent(1, 64, 127)});
             return m;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto messages = c.before;
        messages.push_back({cut, Message::allSoundOff(1)});
        // Each case gets a new processor, so no voice or pedal carries over from the case before.
        const std::vector<float> out = playChord(prepared(false), messages, 48000);
        // Looks at the last 10 ms before the cut. Without it a patch that made no sound would pass
        // the silence check.
        ASSERT_GT(peakFrom(out, cut - 480, cut), 0.01f) << "the chord sounds up to the cut";
        EXPECT_LT(peakFrom(out, cut + 480, out.size()), silence);
    }

    auto notesOff = offs(cut);
    const std::vector<float> released123 = playChord(prepared(false), {{cut, Message::allNotesOff(1)}}, 48000);
    const std::vector<float> releasedOffs = playChord(prepared(false), notesOff, 48000);
    ASSERT_EQ(released123.size(), releasedOffs.size());
    // The comparison is exact, so two new processors given equivalent input must render identical
    // samples.
    for (size_t i = 0; i < released123.size(); ++i)
        ASSERT_EQ(released123[i], releasedOffs[i]) << i;
    EXPECT_GT(peakFrom(released123, cut + 4800, cut + 5280), 0.01f) << "still releasing 0.1 s later";
}

// Counts allocations made inside the process calls only, while block length, notes, controllers,
// transport and bypass all vary.
TEST_F(ProcessorTest, ProcessBlockDoesNotAllocate)
{
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect);
        plugin::VantileProcessor& p = prepared(effect);
        juce::AudioBuffer<float> buffer(2, 5000);
        juce::MidiBuffer midi;
        // Room for the messages is reserved up front, and the buffer starts at its largest size,
        // so that the setSize call below can reuse its memory.
        midi.ensureSize(4096);
        FixedPlayHead head;
        head.info.setIsPlaying(true);
        head.info.setBpm(133.0);
        p.setPlayHead(&head);
        // Arming MIDI Learn makes the controller messages take the capture path as well.
        p.learnParam().store(3);
        size_t count = 0;
        for (int block = 0; block < 40; ++block) {
            // Every fifth block has 5000 frames, far more than the 512 announced in preparation.
            const int frames = block % 5 == 4 ? 5000 : 512;
            buffer.setSize(2, frames, false, false, true);
            for (int i = 0; i < frames; ++i)
                buffer.setSample(0, i, std::sin(0.01f * float(i)));
            midi.clear();
            midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, juce::uint8(100)), block % frames);
            // Adding 20 modulo 24 is the same as going back 4, so from block 4 on this ends the
            // note started four blocks earlier. Block 4 releases note 48, which block 0 began.
            midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (block + 20) % 24), 100);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 1 + block % 100, 64), 3);
            midi.addEvent(juce::MidiMessage::pitchWheel(1, 100 * block), 9);
            midi.addEvent(juce::MidiMessage::programChange(1, block % 3), 11);
            head.info.setIsPlaying(block % 7 != 6);
            // The scope opens after the messages and samples are in place, so the test's own work
            // is not counted.
            AllocationScope scope;
            // The host's bypass on for ten blocks at a time: faded out, passed, faded in.
            if ((block / 10) % 2 == 1)
                p.processBlockBypassed(buffer, midi);
            else
                p.processBlock(buffer, midi);
            count += scope.count();
        }
        p.setPlayHead(nullptr);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(ProcessorTest, OpenWithChoosesTheStartPatch)
{
    writePreset(false, "", "Lead");
    // 2 reopens the last preset. A name that the library lacks leaves the start patch at Init.
    settings().openWith = 2;
    settings().lastPreset = "Nope";
    {
        plugin::VantileProcessor& p = make(false);
        EXPECT_EQ(p.model().name(), "Init");
        EXPECT_FALSE(p.model().canUndo());
    }
    settings().lastPreset = "Lead";
    {
        plugin::VantileProcessor& p = make(false);
        EXPECT_EQ(p.model().name(), "Lead");
        EXPECT_FALSE(p.model().canUndo()); // history cleared after reopening
        // These starting values are not valid answers, so the checks show that presetIdentity
        // wrote both.
        int index = -2;
        juce::String key;
        p.presetIdentity(index, key);
        EXPECT_EQ(index, p.library().indexOf("Lead"));
        EXPECT_EQ(key, "user:User/Lead");
        EXPECT_EQ(p.getCurrentProgram(), index);
    }

    // 1: the default file of the build, a nameless one as "Default".
    settings().openWith = 1;
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect);
        const juce::File file =
            plugin::AppSettings::supportFolder().getChildFile(effect ? "Default FX.vantile" : "Default.vantile");
        ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
        // The raised voice_ceiling shows that the file's parameters were loaded and not just its
        // name.
        ASSERT_TRUE(file.replaceWithText(
            R"({"format": "vantile-patch", "version": 1, "meta": {"name": ""}, "params": {"voice_ceiling": 200}, "patch": {}})"));
        plugin::VantileProcessor& p = make(effect);
        EXPECT_EQ(p.model().name(), "Default");
        EXPECT_FLOAT_EQ(p.model().value(params().at("voice_ceiling")), 200.0f);
        EXPECT_FALSE(p.model().canUndo());
        // A patch from the default file is no library row, so there is no current program and the
        // preset key is empty.
        EXPECT_EQ(p.currentProgram.load(), -1);
        EXPECT_EQ(p.getCurrentProgram(), -1);
        int index = 0;
        juce::String key = "x";
        p.presetIdentity(index, key);
        EXPECT_EQ(index, -1);
        EXPECT_TRUE(key.isEmpty());
    }
    // A folder in the file's place leaves "Init".
    const juce::File file = plugin::AppSettings::supportFolder().getChildFile("Default.vantile");
    // The file is removed first because a folder of the same name cannot be created beside it.
    ASSERT_TRUE(file.deleteFile());
    ASSERT_TRUE(file.createDirectory().wasOk());
    EXPECT_EQ(make(false).model().name(), "Init");
}

// The settings keep a start-up preset named with a character beyond U+FFFF
// as the framework's writer escapes it, a UTF-16 pair; read again, the name
// finds the preset in either build.
TEST_F(ProcessorTest, OpenWithFindsAPresetNamedBeyondU10000)
{
    // The four bytes are the UTF-8 form of U+1F3B9. Less 0x10000 that leaves 0xF3B9, whose upper
    // bits 0x3C give the surrogate D83C and whose lower ten bits 0x3B9 give DFB9, the pair looked
    // for in the file.
    const std::string keys = "Keys \xF0\x9F\x8E\xB9";
    const juce::String name = juce::String::fromUTF8(keys.data(), int(keys.size()));
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect build" : "instrument build");
        writePreset(effect, "", keys);
        settings().openWith = 2;
        settings().lastPreset = name;
        ASSERT_TRUE(settings().save());
        ASSERT_NE(plugin::AppSettings::settingsFile().loadFileAsString().indexOf("\"Keys \\ud83c\\udfb9\""), -1);
        // Clearing the name first ensures that the one found later was read from the file and not
        // left over in memory.
        settings().lastPreset.clear();
        settings().reload();
        plugin::VantileProcessor& p = make(effect);
        EXPECT_EQ(p.model().name().toStdString(), keys);
        const int row = p.library().indexOf(name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(p.getCurrentProgram(), row);
    }
}

TEST_F(ProcessorTest, LoadPresetKeepsTheCurrentMidiLinksUnlessTheyTravel)
{
    writePreset(false, "", "Bass", {link(21, "master_gain")});
    writePreset(false, "", "Keys");
    plugin::VantileProcessor& p = make(false);
    // Gives the current patch a link of its own, which differs from the preset's in both
    // controller and parameter.
    p.model().editPatch(
        "Links", [](PatchData& d) { d.midiMap = {link(5, "voice_glide")}; }, false);
    const int bass = p.library().indexOf("Bass");
    ASSERT_GE(bass, 0);

    const uint64_t before = currentSequence(p.model());
    ASSERT_TRUE(p.loadPreset(bass));
    EXPECT_GT(currentSequence(p.model()), before);
    EXPECT_EQ(p.model().name(), "Bass");
    EXPECT_EQ(p.model().undoName(), "Load Bass");
    // The preset brings controller 21, but the link to controller 5 stays because links do not
    // travel by default.
    ASSERT_EQ(p.model().patch()->midiMap.size(), 1u);
    EXPECT_EQ(p.model().patch()->midiMap[0].cc, 5);
    EXPECT_EQ(p.model().patch()->midiMap[0].index, params().at("voice_glide"));
    EXPECT_EQ(p.getCurrentProgram(), bass);

    settings().presetsCarryMidiMap = true;
    // The processor is told to take up the changed setting before the preset is loaded again.
    p.refreshSettings();
    ASSERT_TRUE(p.loadPreset(bass));
    ASSERT_EQ(p.model().patch()->midiMap.size(), 1u);
    EXPECT_EQ(p.model().patch()->midiMap[0].cc, 21);

    // One row below and one past the end are both refused, and the patch that is loaded stays.
    EXPECT_FALSE(p.loadPreset(-1));
    EXPECT_FALSE(p.loadPreset(int(p.library().entries.size())));
    EXPECT_EQ(p.model().name(), "Bass");
    // Two successful loads take two undo steps. The link edit made before them stays, and it does
    // not change the name.
    p.model().undo();
    p.model().undo();
    EXPECT_EQ(p.model().name(), "Init");
}

TEST_F(ProcessorTest, TimerPublishesServesAndReports)
{
    plugin::VantileProcessor& p = prepared(false);
    // Content arriving later would publish a snapshot of its own.
    ASSERT_TRUE(pumpUntil([&] { return p.model().contentSettled(); }));
    // A hidden parameter marks the model dirty; the timer publishes it.
    const uint64_t before = currentSequence(p.model());
    p.model().applyValue(params().at("voice_ceiling"), 120.0f);
    ASSERT_TRUE(p.model().dirty());
    EXPECT_TRUE(pumpUntil([&] { return !p.model().dirty(); }));
    // Exactly one snapshot is published for the change, which holds only because the content had
    // settled first.
    EXPECT_EQ(currentSequence(p.model()), before + 1);

    // Preparation from a host thread: the message thread republishes.
    std::atomic<bool> done{false};
    std::thread host([&] {
        p.prepareToPlay(44100.0, 256);
        done = true;
    });
    // Pumping continues before the join so that the message thread can do its share. This is
    // EXPECT and not ASSERT, since an early return would destroy a thread that is still joinable
    // and end the program.
    EXPECT_TRUE(pumpUntil([&] { return done.load() && p.model().requestedKey().rfind("44100|", 0) == 0; }));
    host.join();
    EXPECT_DOUBLE_EQ(p.model().sampleRate(), 44100.0);
    EXPECT_EQ(p.getLatencySamples(), p.model().latency());
}

} // namespace
} // namespace vtl::test
