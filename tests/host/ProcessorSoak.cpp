// The soak through the processor in this process: the audio thread renders
// and automates as a host's render thread does, while this program's main
// thread runs the framework's message loop (timer, publishing, content).
// Usage: vtl_processor_soak [--fx] [--blocks N] [--minutes M]
#include "SoakPlan.h"
#include "common/TestHome.h"

#include "engine/SynthEngine.h"
#include "fx/ReverbIrs.h"
#include "platform/ZeroedBlock.h"
#include "plugin/AppSettings.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

using namespace vtl;

class ProcessorTarget : public soak::Target {
public:
    ProcessorTarget(plugin::VantileProcessor& p, int frames)
        : processor_(p), params_(p.getParameters()), buffer_(2, frames)
    {
    }

    int parameters() override { return params_.size(); }
    float parameter(int index) override { return params_[index]->getValue(); }
    void setParameter(int index, float normalised) override { params_[index]->setValueNotifyingHost(normalised); }
    void midi(int offset, uint8_t status, uint8_t data1, uint8_t data2) override
    {
        const uint8_t bytes[3] = {status, data1, data2};
        midi_.addEvent(bytes, (status & 0xF0) == 0xC0 ? 2 : 3, offset);
    }

    // The state the session starts from (saved on the message thread before
    // the audio thread starts; the warm-up blocks leave the patch alone).
    void keepStart() { processor_.getStateInformation(start_); }

    // Program changes load presets (and the Reverbs, delay lines and content
    // they bring) and undo steps: the starting state comes back, as a host's
    // reload would bring it, and the session's history goes.
    void released() override
    {
        juce::MessageManager::callAsync([&p = processor_, &state = start_] {
            p.setStateInformation(state.getData(), int(state.getSize()));
            p.model().clearHistory();
        });
    }

    std::vector<std::string> leftOut() override { return leftOut_; }
    void leaveOut(std::string line) { leftOut_.push_back(std::move(line)); }

    double run(int frames) override
    {
        buffer_.setSize(2, frames, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i) {
                noise_ = noise_ * 1664525u + 1013904223u;
                buffer_.setSample(ch, i, 0.25f * (float(noise_ >> 8) / float(1 << 23) - 1.0f));
            }
        const BlockWork before = processor_.engine().work();
        const auto t0 = std::chrono::steady_clock::now();
        processor_.processBlock(buffer_, midi_);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        work_ = processor_.engine().work().since(before);
        midi_.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                if (!std::isfinite(buffer_.getSample(ch, i)))
                    return -1.0;
        return s;
    }

    std::string lastWork() override
    {
        const BlockWork& w = work_;
        return std::to_string(w.noteStarts) + " note starts, " + std::to_string(w.patchChanges) + " patch changes, "
            + std::to_string(w.onsetSearches) + " Beats searches, " + std::to_string(w.sliceVoices) + " chop voices, "
            + std::to_string(w.recorderChunks) + " recorder chunks, " + std::to_string(w.spectralBuilds)
            + " spectral builds (" + std::to_string(w.spectralWaits) + " waits), " + std::to_string(w.modeUpdates)
            + " mode bank updates, " + std::to_string(w.engineRestarts) + " engine restarts ("
            + std::to_string(w.restartWaits) + " waits)";
    }

    double pagesMb() override { return double(platform::ZeroedBlock::heldBytes()) / (1024.0 * 1024.0); }

    double recordedMb() override
    {
        const SynthEngine& e = processor_.engine();
        const int64_t bytes =
            e.capture().ring().bytesAllocated() + e.stems().bytesAllocated() + e.deck().bytesAllocated();
        return double(bytes) / (1024.0 * 1024.0);
    }

private:
    plugin::VantileProcessor& processor_;
    BlockWork work_;
    const juce::Array<juce::AudioProcessorParameter*>& params_;
    juce::AudioBuffer<float> buffer_;
    juce::MidiBuffer midi_;
    uint32_t noise_ = 1;
    juce::MemoryBlock start_;
    std::vector<std::string> leftOut_;
};

} // namespace

int main(int argc, char** argv)
{
    const bool fx = argc > 1 && std::strcmp(argv[1], "--fx") == 0;
    soak::Options options;
    options.blocks = 300;
    if (!options.parse(argc, argv, fx ? 2 : 1)) {
        std::fprintf(stderr, "usage: %s [--fx] [--blocks N] [--minutes M]\n", argv[0]);
        return 2;
    }

    // Settings and presets of a fresh user, not of whoever runs this.
    const vtl::test::TestHome home;

    // Built once per process on the first Reverb and kept to its end: built
    // before the start reading so that both readings hold it.
    const double irStart = soak::heapMb();
    (void)fx::builtinIr(0);
    char irLine[160];
    std::snprintf(irLine, sizeof irLine,
                  "the Reverb's built-in responses (%.1f MB, built once per process) were built before the start",
                  soak::heapMb() - irStart);

    soak::Report report;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        // MIDI program changes load factory presets: with no program chosen,
        // program N is the factory row N, then the N-th of that row's pack.
        plugin::AppSettings::get().programChange = true;
        auto processor = std::make_unique<plugin::VantileProcessor>(fx);
        processor->prepareToPlay(48000.0, options.frames);
        plugin::waitForContent(*processor, 60000);
        ProcessorTarget target(*processor, options.frames);
        target.keepStart();
        target.leaveOut(irLine);
        std::atomic<bool> done{false};
        std::thread audio([&] {
            report = soak::Session(target, options).run();
            done = true;
        });
        while (!done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        audio.join();
        processor.reset();
    }

    report.print(fx ? "effect build in process" : "instrument build in process");
    const bool ok = report.passed(options);
    std::printf("%s: the heap in use came back within %.0f MB of the start and every sample was finite\n",
                ok ? "ok" : "FAILED", options.toleranceMb);
    return ok ? 0 : 1;
}
