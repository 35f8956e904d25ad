#include "plugin/UserSample.h"

#include "content/SampleData.h"
#include "plugin/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

void put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A 16-bit PCM WAV file written byte by byte; frame f of channel c holds
// sample(f, c). `declaredFrames` is what the header claims.
std::string wav16(int channels, int rate, int frames, int16_t (*sample)(int, int), uint32_t declaredFrames)
{
    const uint32_t dataBytes = declaredFrames * uint32_t(channels) * 2u;
    std::string s = "RIFF";
    put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, uint32_t(channels));
    put32(s, uint32_t(rate));
    put32(s, uint32_t(rate * channels * 2));
    put16(s, uint32_t(channels * 2));
    put16(s, 16);
    s += "data";
    put32(s, dataBytes);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            put16(s, uint16_t(sample(f, c)));
    return s;
}

int16_t ramp(int f, int c)
{
    return int16_t((f % 100) * 100 + c * 1000);
}

class UserSampleTest : public ::testing::Test {
protected:
    juce::File write(const std::string& name, const std::string& bytes)
    {
        const juce::File f = home_.root().getChildFile(name);
        EXPECT_TRUE(f.replaceWithData(bytes.data(), bytes.size()));
        return f;
    }
    static std::shared_ptr<const SampleData> load(const juce::File& f)
    {
        return plugin::loadUserSample(f.getFullPathName().toStdString());
    }

    TestHome home_;
};

TEST_F(UserSampleTest, DecodesFramesChannelsAndMetadata)
{
    const auto mono = load(write("Mono Kick.wav", wav16(1, 44100, 1000, ramp, 1000)));
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->name, "Mono Kick");
    EXPECT_EQ(mono->category, "User");
    EXPECT_EQ(mono->path, home_.root().getChildFile("Mono Kick.wav").getFullPathName().toStdString());
    EXPECT_DOUBLE_EQ(mono->sampleRate, 44100.0);
    EXPECT_EQ(mono->numChannels, 1);
    EXPECT_EQ(mono->numFrames, 1000);
    ASSERT_EQ(mono->left.size(), 1000u);
    EXPECT_TRUE(mono->right.empty());
    EXPECT_NEAR(mono->left[50], 5000.0f / 32768.0f, 1e-6f);
    EXPECT_NEAR(mono->peak, 9900.0f / 32768.0f, 1e-6f);

    // Six channels: the first two are kept.
    const auto wide = load(write("wide.wav", wav16(6, 48000, 300, ramp, 300)));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->numChannels, 2);
    ASSERT_EQ(wide->right.size(), 300u);
    EXPECT_NEAR(wide->right[7], (700.0f + 1000.0f) / 32768.0f, 1e-6f);
    EXPECT_NEAR(wide->peak, (9900.0f + 1000.0f) / 32768.0f, 1e-6f); // channels beyond two do not count
}

TEST_F(UserSampleTest, StopsAtSixHundredSeconds)
{
    const int rate = 1000;
    const auto s = load(write("long.wav", wav16(1, rate, 700 * rate, ramp, 700 * rate)));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->numFrames, 600 * rate);
    EXPECT_EQ(s->left.size(), size_t(600 * rate));
}

TEST_F(UserSampleTest, RefusesWhatIsNotARegularAudioFile)
{
    EXPECT_EQ(plugin::loadUserSample(""), nullptr);
    EXPECT_EQ(plugin::loadUserSample("relative/file.wav"), nullptr);
    EXPECT_EQ(load(home_.root().getChildFile("missing.wav")), nullptr);
    const juce::File folder = home_.root().getChildFile("folder.wav");
    ASSERT_TRUE(folder.createDirectory());
    EXPECT_EQ(load(folder), nullptr);
    // A FIFO would block the opening thread for ever.
    const juce::File fifo = home_.root().getChildFile("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(load(fifo), nullptr);
    EXPECT_EQ(load(write("empty.wav", "")), nullptr);
    EXPECT_EQ(load(write("text.wav", "not audio at all")), nullptr);
    EXPECT_EQ(load(write("nothing.wav", wav16(2, 48000, 0, ramp, 0))), nullptr);
    EXPECT_EQ(load(write("noise.xyz", wav16(1, 48000, 10, ramp, 10))), nullptr); // no format takes the extension
}

TEST_F(UserSampleTest, ALyingHeaderCannotForceAHugeSample)
{
    // 500 real frames behind a header that claims a billion.
    const auto s = load(write("liar.wav", wav16(2, 48000, 500, ramp, 1000000000u)));
    ASSERT_NE(s, nullptr);
    EXPECT_LE(s->numFrames, 65536); // at most one decoding block past the data
    EXPECT_GE(s->numFrames, 500);
    EXPECT_NEAR(s->left[499], (99.0f * 100.0f) / 32768.0f, 1e-6f);
}

TEST_F(UserSampleTest, ALyingCompressedHeaderCannotForceAHugeSample)
{
    // A FLAC file of one second whose stream info claims 2^36 - 1 frames.
    const juce::File file = home_.root().getChildFile("liar.flac");
    {
        juce::FlacAudioFormat flac;
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(flac.createWriterFor(stream.get(), 48000, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> tone(1, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(0, i, 0.5f * std::sin(0.05f * float(i)));
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples()));
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    ASSERT_GT(bytes.getSize(), 26u);
    auto* b = static_cast<uint8_t*>(bytes.getData());
    ASSERT_EQ(std::memcmp(b, "fLaC", 4), 0);
    // Stream info starts at byte 8; its total-sample count is the low 36 bits of bytes 21..25.
    b[21] |= 0x0F;
    for (int i = 22; i <= 25; ++i)
        b[i] = 0xFF;
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

    const auto s = load(file);
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->numFrames, 48000 - 4096);
    EXPECT_LE(s->numFrames, 48000 + 65536);
    EXPECT_NEAR(s->left[1000], 0.5f * std::sin(50.0f), 1e-3f);
}

TEST_F(UserSampleTest, StopRequestEndsDecoding)
{
    const std::atomic<bool> stop{true};
    const juce::File f = write("a.wav", wav16(1, 48000, 100, ramp, 100));
    EXPECT_EQ(plugin::loadUserSample(f.getFullPathName().toStdString(), &stop), nullptr);
}

} // namespace
} // namespace vtl::test
