#include "plugin/UserSample.h"

#include "common/AudioFixtures.h"
#include "common/BuildPaths.h"
#include "content/SampleData.h"
#include "platform/AudioFileCheck.h"
#include "platform/ProgramRun.h"
#include "platform/ThisBinary.h"
#include "plugin/TestHome.h"
#include "plugin/UserAudioBudget.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
// Only the callbacks this file defines.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vtl::test {
namespace {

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

std::string pcm16(int frames)
{
    std::string d;
    for (int f = 0; f < frames; ++f)
        put16(d, uint16_t(ramp(f, 0)));
    return d;
}

// A second of a mono tone, Ogg Vorbis, from the reference encoder.
std::string encodeVorbis()
{
    std::string out;
    auto put = [&](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), size_t(p.header_len));
        out.append(reinterpret_cast<const char*>(p.body), size_t(p.body_len));
    };
    vorbis_info vi;
    vorbis_info_init(&vi);
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, 1, 44100, 0.1f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 95);
    ogg_packet id, comment, setup;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &setup);
    ogg_stream_packetin(&os, &id);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &setup);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0)
        put(page);
    int written = 0;
    for (bool end = false; !end;) {
        if (written < 44100) {
            const int n = std::min(4096, 44100 - written);
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
                buffer[0][i] = 0.5f * std::sin(0.05f * float(written + i));
            vorbis_analysis_wrote(&vd, n);
            written += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    put(page);
                    end = end || ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Sets every Ogg page's checksum for its (edited) bytes.
void setPageChecksums(std::string& bytes)
{
    auto* d = reinterpret_cast<unsigned char*>(bytes.data());
    for (size_t p = 0; p + 27 <= bytes.size() && std::memcmp(d + p, "OggS", 4) == 0;) {
        const size_t segments = d[p + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += d[p + 27 + i];
        ogg_page page;
        page.header = d + p;
        page.header_len = long(27 + segments);
        page.body = d + p + 27 + segments;
        page.body_len = long(body);
        ogg_page_checksum_set(&page);
        p += 27 + segments + body;
    }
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
    EXPECT_EQ(s->numFrames, 500); // no silence made up past the data
    EXPECT_NEAR(s->left[499], (99.0f * 100.0f) / 32768.0f, 1e-6f);
}

TEST_F(UserSampleTest, ACompressedFileKeepsItsSilenceButNoneMadeUp)
{
    // FLAC files from the framework's writer: one second of tone, then
    // `silence` frames of digital silence.
    auto flacFile = [&](const std::string& name, int silence) {
        const juce::File file = home_.root().getChildFile(name);
        juce::FlacAudioFormat flac;
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(flac.createWriterFor(stream.get(), 48000, 1, 16, {}, 0));
        EXPECT_NE(writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> tone(1, 48000 + silence);
        tone.clear();
        for (int i = 0; i < 48000; ++i)
            tone.setSample(0, i, 0.5f * std::sin(0.05f * float(i)));
        EXPECT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples()));
        return file;
    };
    const auto honest = load(flacFile("tail.flac", 24000));
    ASSERT_NE(honest, nullptr);
    EXPECT_EQ(honest->numFrames, 72000);

    // The stream info claims 2^36 - 1 frames (its total-sample count is the
    // low 36 bits of bytes 21..25).
    const juce::File file = flacFile("liar.flac", 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    ASSERT_GT(bytes.getSize(), 26u);
    auto* b = static_cast<uint8_t*>(bytes.getData());
    ASSERT_EQ(std::memcmp(b, "fLaC", 4), 0);
    b[21] |= 0x0F;
    for (int i = 22; i <= 25; ++i)
        b[i] = 0xFF;
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto liar = load(file);
    ASSERT_NE(liar, nullptr);
    EXPECT_EQ(liar->numFrames, 48000);
    EXPECT_NEAR(liar->left[1000], 0.5f * std::sin(50.0f), 1e-3f);
    EXPECT_NEAR(liar->left[47999], 0.5f * std::sin(0.05f * 47999.0f), 1e-3f);
}

// A WAV of 100 frames behind `chunks` two-byte metadata chunks.
std::string chunkHeavyWav(int chunks)
{
    std::string s = "RIFF";
    put32(s, 0);
    s += "WAVEfmt ";
    put32(s, 16);
    s += wavFmt(1, 1, 48000, 16);
    s.reserve(s.size() + size_t(chunks) * 10 + 256);
    for (int i = 0; i < chunks; ++i) {
        s += "junk";
        put32(s, 2);
        s += "jj";
    }
    s += "data";
    put32(s, 200);
    s += pcm16(100);
    const uint32_t riff = uint32_t(s.size() - 8);
    s.replace(4, 4,
              std::string{char(riff & 0xFF), char((riff >> 8) & 0xFF), char((riff >> 16) & 0xFF), char(riff >> 24)});
    return s;
}

TEST_F(UserSampleTest, AStopRequestEndsTheLoadEvenDuringTheChunkCheck)
{
    const std::atomic<bool> stopped{true};
    const juce::File f = write("a.wav", wav16(1, 48000, 100, ramp, 100));
    EXPECT_EQ(plugin::tryLoadUserSample(f.getFullPathName().toStdString(), &stopped).error, "loading was cancelled");

    // The walk itself: the flag raised at its 1000th read of 200,000 chunks.
    const std::string heavy = chunkHeavyWav(200000);
    struct Counting : juce::MemoryInputStream {
        Counting(const std::string& b, std::atomic<bool>& s)
            : juce::MemoryInputStream(b.data(), b.size(), false), stop(s)
        {
        }
        int read(void* dest, int n) override
        {
            if (++reads == 1000)
                stop = true;
            return juce::MemoryInputStream::read(dest, n);
        }
        std::atomic<bool>& stop;
        int reads = 0;
    };
    std::atomic<bool> stop{false};
    Counting in(heavy, stop);
    EXPECT_EQ(platform::checkAudioContainer(in, &stop).error, "loading was cancelled");
    EXPECT_LE(in.reads, 1001);
    Counting whole(heavy, stop);
    EXPECT_EQ(platform::checkAudioContainer(whole).error, "");

    // A whole load of 2 million chunks, with and without the decoder
    // program, stopped from another thread after a while: a fast machine
    // may finish before the later stops, so the stop comes sooner each time,
    // and at once again until one lands (on a busy machine the stopping
    // thread may wait for a turn longer than a load takes).
    const std::string path = write("chunks.wav", chunkHeavyWav(2000000)).getFullPathName().toStdString();
    for (const bool program : {true, false}) {
        SCOPED_TRACE(program ? "decoder program" : "in process");
        plugin::setDecoderProgram(program ? "" : home_.root().getChildFile("missing").getFullPathName().toStdString());
        int cancelled = 0;
        for (int attempt = 0; attempt < 4 || (cancelled == 0 && attempt < 100); ++attempt) {
            const int afterMs = attempt < 3 ? std::array{20, 5, 1}[size_t(attempt)] : 0;
            std::atomic<bool> flag{false};
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
                flag = true;
            });
            const plugin::UserSampleLoad r = plugin::tryLoadUserSample(path, &flag);
            stopper.join();
            if (r.error == "loading was cancelled")
                ++cancelled;
            else
                EXPECT_TRUE(r.error.empty() && r.sample != nullptr) << afterMs << " ms: " << r.error;
        }
        EXPECT_GE(cancelled, 1);
    }
    plugin::setDecoderProgram("");
    const plugin::UserSampleLoad loaded = plugin::tryLoadUserSample(path);
    ASSERT_NE(loaded.sample, nullptr) << loaded.error;
    EXPECT_EQ(loaded.sample->numFrames, 100);
}

// True when the system's Vorbis decoder, on its own in a child process,
// dies of the bytes (an independent reference for what the loader meets).
bool crashesSystemDecoder(const std::string& bytes)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT})
            signal(s, SIG_DFL);
        OggVorbis_File vf;
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        const ov_callbacks io = {[](void* p, size_t size, size_t n, void* s) {
                                     return size_t(static_cast<juce::InputStream*>(s)->read(p, int(size * n))) / size;
                                 },
                                 [](void* s, ogg_int64_t o, int whence) {
                                     auto* st = static_cast<juce::InputStream*>(s);
                                     const int64_t base = whence == SEEK_CUR ? st->getPosition()
                                         : whence == SEEK_END                ? st->getTotalLength()
                                                                             : 0;
                                     return st->setPosition(base + o) ? 0 : -1;
                                 },
                                 nullptr,
                                 [](void* s) { return long(static_cast<juce::InputStream*>(s)->getPosition()); }};
        if (ov_open_callbacks(&in, &vf, nullptr, 0, io) == 0) {
            ov_pcm_seek(&vf, 0);
            float** pcm = nullptr;
            int section = 0;
            while (ov_read_float(&vf, &pcm, 4096, &section) > 0) {
            }
            ov_clear(&vf);
        }
        _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

// Bits flipped through the setup header (codebooks, floors, residues,
// mappings) of a valid Ogg Vorbis file, page checksums made valid again.
std::vector<std::string> damagedVorbis(const std::string& good)
{
    std::vector<std::string> out;
    const size_t setup = good.find("\x05vorbis");
    const size_t audio = good.find("OggS", setup);
    if (setup == std::string::npos || audio == std::string::npos)
        return out;
    for (int k = 1; k <= 9; ++k) {
        std::string bad = good;
        const size_t at = setup + 7 + (audio - setup - 7) * size_t(k) / 10;
        bad[at] = char(bad[at] ^ 0x10);
        setPageChecksums(bad);
        out.push_back(bad);
    }
    return out;
}

TEST_F(UserSampleTest, ADecoderCrashIsReportedAndSparesTheHostEvenWhenChildrenAreReapedElsewhere)
{
    const std::string good = encodeVorbis();
    const auto clean = load(write("tone.ogg", good));
    ASSERT_NE(clean, nullptr);
    EXPECT_NEAR(double(clean->numFrames), 44100.0, 2048.0);

    const std::vector<std::string> damaged = damagedVorbis(good);
    ASSERT_EQ(damaged.size(), 9u);
    int crashes = 0;
    int reported = 0;
    for (size_t k = 0; k < damaged.size(); ++k) {
        SCOPED_TRACE(k);
        const bool systemCrashes = crashesSystemDecoder(damaged[k]);
        crashes += systemCrashes ? 1 : 0;
        const std::string path =
            write("damaged" + std::to_string(k) + ".ogg", damaged[k]).getFullPathName().toStdString();
        const plugin::UserSampleLoad r = plugin::tryLoadUserSample(path);
        // A host that ignores SIGCHLD: the decoder's end status is lost to
        // the loader, which must still tell a crash.
        struct sigaction ignore {};
        struct sigaction old {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGCHLD, &ignore, &old);
        const plugin::UserSampleLoad unreaped = plugin::tryLoadUserSample(path);
        sigaction(SIGCHLD, &old, nullptr);

        const bool crashed = r.error.find("crashed") != std::string::npos;
        reported += crashed ? 1 : 0;
        if (crashed) { // only where the system's decoder dies too
            EXPECT_TRUE(systemCrashes) << r.error;
        }
        EXPECT_EQ(unreaped.error, r.error);
        EXPECT_EQ(unreaped.sample == nullptr, r.sample == nullptr);
        if (r.sample != nullptr) {
            EXPECT_LE(r.sample->numFrames, 64 * int(damaged[k].size()));
        }
    }
    // The flips reach what the decoder divides by: most kill it (SIGFPE).
    EXPECT_GT(reported, 0);
    RecordProperty("system_decoder_crashes", crashes);
    RecordProperty("reported_crashes", reported);
}

TEST_F(UserSampleTest, WithoutTheDecoderProgramOnlyWavAndAiffAreDecodedAndNothingCrashes)
{
    // The program cannot be started (as with a process limit or a sandbox
    // that forbids it): the damaged Ogg files that crash the decoder are
    // refused without being decoded here, and this process goes on.
    plugin::setDecoderProgram(home_.root().getChildFile("missing-decoder").getFullPathName().toStdString());
    const std::string good = encodeVorbis();
    for (const std::string& bad : damagedVorbis(good)) {
        const plugin::UserSampleLoad r =
            plugin::tryLoadUserSample(write("damaged.ogg", bad).getFullPathName().toStdString());
        EXPECT_EQ(r.sample, nullptr);
        EXPECT_NE(r.error.find("only WAV and AIFF"), std::string::npos) << r.error;
    }
    EXPECT_EQ(load(write("tone.ogg", good)), nullptr);
    const auto wav = load(write("ramp.wav", wav16(1, 44100, 1000, ramp, 1000)));
    std::string be;
    for (int f = 0; f < 1000; ++f)
        putBe16(be, uint16_t(ramp(f, 0)));
    const auto aiff =
        load(write("ramp.aif",
                   container("FORM", "AIFF",
                             {{"COMM", 18, aiffComm(1, 1000, 16, 44100, nullptr)}, {"SSND", 2008, ssnd(be)}}, true)));
    plugin::setDecoderProgram("");
    for (const auto& s : {wav, aiff}) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->numFrames, 1000);
        EXPECT_NEAR(s->left[999], ramp(999, 0) / 32768.0f, 1e-6f);
    }
}

// An AIFC file of 1000 frames whose COMM chunk has 23 bytes, with or
// without the pad byte after it.
std::string aifcOddComm(bool pad)
{
    std::string be;
    for (int f = 0; f < 1000; ++f)
        putBe16(be, uint16_t(ramp(f, 0)));
    std::string comm = aiffComm(1, 1000, 16, 48000, "NONE");
    comm.pop_back(); // the name's count byte alone
    std::string s = container("FORM", "AIFC", {{"COMM", 23, comm}, {"SSND", 2008, ssnd(be)}}, true);
    if (!pad) {
        s.erase(12 + 8 + 23, 1);
        const uint32_t form = uint32_t(s.size() - 8);
        s.replace(
            4, 4,
            std::string{char(form >> 24), char((form >> 16) & 0xFF), char((form >> 8) & 0xFF), char(form & 0xFF)});
    }
    return s;
}

// An AIFF file of 1000 frames whose FORM header claims `size` bytes.
std::string aiffWithFormSize(uint32_t size)
{
    std::string be;
    for (int f = 0; f < 1000; ++f)
        putBe16(be, uint16_t(ramp(f, 0)));
    std::string s = container("FORM", "AIFF",
                              {{"COMM", 18, aiffComm(1, 1000, 16, 48000, nullptr)}, {"SSND", 2008, ssnd(be)}}, true);
    std::string field;
    putBe32(field, size);
    return s.replace(4, 4, field);
}

TEST_F(UserSampleTest, ChunksThatClaimMoreThanTheFileAreRefused)
{
    const std::string fmt = wavFmt(1, 1, 48000, 16);
    const std::string data = pcm16(1000);
    std::string cue; // a cue label whose length leaves no room for its identifier
    cue += "adtl";
    for (int i = 0; i < 200; ++i) {
        cue += "labl";
        put32(cue, 0);
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* why; // part of the message; null when the file loads
    };
    const Case cases[] = {
        {"bext claims 2 GB",
         container("RIFF", "WAVE",
                   {{"fmt ", 16, fmt}, {"bext", 0x80000000u, std::string(19000, 'b')}, {"data", 2000, data}}, false),
         "\"bext\" chunk claims 2147483648 bytes"},
        {"smpl past the end",
         container("RIFF", "WAVE", {{"fmt ", 16, fmt}, {"data", 2000, data}, {"smpl", 600000, "x"}}, false),
         "\"smpl\" chunk"},
        {"cue list past the end",
         container("RIFF", "WAVE", {{"fmt ", 16, fmt}, {"data", 2000, data}, {"LIST", 600, "adtl"}}, false),
         "\"LIST\" chunk claims 600"},
        {"cue labels without identifiers",
         container("RIFF", "WAVE", {{"fmt ", 16, fmt}, {"LIST", uint32_t(cue.size()), cue}, {"data", 2000, data}},
                   false),
         "cue list"},
        {"AIFF comment past the end",
         container("FORM", "AIFF", {{"COMM", 18, aiffComm(1, 1000, 16, 48000, nullptr)}, {"COMT", 0x7FFFFFF0u, "c"}},
                   true),
         "\"COMT\" chunk"},
        {"RF64 metadata past the end",
         [&] {
             std::string s = container("RF64", "WAVE", {{"fmt ", 16, fmt}, {"iXML", 0x40000000u, "<x/>"}}, false);
             return s;
         }(),
         "\"iXML\" chunk"},
        // Audio data cut off by a full disk: what is there is kept, and so
        // is a file whose last metadata chunk was cut off.
        {"cut-off WAV data", container("RIFF", "WAVE", {{"fmt ", 16, fmt}, {"data", 2000000, data}}, false), nullptr},
        {"cut-off trailing chunk",
         container("RIFF", "WAVE", {{"fmt ", 16, fmt}, {"data", 2000, data}, {"iXML", 1500, "<BWFXML>"}}, false),
         nullptr},
        {"cut-off AIFF data",
         [&] {
             std::string be;
             for (int f = 0; f < 1000; ++f)
                 putBe16(be, uint16_t(ramp(f, 0)));
             return container("FORM", "AIFF",
                              {{"COMM", 18, aiffComm(1, 500000, 16, 48000, nullptr)}, {"SSND", 2000000, ssnd(be)}},
                              true);
         }(),
         nullptr},
        // A FORM that claims 2 GB or more (a writer that never went back
        // to fill in the size, or a cut-off file): the chunks the file
        // holds are read.
        {"AIFF whose FORM claims 2^31 bytes", aiffWithFormSize(0x80000000u), nullptr},
        {"AIFF whose FORM claims 2^32 - 1 bytes", aiffWithFormSize(0xFFFFFFFFu), nullptr},
        // IFF pads a chunk of odd length with one byte its size leaves
        // out; some writers leave the pad out too.
        {"AIFC with an odd-length COMM", aifcOddComm(true), nullptr},
        {"AIFC with an odd-length COMM and no pad", aifcOddComm(false), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const juce::File f = write(c.bytes.substr(0, 4) == "FORM" ? "case.aiff" : "case.wav", c.bytes);
        const plugin::UserSampleLoad r = plugin::tryLoadUserSample(f.getFullPathName().toStdString());
        if (c.why == nullptr) {
            ASSERT_NE(r.sample, nullptr) << r.error;
            EXPECT_EQ(r.sample->numFrames, 1000); // what the data holds, no silence made up
            EXPECT_NEAR(r.sample->left[999], ramp(999, 0) / 32768.0f, 1e-6f);
        } else {
            EXPECT_EQ(r.sample, nullptr);
            EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
        }
    }
}

TEST_F(UserSampleTest, DecodedLengthIsBoundedByTheFileSize)
{
    // 6000 frames of 65535 constant samples at 655350 Hz: 86 KB that decode
    // to 600 s (1.5 GB of samples) unless the file's size bounds them.
    const std::string bomb = flacOfConstants(655350, 6000, 1000);
    EXPECT_LT(bomb.size(), 90000u);
    const auto s = load(write("bomb.flac", bomb));
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->sampleRate, 655350.0);
    EXPECT_LE(int64_t(s->numFrames), 64 * int64_t(bomb.size()));
    EXPECT_GE(int64_t(s->numFrames), 64 * int64_t(bomb.size()) - 65536);
    EXPECT_EQ(s->left[12345], 1000.0f / 32768.0f);
    EXPECT_EQ(s->left.back(), 1000.0f / 32768.0f);
}

TEST_F(UserSampleTest, SampleRatesOutsideASaneRangeAreRefused)
{
    for (const uint32_t rate : {0u, 1u, 999u, 999999u, 4000000000u}) {
        SCOPED_TRACE(rate);
        const auto bytes =
            container("RIFF", "WAVE", {{"fmt ", 16, wavFmt(1, 1, rate, 16)}, {"data", 200, pcm16(100)}}, false);
        const plugin::UserSampleLoad r =
            plugin::tryLoadUserSample(write("rate.wav", bytes).getFullPathName().toStdString());
        EXPECT_EQ(r.sample, nullptr);
        EXPECT_FALSE(r.error.empty());
    }
    for (const uint32_t rate : {1000u, 8000u, 384000u, 768000u}) {
        SCOPED_TRACE(rate);
        const auto bytes =
            container("RIFF", "WAVE", {{"fmt ", 16, wavFmt(1, 1, rate, 16)}, {"data", 200, pcm16(100)}}, false);
        const auto s = load(write("rate.wav", bytes));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sampleRate, double(rate));
    }
}

TEST_F(UserSampleTest, ValuesThatAreNotSoundBecomeSilenceAndAreCounted)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> written = {
        0.5f,   std::numeric_limits<float>::quiet_NaN(), inf,  -inf, 1e30f, -300.0f, -2.0f,
        256.0f, std::numeric_limits<float>::max(),       0.25f};
    // What is left peaks at 256 and is scaled down to +12 dBFS (by 1/64).
    const std::vector<float> expected = {0.5f / 64, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -2.0f / 64, 4.0f, 0.0f, 0.25f / 64};
    std::string le, be;
    for (float v : written) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(le, bits);
        putBe32(be, bits);
    }
    const std::string wav =
        container("RIFF", "WAVE", {{"fmt ", 16, wavFmt(3, 1, 48000, 32)}, {"data", uint32_t(le.size()), le}}, false);
    const std::string aifc = container("FORM", "AIFC",
                                       {{"COMM", 24, aiffComm(1, uint32_t(written.size()), 32, 48000, "fl32")},
                                        {"SSND", uint32_t(be.size() + 8), ssnd(be)}},
                                       true);
    for (const auto& [name, bytes] : {std::pair{"float.wav", wav}, std::pair{"float.aif", aifc}}) {
        SCOPED_TRACE(name);
        const plugin::UserSampleLoad r = plugin::tryLoadUserSample(write(name, bytes).getFullPathName().toStdString());
        ASSERT_NE(r.sample, nullptr) << r.error;
        EXPECT_EQ(r.repairedSamples, 6);
        ASSERT_EQ(r.sample->left.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(r.sample->left[i], expected[i]) << i;
        EXPECT_EQ(r.sample->peak, 4.0f);
        EXPECT_EQ(r.gain, 1.0f / 64);
    }
}

TEST_F(UserSampleTest, NoFilePlaysMoreThanTwelveDecibelsOverFullScale)
{
    // Float WAV files of a square wave at `level`: over +12 dBFS (4.0) they
    // are scaled down to it and the gain is reported; within it they play as
    // they are.
    for (const float level : {255.0f, 4.5f, 3.5f, 1.0f}) {
        SCOPED_TRACE(level);
        std::string data;
        for (int i = 0; i < 2000; ++i) {
            const float v = (i / 50) % 2 == 0 ? level : -level;
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            put32(data, bits);
        }
        const std::string bytes = container(
            "RIFF", "WAVE", {{"fmt ", 16, wavFmt(3, 2, 48000, 32)}, {"data", uint32_t(data.size()), data}}, false);
        const plugin::UserSampleLoad r =
            plugin::tryLoadUserSample(write("loud.wav", bytes).getFullPathName().toStdString());
        ASSERT_NE(r.sample, nullptr) << r.error;
        const float top = std::min(level, plugin::kUserSamplePeak);
        EXPECT_EQ(r.repairedSamples, 0);
        EXPECT_FLOAT_EQ(r.gain, top / level);
        EXPECT_FLOAT_EQ(r.sample->peak, top);
        float peak = 0.0f;
        for (const auto* list : {&r.sample->left, &r.sample->right})
            for (float v : *list)
                peak = std::max(peak, std::abs(v));
        EXPECT_FLOAT_EQ(peak, top);
        EXPECT_FLOAT_EQ(r.sample->right[30], -top); // the second half-period
    }
}

TEST_F(UserSampleTest, ThePaddedFlacBombIsBoundedInBytes)
{
    // A FLAC file that claims ten minutes at 192 kHz and holds 40 frames of
    // 65535 constant samples behind 64 kB of padding, so that its size
    // allows 64 frames per byte of 2.6 million: a decoded size cap (here 8 MB
    // of floats, a small stand-in for the real one) bounds it.
    const std::string bomb = flacOfConstants(192000, 40, 1000, 600ull * 192000, 65536);
    const juce::File f = write("padded.flac", bomb);
    platform::DecodeLimits limits;
    limits.maxBytes = 8u << 20;
    const plugin::UserSampleLoad capped = plugin::tryLoadUserSample(f.getFullPathName().toStdString(), nullptr, limits);
    ASSERT_NE(capped.sample, nullptr) << capped.error;
    EXPECT_EQ(int64_t(capped.sample->numFrames) * int64_t(sizeof(float)), int64_t(limits.maxBytes));
    EXPECT_EQ(capped.sample->left.back(), 1000.0f / 32768.0f);
    // Under the default cap the same file gives all its frames.
    const auto whole = load(f);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->numFrames, 40 * 65535);
}

// The decoder program for the cases that load with and without it: the one
// beside this test, or one that cannot be started.
class DecoderChoice {
public:
    DecoderChoice(bool program, const juce::File& folder)
    {
        plugin::setDecoderProgram(program ? "" : folder.getChildFile("no-decoder").getFullPathName().toStdString());
    }
    ~DecoderChoice() { plugin::setDecoderProgram(""); }
    DecoderChoice(const DecoderChoice&) = delete;
    DecoderChoice& operator=(const DecoderChoice&) = delete;
};

TEST_F(UserSampleTest, DamagedHeadersAreRefusedAtOnceWithAndWithoutTheDecoderProgram)
{
    // Frames wider than the framework's readers' 5,760-byte buffer read as
    // nothing for ever, and the forked chunk chain led their walk into a
    // cue list past the end; here each is refused, with why.
    for (const bool program : {true, false}) {
        SCOPED_TRACE(program ? "decoder program" : "in process");
        const DecoderChoice decoder(program, home_.root());
        for (const NamedFile& f : damagedHeaders()) {
            SCOPED_TRACE(f.name);
            const plugin::UserSampleLoad r =
                plugin::tryLoadUserSample(write(f.name, f.bytes).getFullPathName().toStdString());
            EXPECT_EQ(r.sample, nullptr);
            const char* why = f.name == "missing-pad.wav" ? "the file's \"LIST\" chunk claims 2147483632 bytes"
                                                          : "channels, more than the 256 a sample may have";
            EXPECT_NE(r.error.find(why), std::string::npos) << r.error;
        }
        const plugin::UserSampleLoad wide =
            plugin::tryLoadUserSample(write("w.wav", wideWav(1441, 32, 3, 10)).getFullPathName().toStdString());
        EXPECT_EQ(wide.error, "the file has 1441 channels, more than the 256 a sample may have");
    }
}

// A sine per channel, a different one in each, full scale at both ends.
float testTone(int frame, int channel, int frames)
{
    if (frame == 0)
        return channel % 2 == 0 ? 1.0f : -1.0f;
    if (frame == frames - 1)
        return channel % 2 == 0 ? -1.0f : 1.0f;
    return 0.9f * std::sin(0.01f * float(frame) * float(channel + 1));
}

// A WAV whose format chunk says it holds an Ogg Vorbis stream (format
// 0x674F, as an old codec wrote them) is refused with its format named, with
// and without the decoder program; the same stream as an Ogg file loads.
TEST_F(UserSampleTest, AWavHoldingOggVorbisIsRefusedWithItsFormatNamed)
{
    const std::string vorbis = encodeVorbis();
    std::string fmt = wavFmt(1, 1, 44100, 16);
    fmt[0] = char(0x4F);
    fmt[1] = char(0x67);
    const std::string wrapped =
        container("RIFF", "WAVE", {{"fmt ", 16, fmt}, {"data", uint32_t(vorbis.size()), vorbis}}, false);
    for (const bool program : {true, false}) {
        SCOPED_TRACE(program ? "decoder program" : "in process");
        const DecoderChoice decoder(program, home_.root());
        const plugin::UserSampleLoad r =
            plugin::tryLoadUserSample(write("vorbis.wav", wrapped).getFullPathName().toStdString());
        EXPECT_EQ(r.sample, nullptr);
        EXPECT_NE(r.error.find("WAV format 0x674F"), std::string::npos) << r.error;
    }
    EXPECT_NE(load(write("vorbis.ogg", vorbis)), nullptr);
}

TEST_F(UserSampleTest, WavAndAiffReadAsTheFrameworksWritersWroteThem)
{
    // The framework's writers as the reference: 8-bit WAV unsigned, 32-bit
    // WAV float, more than two channels in WAVE_FORMAT_EXTENSIBLE, AIFF
    // big-endian; more frames than one read step takes.
    struct Layout {
        bool wav;
        int bits;
        int channels;
    };
    const Layout layouts[] = {{true, 8, 1},  {true, 16, 2},  {true, 24, 6},  {true, 32, 2},
                              {false, 8, 2}, {false, 16, 1}, {false, 24, 3}, {true, 16, 256}};
    const int frames = 40000;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(std::string(l.wav ? "WAV " : "AIFF ") + std::to_string(l.bits) + " bits, "
                     + std::to_string(l.channels) + " channels");
        const int length = l.channels > 8 ? 300 : frames;
        const juce::File file = home_.root().getChildFile(l.wav ? "written.wav" : "written.aiff");
        {
            juce::WavAudioFormat wav;
            juce::AiffAudioFormat aiff;
            juce::AudioFormat& format = l.wav ? static_cast<juce::AudioFormat&>(wav) : aiff;
            file.deleteFile();
            auto stream = std::make_unique<juce::FileOutputStream>(file);
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(stream.get(), 48000, unsigned(l.channels), l.bits, {}, 0));
            ASSERT_NE(writer, nullptr);
            stream.release();
            juce::AudioBuffer<float> tone(l.channels, length);
            for (int c = 0; c < l.channels; ++c)
                for (int i = 0; i < length; ++i)
                    tone.setSample(c, i, testTone(i, c, length));
            ASSERT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, length));
        }
        // One step of the integer scale; floats come back exact.
        const float step = l.bits == 32 ? 0.0f : std::ldexp(1.0f, 1 - l.bits);
        for (const bool program : {true, false}) {
            SCOPED_TRACE(program ? "decoder program" : "in process");
            const DecoderChoice decoder(program, home_.root());
            const plugin::UserSampleLoad r = plugin::tryLoadUserSample(file.getFullPathName().toStdString());
            ASSERT_NE(r.sample, nullptr) << r.error;
            const SampleData& s = *r.sample;
            EXPECT_EQ(s.numFrames, length);
            EXPECT_EQ(s.numChannels, std::min(l.channels, 2));
            EXPECT_EQ(s.sampleRate, 48000.0);
            int off = 0;
            for (int c = 0; c < s.numChannels; ++c) {
                const std::vector<float>& got = c == 0 ? s.left : s.right;
                ASSERT_EQ(got.size(), size_t(length));
                for (int i = 0; i < length; ++i)
                    off += std::abs(got[size_t(i)] - testTone(i, c, length)) > step * 1.01f;
            }
            EXPECT_EQ(off, 0);
        }
    }
}

TEST_F(UserSampleTest, SampleLayoutsWrittenByHandReadAtTheirScale)
{
    // Each file holds the same four samples in its layout; they read as the
    // integers over 2^(bits-1) (WAV's 8-bit samples around 128).
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<float> expected;
    };
    auto wav = [](int tag, int bits, const std::string& data) {
        return container("RIFF", "WAVE",
                         {{"fmt ", 16, wavFmt(tag, 1, 48000, bits)}, {"data", uint32_t(data.size()), data}}, false);
    };
    auto aifc = [](const char* compression, int bits, const std::string& data, uint32_t frames) {
        return container("FORM", "AIFC",
                         {{"COMM", 24, aiffComm(1, frames, bits, 48000, compression)},
                          {"SSND", uint32_t(data.size() + 8), ssnd(data)}},
                         true);
    };
    const Case cases[] = {
        {"WAV 8-bit", wav(1, 8, std::string("\x00\x80\xFF\x40", 4)), {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
        {"WAV 32-bit integers",
         wav(1, 32,
             std::string("\x00\x00\x00\x80"
                         "\x00\x00\x00\x00"
                         "\x00\x00\x00\x40"
                         "\x00\x00\x00\xC0",
                         16)),
         {-1.0f, 0.0f, 0.5f, -0.5f}},
        {"WAV 24-bit",
         wav(1, 24,
             std::string("\x00\x00\x80"
                         "\x01\x00\x00"
                         "\xFF\xFF\x7F"
                         "\x00\x00\xC0",
                         12)),
         {-1.0f, 1.0f / 8388608, 8388607.0f / 8388608, -0.5f}},
        {"AIFC 16-bit little-endian (sowt)",
         aifc("sowt", 16,
              std::string("\x00\x80"
                          "\x00\x40"
                          "\xFF\x7F"
                          "\x00\x00",
                          8),
              4),
         {-1.0f, 0.5f, 32767.0f / 32768, 0.0f}},
        {"AIFC 24-bit big-endian",
         aifc("NONE", 24,
              std::string("\x80\x00\x00"
                          "\x40\x00\x00"
                          "\x00\x00\x01"
                          "\xC0\x00\x00",
                          12),
              4),
         {-1.0f, 0.5f, 1.0f / 8388608, -0.5f}},
        // COMM declares 3 frames: the fourth is not read.
        {"AIFF frames as declared",
         aifc("twos", 16,
              std::string("\x80\x00"
                          "\x40\x00"
                          "\x00\x01"
                          "\x12\x34",
                          8),
              3),
         {-1.0f, 0.5f, 1.0f / 32768}},
    };
    for (const Case& c : cases)
        for (const bool program : {true, false}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(program ? "decoder program" : "in process");
            const DecoderChoice decoder(program, home_.root());
            const bool isWav = c.bytes.substr(0, 4) == "RIFF";
            const plugin::UserSampleLoad r = plugin::tryLoadUserSample(
                write(isWav ? "case.wav" : "case.aif", c.bytes).getFullPathName().toStdString());
            ASSERT_NE(r.sample, nullptr) << r.error;
            EXPECT_EQ(r.sample->left, c.expected);
        }
}

TEST_F(UserSampleTest, DecodedSoundsShareOneBudgetPerProcess)
{
    plugin::UserAudioBudget& budget = plugin::UserAudioBudget::process();
    ASSERT_EQ(budget.held(), 0u);
    // Room for one sample of 150,000 mono frames (600 kB of floats), not two.
    budget.setLimit(1u << 20);
    const std::string a = write("a.wav", wav16(1, 48000, 150000, ramp, 150000)).getFullPathName().toStdString();
    const std::string b = write("b.wav", wav16(1, 48000, 150000, ramp, 150000)).getFullPathName().toStdString();
    plugin::UserSampleLoad first = plugin::tryLoadUserSample(a);
    ASSERT_NE(first.sample, nullptr) << first.error;
    EXPECT_EQ(budget.held(), 600000u);
    const plugin::UserSampleLoad second = plugin::tryLoadUserSample(b);
    EXPECT_EQ(second.sample, nullptr);
    EXPECT_EQ(second.error,
              "the user sounds loaded already take 0.6 MB of the 1.0 MB this process keeps for them, "
              "and the file may decode to 0.6 MB");
    EXPECT_FALSE(second.lasting); // it may load once the first is gone
    EXPECT_EQ(second.roomNeeded, 600000u);
    EXPECT_EQ(budget.room(), (1u << 20) - 600000u);
    first.sample.reset(); // its share goes with it
    EXPECT_EQ(budget.held(), 0u);

    // A load that does not fit waits for a load in flight: here a share
    // taken by hand, as a load takes it when its format is known.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled while it waits" : "the load in flight ends");
        std::string error;
        double waited = 0.0;
        plugin::UserAudioBudget::Refusal refusal{};
        std::shared_ptr<plugin::UserAudioBudget::Share> inFlight = budget.take(700000, nullptr, error, refusal, waited);
        ASSERT_NE(inFlight, nullptr) << error;
        std::atomic<bool> stop{false};
        plugin::UserSampleLoad late;
        std::thread loader([&] { late = plugin::tryLoadUserSample(b, &stop); });
        for (int i = 0; i < 3000 && budget.waiting() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(budget.waiting(), 1);
        if (cancel)
            stop = true;
        else
            inFlight.reset();
        loader.join();
        if (cancel) {
            EXPECT_EQ(late.error, "loading was cancelled");
            EXPECT_FALSE(late.lasting);
        } else {
            ASSERT_NE(late.sample, nullptr) << late.error;
            EXPECT_EQ(late.sample->numFrames, 150000);
        }
    }
    EXPECT_EQ(budget.held(), 0u);

    // A sample of 64 MB of floats or more is freed on another thread; its
    // share comes back once it is.
    const std::string big = write("big.wav", wav16(1, 48000, 16 << 20, ramp, 16 << 20)).getFullPathName().toStdString();
    budget.setLimit(0);
    plugin::UserSampleLoad large = plugin::tryLoadUserSample(big);
    ASSERT_NE(large.sample, nullptr) << large.error;
    EXPECT_EQ(budget.held(), uint64_t(64) << 20);
    EXPECT_EQ(large.sample->left[12345], float(ramp(12345, 0)) / 32768.0f);
    large.sample.reset();
    for (int i = 0; i < 3000 && budget.held() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(budget.held(), 0u);
}

TEST_F(UserSampleTest, TheTimeLimitCatchesAStuckDecoderButNotOneThatKeepsGivingFrames)
{
    // The decoder's stand-in writes what the file plans: pairs of a number of
    // Frames records (131 kB each) and the seconds it pauses after them. The
    // plan is padded to 16 kB, a file that may decode to a million frames.
    auto run = [&](std::string plan, double baseSeconds) {
        platform::DecodeLimits limits;
        limits.stuckSecondsBase = baseSeconds;
        limits.stuckSecondsPerFileMegabyte = 0.0;
        limits.stuckSecondsPerDecodedMegabyte = 60.0;
        plan.resize(16384, ' ');
        const std::string file = write("plan.flac", plan).getFullPathName().toStdString();
        plugin::setDecoderProgram(paths::decoderStandIn());
        plugin::UserSampleLoad r = plugin::tryLoadUserSample(file, nullptr, limits);
        plugin::setDecoderProgram("");
        return r;
    };
    // The loader's own eight seconds to the first frames, far more than
    // starting the stand-in takes on a loaded machine (under a second); four
    // records (0.5 MB) allow 31 s more. It pauses past the eight seconds,
    // then gives four more records.
    const plugin::UserSampleLoad giving = run("4 9.5  4 0", platform::DecodeLimits().stuckSecondsBase);
    ASSERT_NE(giving.sample, nullptr) << giving.error;
    EXPECT_EQ(giving.sample->numFrames, 8 * 32768);
    // The Format record, then nothing: stuck, however soon it started.
    const plugin::UserSampleLoad stuck = run("0 60", 1.0);
    EXPECT_EQ(stuck.sample, nullptr);
    EXPECT_EQ(stuck.error, "decoding the file took longer than 1 seconds");
}

#if defined(__linux__)
TEST_F(UserSampleTest, TheDecoderRunsBelowTheHostOnEveryProcessorItMayUse)
{
    const std::string program = platform::besideThisBinary("vantile-decoder");
    ASSERT_FALSE(program.empty());
    // A FLAC file that decodes to far more than a pipe holds; its output is
    // never read, so the decoder waits on the full pipe until it is killed.
    const juce::File file = write("long.flac", flacOfConstants(48000, 400, 1000));
    // Started from a thread pinned to one processor, as a host's audio or
    // worker thread may be; this, the main thread, keeps every one.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    const int fd = open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    platform::ProgramRun run;
    bool started = false;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0)
            started = run.start(program, {"flac", std::to_string(getpid()), "60", "1073741824", "1073741824"}, fd);
    }).join();
    close(fd);
    ASSERT_TRUE(started);

    const int wantNice = std::min(getpriority(PRIO_PROCESS, 0) + 10, 19);
    int nice = 0;
    cpu_set_t decoder;
    CPU_ZERO(&decoder);
    for (int i = 0; i < 3000; ++i) {
        nice = getpriority(PRIO_PROCESS, id_t(run.pid()));
        ASSERT_EQ(sched_getaffinity(run.pid(), sizeof decoder, &decoder), 0);
        if (nice == wantNice && CPU_EQUAL(&decoder, &allowed))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(nice, wantNice);
    EXPECT_TRUE(CPU_EQUAL(&decoder, &allowed));
    EXPECT_EQ(sched_getscheduler(run.pid()), SCHED_OTHER);
    run.kill();
}
#endif

} // namespace
} // namespace vtl::test
