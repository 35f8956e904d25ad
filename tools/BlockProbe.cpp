// vtl_block_probe: times every block through the processor and names what ran
// in the slow ones (note starts, patch changes and the blocks right after
// them, Beats transient searches, chop sampler voices, recorder chunks).
//
//   vtl_block_probe [--every N] [--offset K] [--preset NAME]... [--notes N]
//                   [--seconds S] [--block FRAMES] [--top N] [--csv FILE]
//                   [--repeat N] [--cases] [--no-presets] [--wall] [--trace]
//                   [--strike BLOCK] [--perf-ctl FIFO --perf-ack FIFO --perf-block K]
//
// Plays each factory preset of the instrument build (every N-th row from row
// K; all by default) with N held notes (8) for S seconds (6; released after
// two thirds) at 48 kHz in blocks of FRAMES (512), and prints per preset the
// average and worst block as a share of the block's duration, the worst over
// the average and over its neighbours, and what ran in the worst block. Blocks are timed in the
// rendering thread's processor time, so that a shared machine's other
// programs do not show up as spikes; --wall times them on the clock instead.
// Each preset plays --repeat times (3), and each block keeps its fastest
// pass. --trace prints every block of every preset; --strike plays the
// notes from that block on (0) instead of with the patch change; --perf-ctl
// records only block K of each pass under `perf record -D -1 --control
// fifo:CTL,ACK`. --cases adds a preset change
// while eight notes play, a Reverb type switch while audio plays (effect
// build), engine type switches under 24 sounding voices and a block of 2,100
// note events; with --trace they print every block too.
#include "OutputFile.h"
#include "ToolArgs.h"
#include "core/BlockWork.h"
#include "engine/SynthEngine.h"
#include "fx/FxKind.h"
#include "patch/PresetBuilder.h"
#include "platform/Clock.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
bool wallClock = false;

// `perf record -D -1 --control fifo:CTL,ACK` records only block `block` of
// every pass: the probe sends "enable" before it and "disable" after it and
// waits for each acknowledgement.
struct PerfControl {
    std::FILE* ctl = nullptr;
    std::FILE* ack = nullptr;
    int block = -1;

    void send(const char* command) const
    {
        if (ctl == nullptr)
            return;
        std::fputs(command, ctl);
        std::fflush(ctl);
        char reply[16] = {};
        if (ack != nullptr)
            (void)std::fgets(reply, sizeof reply, ack);
    }
} perf;

// The calling thread's processor time: what a block costs, without the time
// other programs of a shared machine take from it.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Block {
    double seconds = 0.0;     // the thread's processor time
    double wallSeconds = 0.0; // elapsed
    vtl::BlockWork work;
    int sinceChange = 1 << 20; // blocks since the last adopted patch change
};

struct Run {
    std::string name;
    std::vector<Block> blocks;
    double blockSeconds = 0.0;
    double average() const
    {
        double sum = 0.0;
        for (const Block& b : blocks)
            sum += b.seconds;
        return blocks.empty() ? 0.0 : sum / double(blocks.size());
    }
    // Block i over the median of the 16 blocks around it: how far it stands
    // out from its neighbours (a decaying preset's early blocks stand out from
    // its average, not from these).
    double overNeighbours(int i) const
    {
        std::vector<double> near;
        for (int k = std::max(0, i - 8); k <= std::min(int(blocks.size()) - 1, i + 8); ++k)
            if (k != i)
                near.push_back(blocks[size_t(k)].seconds);
        if (near.empty())
            return 1.0;
        std::nth_element(near.begin(), near.begin() + ptrdiff_t(near.size() / 2), near.end());
        const double m = near[near.size() / 2];
        return m > 0.0 ? blocks[size_t(i)].seconds / m : 0.0;
    }
    int worst() const
    {
        int w = 0;
        for (int i = 1; i < int(blocks.size()); ++i)
            if (blocks[size_t(i)].seconds > blocks[size_t(w)].seconds)
                w = i;
        return w;
    }
};

// What ran in one block, in words.
std::string cause(const Block& b, int index)
{
    std::string s;
    auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
    const vtl::BlockWork& w = b.work;
    if (w.patchChanges > 0)
        add("patch change");
    else if (b.sinceChange <= 3)
        add("block " + std::to_string(b.sinceChange) + " after a patch change");
    if (w.noteStarts > 0)
        add(std::to_string(w.noteStarts) + " note starts");
    if (w.onsetSearches > 0)
        add(std::to_string(w.onsetSearches) + " Beats searches over " + std::to_string(w.onsetFrames) + " frames");
    if (w.sliceVoices > 0)
        add(std::to_string(w.sliceVoices) + " chop voices");
    if (w.recorderChunks > 0)
        add(std::to_string(w.recorderChunks) + " recorder chunks");
    if (w.spectralBuilds > 0)
        add(std::to_string(w.spectralBuilds) + " spectral builds");
    if (w.spectralWaits > 0)
        add(std::to_string(w.spectralWaits) + " spectral waits");
    if (w.modeUpdates > 0)
        add(std::to_string(w.modeUpdates) + " mode bank updates");
    if (w.engineRestarts > 0)
        add(std::to_string(w.engineRestarts) + " engine restarts");
    if (w.restartWaits > 0)
        add(std::to_string(w.restartWaits) + " restart waits");
    if (s.empty())
        s = "steady";
    return s + " (block " + std::to_string(index) + ")";
}

// Renders `blocks` blocks through the processor, calling `before(i, midi,
// buffer)` ahead of block i (outside the timing) and running the message loop
// for `pumpMs` between blocks (0: 1 ms after every fourth block; negative:
// never), as a live host's message thread would.
Run render(vtl::plugin::VantileProcessor& p, int blocks, int frames, int pumpMs,
           const std::function<void(int, juce::MidiBuffer&, juce::AudioBuffer<float>&)>& before)
{
    Run run;
    run.blockSeconds = double(frames) / kRate;
    juce::AudioBuffer<float> buffer(2, frames);
    juce::MidiBuffer midi;
    midi.ensureSize(65536);
    const double tick = vtl::platform::clockTicksPerSecond();
    int since = 1 << 20;
    for (int i = 0; i < blocks; ++i) {
        buffer.clear();
        midi.clear();
        before(i, midi, buffer);
        if (i == perf.block)
            perf.send("enable\n");
        const vtl::BlockWork before = p.engine().work();
        const uint64_t t0 = vtl::platform::clockTicks();
        const double c0 = threadSeconds();
        p.processBlock(buffer, midi);
        const double c1 = threadSeconds();
        const uint64_t t1 = vtl::platform::clockTicks();
        Block b;
        b.wallSeconds = double(t1 - t0) / tick;
        b.seconds = wallClock ? b.wallSeconds : c1 - c0;
        b.work = p.engine().work().since(before);
        if (i == perf.block)
            perf.send("disable\n");
        since = b.work.patchChanges > 0 ? 0 : since + 1;
        b.sinceChange = since;
        run.blocks.push_back(b);
        if (pumpMs > 0 || (pumpMs == 0 && i % 4 == 3))
            juce::MessageManager::getInstance()->runDispatchLoopUntil(std::max(pumpMs, 1));
    }
    return run;
}

// Keeps each block's fastest time over the passes: what every pass spends is
// the block's own cost, what one pass spends more came from elsewhere (a
// shared machine's other programs taking its caches and cores).
void keepFastest(Run& kept, const Run& pass)
{
    if (kept.blocks.empty()) {
        kept = pass;
        return;
    }
    for (size_t i = 0; i < kept.blocks.size() && i < pass.blocks.size(); ++i) {
        kept.blocks[i].seconds = std::min(kept.blocks[i].seconds, pass.blocks[i].seconds);
        kept.blocks[i].wallSeconds = std::min(kept.blocks[i].wallSeconds, pass.blocks[i].wallSeconds);
    }
}

// Ends the last pass's voices (All Sound Off) in a few untimed blocks, so
// that each pass starts with no voice sounding, as a preset played from a
// quiet instrument.
void silence(vtl::plugin::VantileProcessor& p, int frames)
{
    juce::AudioBuffer<float> buffer(2, frames);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i) {
        buffer.clear();
        midi.clear();
        if (i == 0)
            midi.addEvent(juce::MidiMessage::allSoundOff(1), 0);
        p.processBlock(buffer, midi);
    }
}

void prepare(vtl::plugin::VantileProcessor& p, int frames)
{
    p.setPlayConfigDetails(p.getTotalNumInputChannels(), 2, kRate, frames);
    p.setNonRealtime(false);
    p.prepareToPlay(kRate, frames);
}

std::vector<int> chordOf(int notes)
{
    static const int kChord[] = {48, 52, 55, 60, 64, 67, 71, 72, 76, 79, 83, 84, 36, 40, 43, 88};
    std::vector<int> out;
    for (int i = 0; i < std::clamp(notes, 1, 16); ++i)
        out.push_back(kChord[i]);
    return out;
}

void addChord(juce::MidiBuffer& midi, const std::vector<int>& chord, bool on, int at)
{
    for (const int n : chord)
        midi.addEvent(on ? juce::MidiMessage::noteOn(1, n, juce::uint8(100)) : juce::MidiMessage::noteOff(1, n), at);
}

void printRow(const Run& r)
{
    const int w = r.worst();
    const double avg = r.average();
    std::printf("%-28s %6.1f %7.1f %6.2f %6.2f  %s\n", r.name.c_str(), 100.0 * avg / r.blockSeconds,
                100.0 * r.blocks[size_t(w)].seconds / r.blockSeconds,
                avg > 0.0 ? r.blocks[size_t(w)].seconds / avg : 0.0, r.overNeighbours(w),
                cause(r.blocks[size_t(w)], w).c_str());
}

void printHeader()
{
    std::printf("%-28s %6s %7s %6s %6s  %s\n", "preset / case", "avg %", "worst %", "x avg", "x near",
                "worst block ran");
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const vtl::tools::ToolArgs args(argc, argv);
    auto option = [&](const char* name, const juce::String& fallback) { return args.option(name, fallback); };
    wallClock = args.has("--wall");
    const int every = std::max(1, option("--every", "1").getIntValue());
    const int offset = std::max(0, option("--offset", "0").getIntValue());
    const int frames = std::clamp(option("--block", "512").getIntValue(), 16, 8192);
    const double seconds = std::clamp(option("--seconds", "6").getDoubleValue(), 0.1, 600.0);
    const int top = std::max(1, option("--top", "10").getIntValue());
    const int repeat = std::clamp(option("--repeat", "3").getIntValue(), 1, 20);
    const std::vector<int> chord = chordOf(option("--notes", "8").getIntValue());
    const int blocks = int(seconds * kRate / frames);
    const int release = blocks * 2 / 3;
    const int strike = std::clamp(option("--strike", "0").getIntValue(), 0, std::max(0, release - 1));
    const juce::StringArray named = args.options("--preset");
    if (args.option("--perf-ctl").isNotEmpty()) {
        perf.ctl = std::fopen(args.option("--perf-ctl").toRawUTF8(), "w");
        perf.ack = std::fopen(args.option("--perf-ack").toRawUTF8(), "r");
        perf.block = args.option("--perf-block", "0").getIntValue();
    }

    int status = 0;
    std::vector<Run> runs;
    if (!args.has("--no-presets")) {
        vtl::plugin::VantileProcessor p(false);
        prepare(p, frames);
        const vtl::plugin::PresetLibrary& library = p.library();
        std::vector<int> rows;
        for (int row = 0; row < library.factoryCount && named.isEmpty(); ++row)
            if (row >= offset && (row - offset) % every == 0)
                rows.push_back(row);
        for (const juce::String& name : named) {
            const int row = vtl::tools::factoryRow(library, name);
            if (row < 0) {
                std::fprintf(stderr, "vtl_block_probe: no factory preset is named \"%s\"\n", name.toRawUTF8());
                return 1;
            }
            rows.push_back(row);
        }
        for (const int row : rows) {
            Run r;
            for (int pass = 0; pass < repeat; ++pass) {
                silence(p, frames);
                if (!p.loadPreset(row)) {
                    std::fprintf(stderr, "vtl_block_probe: row %d does not load\n", row);
                    break;
                }
                if (!vtl::plugin::waitForContent(p, 60000))
                    std::fprintf(stderr, "vtl_block_probe: content of row %d did not arrive\n", row);
                Run again = render(p, blocks, frames, 0, [&](int i, juce::MidiBuffer& midi, juce::AudioBuffer<float>&) {
                    if (i == strike)
                        addChord(midi, chord, true, 0);
                    if (i == release)
                        addChord(midi, chord, false, 0);
                });
                keepFastest(r, again);
            }
            if (r.blocks.empty())
                continue;
            r.name = library.entries[size_t(row)].name.toStdString();
            std::fprintf(stderr, "row %d %s\n", row, r.name.c_str());
            if (args.has("--trace"))
                for (int i = 0; i < int(r.blocks.size()); ++i)
                    std::printf("%s\t%d\t%.2f\t%s\n", r.name.c_str(), i,
                                100.0 * r.blocks[size_t(i)].seconds / r.blockSeconds,
                                cause(r.blocks[size_t(i)], i).c_str());
            runs.push_back(std::move(r));
            std::fflush(stdout);
        }
    }

    if (!runs.empty()) {
        const juce::String csv = option("--csv", "");
        if (csv.isNotEmpty()) {
            juce::String text = "preset,avg_pct,worst_pct,worst_over_avg,worst_over_neighbours,worst_block_ran\n";
            for (const Run& r : runs) {
                const int w = r.worst();
                text << "\"" << r.name << "\"," << 100.0 * r.average() / r.blockSeconds << ","
                     << 100.0 * r.blocks[size_t(w)].seconds / r.blockSeconds << ","
                     << r.blocks[size_t(w)].seconds / std::max(r.average(), 1e-12) << "," << r.overNeighbours(w)
                     << ",\"" << cause(r.blocks[size_t(w)], w) << "\"\n";
            }
            const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(csv);
            juce::String error;
            const std::string lines = vtl::plugin::withCrlf(text.toStdString());
            if (!vtl::tools::writeOutputFile(file, lines.data(), lines.size(), error)) {
                std::fprintf(stderr, "vtl_block_probe: %s\n", error.toRawUTF8());
                status = 1;
            }
        }
        std::vector<const Run*> order;
        for (const Run& r : runs)
            order.push_back(&r);
        std::sort(order.begin(), order.end(), [](const Run* a, const Run* b) {
            return a->blocks[size_t(a->worst())].seconds > b->blocks[size_t(b->worst())].seconds;
        });
        int over = 0, spiky = 0, standsOut = 0;
        std::vector<double> worsts;
        for (const Run& r : runs) {
            const double worst = r.blocks[size_t(r.worst())].seconds;
            over += worst > 0.2 * r.blockSeconds ? 1 : 0;
            spiky += worst > 2.0 * r.average() ? 1 : 0;
            standsOut += r.overNeighbours(r.worst()) > 2.0 ? 1 : 0;
            worsts.push_back(100.0 * worst / r.blockSeconds);
        }
        std::sort(worsts.begin(), worsts.end());
        std::printf("%zu presets, %d notes, %.1f s, blocks of %d at 48 kHz\n", runs.size(), int(chord.size()), seconds,
                    frames);
        std::printf("worst block: median %.1f %%, highest %.1f %%; above 20 %%: %d; above twice the average: %d; "
                    "above twice its neighbours: %d\n",
                    worsts[worsts.size() / 2], worsts.back(), over, spiky, standsOut);
        std::printf("slowest %d:\n", std::min(top, int(order.size())));
        printHeader();
        for (int i = 0; i < std::min(top, int(order.size())); ++i)
            printRow(*order[size_t(i)]);
    }

    if (args.has("--cases")) {
        std::printf("cases (the pass of %d with the lowest worst block):\n", repeat);
        printHeader();
        // Live cases land their work in a block that varies from pass to
        // pass, so the pass with the lowest worst block is kept.
        auto best = [&](const char* name, const std::function<Run()>& play) {
            Run kept;
            for (int pass = 0; pass < repeat; ++pass) {
                Run r = play();
                if (kept.blocks.empty()
                    || r.blocks[size_t(r.worst())].seconds < kept.blocks[size_t(kept.worst())].seconds)
                    kept = std::move(r);
            }
            kept.name = name;
            printRow(kept);
            if (args.has("--trace"))
                for (int i = 0; i < int(kept.blocks.size()); ++i)
                    std::printf("%s\t%d\t%.2f\t%s\n", name, i,
                                100.0 * kept.blocks[size_t(i)].seconds / kept.blockSeconds,
                                cause(kept.blocks[size_t(i)], i).c_str());
        };
        best("preset change, 8 notes", [&] {
            // A preset change while eight notes play: the notes are struck
            // again into the new preset, its content arriving as it would live.
            vtl::plugin::VantileProcessor p(false);
            prepare(p, frames);
            const int a = 1, b = std::max(0, p.library().factoryCount / 2);
            p.loadPreset(a);
            vtl::plugin::waitForContent(p, 60000);
            const int change = int(1.0 * kRate / frames);
            Run r = render(p, int(4.0 * kRate / frames), frames, 1, [&](int i, juce::MidiBuffer& midi, auto&) {
                if (i == 0)
                    addChord(midi, chord, true, 0);
                if (i == change)
                    p.loadPreset(b);
                if (i == change + 1)
                    addChord(midi, chord, true, 0);
            });
            r.blocks.erase(r.blocks.begin(), r.blocks.begin() + change);
            return r;
        });
        best("Reverb type switches", [&] {
            // The effect build's Reverb over noise, its type switched every
            // half second through all nine types.
            vtl::plugin::VantileProcessor p(true);
            prepare(p, frames);
            vtl::PresetBuilder builder(true);
            const int slot = builder.addRackFx(vtl::fx::Kind::Reverb, 1, false);
            vtl::PatchFile patch = builder.build();
            vtl::routeInputThroughRack(patch);
            p.model().loadFile(patch, "Reverb", false);
            vtl::plugin::waitForContent(p, 60000);
            const juce::AudioBuffer<float> noise = vtl::plugin::whiteNoise(frames);
            juce::RangedAudioParameter* type =
                p.parameters().getParameter(juce::String::formatted("fx%02d_type", slot + 1));
            if (type == nullptr)
                std::fprintf(stderr, "vtl_block_probe: the Reverb's type is not a host parameter\n");
            const int half = int(0.5 * kRate / frames);
            return render(p, 10 * half, frames, 1, [&](int i, juce::MidiBuffer&, juce::AudioBuffer<float>& buffer) {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, noise, ch, 0, frames);
                if (i > 0 && i % half == 0 && type != nullptr)
                    type->setValueNotifyingHost(type->convertTo0to1(float((i / half) % 9)));
            });
        });
        best("engine switches, 32 notes", [&] {
            // Init with 32 notes struck, four unison copies each (the voice
            // ceiling keeps 24), its first oscillator's engine switched every
            // half second through every type: each switch starts the new
            // engine in every sounding voice.
            vtl::plugin::VantileProcessor p(false);
            prepare(p, frames);
            auto set = [&](const char* id, float value) {
                if (juce::RangedAudioParameter* q = p.parameters().getParameter(id))
                    q->setValueNotifyingHost(q->convertTo0to1(value));
                else
                    std::fprintf(stderr, "vtl_block_probe: no host parameter %s\n", id);
            };
            set("voice_count", 32.0f);
            set("oscA_uniVoices", 4.0f);
            juce::RangedAudioParameter* engine = p.parameters().getParameter("oscA_engine");
            vtl::plugin::waitForContent(p, 60000);
            const int half = int(0.5 * kRate / frames);
            return render(p, 9 * half, frames, 1, [&](int i, juce::MidiBuffer& midi, auto&) {
                if (i == 0)
                    for (int k = 0; k < 32; ++k)
                        midi.addEvent(juce::MidiMessage::noteOn(1, 36 + 2 * k, juce::uint8(100)), 0);
                if (i > 0 && i % half == 0 && engine != nullptr)
                    engine->setValueNotifyingHost(engine->convertTo0to1(float((i / half) % 8)));
            });
        });
        uint32_t dropped = 0;
        best("2,100-event block", [&] {
            // One block of 1,050 notes struck and released, 2,100 events.
            vtl::plugin::VantileProcessor p(false);
            prepare(p, frames);
            p.loadPreset(0);
            vtl::plugin::waitForContent(p, 60000);
            Run r = render(p, int(1.0 * kRate / frames), frames, -1, [&](int i, juce::MidiBuffer& midi, auto&) {
                if (i == 4)
                    for (int k = 0; k < 1050; ++k) {
                        midi.addEvent(juce::MidiMessage::noteOn(1 + k % 16, k / 16 % 128, juce::uint8(90)), k % frames);
                        midi.addEvent(juce::MidiMessage::noteOff(1 + k % 16, k / 16 % 128), (k + 3) % frames);
                    }
            });
            dropped = p.engine().live().droppedEvents.load();
            return r;
        });
        std::printf("  events dropped in the 2,100-event block: %u\n", dropped);
    }
    return status;
}
