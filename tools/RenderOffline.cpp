// vantile_render: renders through the processor of either build, offline.
//
//   vantile_render [--fx] [--patch FILE.vantile | --preset NAME | --rack KIND[:TYPE]]
//                  [--midi FILE.mid | --chord 60,64,67] [--input FILE.wav | --noise]
//                  [--rate HZ] [--block FRAMES] [--seconds S] [--offline]
//                  [--save-patch FILE.vantile] --out FILE.wav
//
// Without --patch, --preset or --rack the build's "Init" patch plays; --preset
// plays the build's factory preset of that name; --rack places one
// effect kind (0..15) at its card defaults in the effect build's default
// patch. --noise feeds seeded stereo white noise (peak 0.25). --save-patch
// writes the patch that was rendered. Either may name a character device
// (/dev/null), which is written to (OutputFile.h). Without --midi or --chord the
// instrument build holds a C major chord. Prints the real-time factor and the
// worst block.
#include "OutputFile.h"
#include "ToolArgs.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

int fail(const juce::String& message)
{
    std::fprintf(stderr, "vantile_render: %s\n", message.toRawUTF8());
    return 1;
}

juce::MidiMessageSequence chord(const juce::StringArray& notes, double seconds)
{
    juce::MidiMessageSequence seq;
    for (const juce::String& n : notes) {
        const int note = juce::jlimit(0, 127, n.getIntValue());
        seq.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0.0);
        seq.addEvent(juce::MidiMessage::noteOff(1, note), seconds);
    }
    seq.sort();
    return seq;
}

bool readInput(const juce::File& file, juce::AudioBuffer<float>& out)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 28))
        return false;
    out.setSize(2, int(reader->lengthInSamples));
    return reader->read(&out, 0, out.getNumSamples(), 0, true, true);
}

// The whole file is made in memory first, so that a device takes it in order
// and a regular file is replaced only once it is complete.
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, juce::String& error)
{
    juce::MemoryBlock bytes;
    bytes.ensureSize(size_t(audio.getNumSamples()) * 2 * sizeof(float) + 1024); // the frames and the header
    {
        auto stream = std::make_unique<juce::MemoryOutputStream>(bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr) {
            error = "cannot make a WAV file at " + juce::String(rate) + " Hz";
            return false;
        }
        stream.release();
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples())) {
            error = "cannot make the WAV file";
            return false;
        }
    }
    return vtl::tools::writeOutputFile(file, bytes.getData(), bytes.getSize(), error);
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const vtl::tools::ToolArgs args(argc, argv);
    auto option = [&](const char* name) { return args.option(name); };
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const bool fx = args.has("--fx");
    const juce::String out = option("--out");
    if (out.isEmpty())
        return fail("--out FILE.wav is required");

    vtl::plugin::RenderRequest request;
    if (option("--rate").isNotEmpty())
        request.sampleRate = option("--rate").getDoubleValue();
    if (option("--block").isNotEmpty())
        request.blockSize = option("--block").getIntValue();
    request.offline = args.has("--offline");
    if (request.sampleRate < 8000.0 || request.sampleRate > 384000.0 || request.blockSize < 1
        || request.blockSize > 65536)
        return fail("rate must lie in 8000..384000 and block in 1..65536");

    double noteSeconds = 2.0;
    if (option("--midi").isNotEmpty()) {
        if (!vtl::plugin::readMidiFile(cwd.getChildFile(option("--midi")), request.midi))
            return fail("cannot read the MIDI file");
        noteSeconds = request.midi.getEndTime();
    } else if (!fx || option("--chord").isNotEmpty()) {
        const juce::String notes = option("--chord").isNotEmpty() ? option("--chord") : "60,64,67";
        request.midi = chord(juce::StringArray::fromTokens(notes, ",", ""), noteSeconds);
    }
    request.seconds = option("--seconds").isNotEmpty() ? option("--seconds").getDoubleValue() : noteSeconds + 1.0;
    if (!(request.seconds > 0.0 && request.seconds <= 3600.0))
        return fail("--seconds must lie in 0..3600");
    if (option("--input").isNotEmpty() && !readInput(cwd.getChildFile(option("--input")), request.input))
        return fail("cannot read the input file");
    if (args.has("--noise"))
        request.input = vtl::plugin::whiteNoise(int(std::round(request.seconds * request.sampleRate)));

    if (int(option("--patch").isNotEmpty()) + int(args.has("--preset")) + int(option("--rack").isNotEmpty()) > 1)
        return fail("give one of --patch, --preset and --rack");

    vtl::plugin::VantileProcessor processor(fx);
    vtl::PatchFile patch;
    bool chosen = false;
    if (option("--patch").isNotEmpty()) {
        if (!vtl::plugin::PresetLibrary::readFile(cwd.getChildFile(option("--patch")), fx, patch))
            return fail("cannot read the patch file");
        chosen = true;
    } else if (option("--rack").isNotEmpty()) {
        const juce::String rack = option("--rack");
        const int kind = rack.upToFirstOccurrenceOf(":", false, false).getIntValue();
        const int type = rack.containsChar(':') ? rack.fromFirstOccurrenceOf(":", false, false).getIntValue() : -1;
        if (!fx || kind < 0 || kind > 15 || !rack.containsOnly("0123456789:"))
            return fail("--rack KIND[:TYPE] needs --fx and a kind 0..15");
        patch = vtl::plugin::rackPatch(kind, type);
        chosen = true;
    }
    if (chosen) {
        processor.model().loadFile(patch, "Load " + juce::String(patch.name), false);
    } else if (args.has("--preset")) {
        const juce::String name = option("--preset");
        const int row = vtl::tools::factoryRow(processor.library(), name);
        if (row < 0)
            return fail("no factory preset of " + processor.getName() + " is named \"" + name + "\"");
        if (!processor.loadPreset(row))
            return fail("the factory preset \"" + name + "\" does not load");
        chosen = true;
        patch = processor.model().currentFile();
    }
    const juce::String savePatch = option("--save-patch");
    if (savePatch.isNotEmpty()) {
        const vtl::PatchFile rendered = chosen ? patch : vtl::PresetBuilder(fx).build();
        const std::string json = rendered.toJson(vtl::params()).toString();
        juce::String error;
        if (!vtl::tools::writeOutputFile(cwd.getChildFile(savePatch), json.data(), json.size(), error))
            return fail(error);
    }

    const vtl::plugin::RenderResult result = vtl::plugin::renderOffline(processor, request);
    if (!result.contentReady)
        std::fprintf(stderr, "vantile_render: content did not arrive in time; rendered without it\n");
    juce::String error;
    if (!writeWav(cwd.getChildFile(out), result.audio, request.sampleRate, error))
        return fail(error);
    std::printf("%s: %.2f s at %.0f Hz in blocks of %d\n", processor.getName().toRawUTF8(), request.seconds,
                request.sampleRate, request.blockSize);
    std::printf("real-time factor %.1f, worst block %.3f ms (%.1f %% of its duration)\n", result.realTimeFactor,
                result.worstBlockSeconds * 1000.0, result.worstBlockShare * 100.0);
    return 0;
}
