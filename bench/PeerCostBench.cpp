// vtl_bench_PeerCost: what a host's CPU meter shows, against open peers.
//
//   vtl_bench_PeerCost [--seconds S] [--rounds N] [--every K] [--only TEXT]
//                      [--no-peers] [--no-presets]
//
// Renders each scenario through the whole processor, as vantile_render does
// (renderOffline: 48 kHz, 512-frame blocks, held notes or seeded white noise
// in), and the peers of the same job through a small LV2 host on lilv in the
// same run, interleaved round by round; prints one table of real-time
// factors (audio seconds per second spent in processBlock or run), the median
// of the rounds, and the ratio to the fastest peer. A peer that is not
// installed or does not instantiate is skipped with a line saying so.
// Scenarios: the instrument's "Init" with 1, 8 and 32 held notes (voice count
// 32 for the last), the idle instrument (no note), the effect build with an
// empty rack and with each effect kind alone at its card defaults, and the
// factory presets (every K-th row, 12 by default) with 8 held notes.
#include "common/BuildPaths.h"
#include "core/Params.h"
#include "fx/FxKind.h"
#include "fx/FxParams.h"
#include "fx/FxRegistry.h"
#include "osc/Engine.h"
#include "osc/OscParams.h"
#include "patch/Graph.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"
#include "platform/Clock.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Command-line settings and their defaults. main clamps the numbers while parsing, so the rest can
// rely on a positive length, at least one round and a row step of at least one.
struct Options {
    double seconds = 10.0;
    int rounds = 3;
    int every = 12;
    std::string only;
    bool peers = true;
    bool presets = true;
};

// Takes its vector by value because it sorts it, leaving the caller's rounds in the order they
// ran. An even count averages the middle pair: 1, 2, 3 and 10 give 2.5. No values give 0, which
// fixed() prints as a dash.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

juce::MidiMessageSequence heldNotes(int count, double seconds)
{
    juce::MidiMessageSequence seq;
    for (int i = 0; i < count; ++i) {
        // For example i = 7 gives 36 + 49 % 48 + 1 = 38, and i = 27 gives the highest of the first
        // 32 notes, 36 + 45 + 3 = 84.
        const int note = 36 + (i * 7) % 48 + i / 7; // spread over four octaves, no repeats up to 32
        seq.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0.0);
        // The note ends one second after the rendered length, so no release falls inside the
        // measured time.
        seq.addEvent(juce::MidiMessage::noteOff(1, note), seconds + 1.0);
    }
    seq.sort();
    seq.updateMatchedPairs();
    return seq;
}

// ---------------------------------------------------------------------------
// Vantile through the processor.

struct VantileCase {
    bool fx = false;
    int notes = 0;
    bool noise = false;
    // Makes the processor's patch; empty keeps the build's "Init".
    std::function<void(vtl::plugin::VantileProcessor&)> setup;
};

// Builds a new processor on each call, so no voices, effect tails or patch carry over between
// rounds or scenarios. The setup runs before the render, and the level of the result goes to
// `rms`.
double renderVantile(const VantileCase& c, const Options& opt, const juce::AudioBuffer<float>& noise, double& rms)
{
    vtl::plugin::VantileProcessor processor(c.fx);
    if (c.setup)
        c.setup(processor);
    vtl::plugin::RenderRequest request;
    request.sampleRate = kRate;
    request.blockSize = kBlock;
    request.seconds = opt.seconds;
    if (c.notes > 0)
        request.midi = heldNotes(c.notes, opt.seconds);
    if (c.noise)
        request.input = noise;
    const vtl::plugin::RenderResult r = vtl::plugin::renderOffline(processor, request);
    // Late content is only reported. The factor is still returned and counts in the median, so a
    // row with this note above it may not have measured the full patch.
    if (!r.contentReady)
        std::printf("  note: content did not arrive in time\n");
    double sum = 0.0;
    for (int ch = 0; ch < r.audio.getNumChannels(); ++ch)
        for (int i = 0; i < r.audio.getNumSamples(); ++i)
            sum += double(r.audio.getSample(ch, i)) * double(r.audio.getSample(ch, i));
    // The mean is taken over the samples of all channels together: two channels of 480000 samples
    // divide the sum by 960000. The lower bound of 1 avoids dividing by zero when the result is
    // empty.
    rms = std::sqrt(sum / std::max(1.0, double(r.audio.getNumChannels() * r.audio.getNumSamples())));
    return r.realTimeFactor;
}

void loadPatch(vtl::plugin::VantileProcessor& processor, const vtl::PatchFile& file)
{
    processor.model().loadFile(file, "Load " + juce::String(file.name), false);
}

// ---------------------------------------------------------------------------
// Peers through lilv.

struct PeerSpec {
    std::string label;
    std::string bundle; // folder under /usr/lib/lv2
    // LV2 identifies a plug-in by this exact string, so it must match the installed bundle to the
    // letter, capitals included.
    std::string uri;
};

// The real-time factor of the peer over `seconds`, run by the peer runner in
// a process of its own (it links Debian's lilv, which the framework's plug-in
// hosting carries a copy of); negative with `why` set when it cannot run here.
double renderPeer(const PeerSpec& spec, int notes, const juce::File* noise, double seconds, std::string& why,
                  double& rms)
{
    // The runner takes these by position: bundle folder, URI, note count, noise file and seconds.
    // A dash stands in for the noise file when there is none, which keeps the seconds in their
    // place.
    juce::StringArray args{juce::String(vtl::paths::peerRunner()),
                           juce::String("/usr/lib/lv2/") + spec.bundle,
                           spec.uri,
                           juce::String(notes),
                           noise != nullptr ? noise->getFullPathName() : "-",
                           juce::String(seconds)};
    juce::ChildProcess child;
    if (!child.start(args, juce::ChildProcess::wantStdOut)) {
        why = "the peer runner does not start";
        return -1.0;
    }
    // The last line is the runner's; a plug-in may print before it.
    const juce::String out = child.readAllProcessOutput().trim().fromLastOccurrenceOf("\n", false, false).trim();
    const juce::StringArray words = juce::StringArray::fromTokens(out, " ", "");
    // A good line starts with "rtf", has the factor as its second word and the level as its
    // fourth, so "rtf 40 x 0.1" yields 40 and 0.1. A line starting with "skip " carries its own
    // reason, and anything else is quoted whole in the failure text.
    if (!out.startsWith("rtf ") || words.size() < 4) {
        why = out.startsWith("skip ") ? out.substring(5).toStdString() : "the peer runner failed: " + out.toStdString();
        return -1.0;
    }
    rms = words[3].getDoubleValue();
    return words[1].getDoubleValue();
}

// ---------------------------------------------------------------------------
// Scenarios.

struct Scenario {
    std::string name;
    VantileCase vantile;
    std::vector<PeerSpec> peers;
    int peerNotes = 0;
    bool peerNoise = false;
    // Presets do not get a table row each; they are gathered into one summary row and a list of
    // the slowest.
    bool preset = false;
    std::string contents; // presets: what the patch runs
    std::vector<double> vantileRtf;
    std::vector<std::vector<double>> peerRtf;
    std::vector<std::string> peerWhy;
    double vantileRms = 0.0;
    std::vector<double> peerRms;
};

const PeerSpec kZyn{"ZynAddSubFX", "ZynAddSubFX.lv2", "http://zynaddsubfx.sourceforge.net"};

std::string calfUri(const char* name)
{
    return std::string("http://calf.sourceforge.net/plugins/") + name;
}

// The peers that do the same job as one effect kind. Kinds without a counterpart return an empty
// list, and their table row then shows dashes for peer and ratio.
std::vector<PeerSpec> effectPeers(vtl::fx::Kind kind)
{
    using vtl::fx::Kind;
    const auto calf = [](const char* label, const char* name) { return PeerSpec{label, "calf.lv2", calfUri(name)}; };
    switch (kind) {
    case Kind::Reverb:
        return {{"Dragonfly Hall", "DragonflyHallReverb.lv2", "https://github.com/michaelwillis/dragonfly-reverb"},
                calf("Calf Reverb", "Reverb")};
    case Kind::Delay: return {calf("Calf Vintage Delay", "VintageDelay")};
    case Kind::Distortion: return {calf("Calf Saturator", "Saturator")};
    case Kind::Filter: return {calf("Calf Filter", "Filter")};
    case Kind::Chorus: return {calf("Calf Multi Chorus", "MultiChorus")};
    case Kind::Flanger: return {calf("Calf Flanger", "Flanger")};
    case Kind::Phaser: return {calf("Calf Phaser", "Phaser")};
    case Kind::Tape: return {calf("Calf Tape Simulator", "TapeSimulator")};
    case Kind::Equalizer: return {calf("Calf Equalizer 8 Band", "Equalizer8Band")};
    case Kind::Compress:
        return {{"LSP Compressor", "lsp-plugins.lv2", "http://lsp-plug.in/plugins/lv2/compressor_stereo"},
                calf("Calf Compressor", "Compressor")};
    case Kind::Multiband: return {calf("Calf Multiband Compressor", "MultibandCompressor")};
    default: return {};
    }
}

// What a patch runs: oscillators on (engine, unison voices), filters on, and
// the rack's effect kinds.
std::string patchContents(const vtl::PatchFile& file)
{
    const vtl::ParamTable& t = vtl::params();
    // Looks a value up by parameter id and uses the fallback when the id is unknown or the file
    // holds fewer values than the table, so a short file is never read past its end.
    const auto value = [&](const std::string& id, float fallback) {
        const int i = t.find(id);
        return i >= 0 && size_t(i) < file.values.size() ? file.values[size_t(i)] : fallback;
    };
    std::string out;
    for (int o = 0; o < 8; ++o) {
        const std::string p = vtl::oscPrefix(o);
        if (value(p + "on", 0.0f) < 0.5f)
            continue;
        const int engine = int(value(p + "engine", 0.0f));
        const int voices = std::max(1, int(value(p + "uniVoices", 1.0f)));
        out += std::string(out.empty() ? "" : " ") + vtl::osc::engineName(vtl::osc::EngineType(engine));
        // A single voice is left out of the text; four voices add " x4" after the engine name.
        if (voices > 1) {
            out += " x";
            out += std::to_string(voices);
        }
    }
    if (value("f1_type", 0.0f) > 0.5f)
        out += " F1";
    if (value("f2_type", 0.0f) > 0.5f)
        out += " F2";
    std::string fx;
    // Effects are listed in the order of the graph's node list, and bypassed nodes are left out.
    // The prefix takes the instance plus one, so instance 0 reads slot 1. A slot with no stored
    // "on" value counts as on.
    for (const vtl::graph::Node& node : file.patch.graph.nodes) {
        if (node.kind != vtl::graph::NodeKind::Effect || node.bypass)
            continue;
        const std::string p = vtl::fxSlotPrefix(node.inst + 1);
        if (value(p + "on", 1.0f) > 0.5f)
            fx += std::string(fx.empty() ? "" : ",") + vtl::fx::kindName(int(value(p + "kind", 0.0f)));
    }
    if (!fx.empty())
        out += " | fx " + fx;
    return out;
}

std::string machineNote()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model;
    int cores = 0;
    while (std::getline(cpuinfo, line)) {
        // On x86 Linux there is one such line per logical processor, so counting them gives the
        // core count; the model is taken from the first. If the file cannot be read, the note
        // reports 0 cores.
        if (line.rfind("model name", 0) == 0) {
            ++cores;
            if (model.empty())
                model = line.substr(line.find(':') + 2);
        }
    }
    return model + ", " + std::to_string(cores) + " logical cores";
}

bool wanted(const Options& opt, const std::string& name)
{
    // Plain, case-sensitive substring match: of the Init rows, "notes" keeps those with 8 and 32
    // notes but drops "Init, 1 note".
    return opt.only.empty() || name.find(opt.only) != std::string::npos;
}

std::string fixed(double v)
{
    char text[32];
    if (v <= 0.0)
        return "-";
    // Large factors drop their decimal: 250.4 prints as 250x, 42.53 as 42.5x.
    std::snprintf(text, sizeof text, v >= 100.0 ? "%.0fx" : "%.1fx", v);
    return text;
}

std::string ratio(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", v);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be created before any processor and outlive them all, since JUCE's message manager has
    // to exist while they do.
    juce::ScopedJuceInitialiser_GUI juce;
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches none of its branches and ends in the
        // usage text. Text that is not a number parses as 0 and is clamped up, so "--rounds abc"
        // runs one round.
        const bool hasValue = i + 1 < argc;
        if (a == "--seconds" && hasValue)
            opt.seconds = std::clamp(std::atof(argv[++i]), 0.1, 600.0);
        else if (a == "--rounds" && hasValue)
            opt.rounds = std::clamp(std::atoi(argv[++i]), 1, 99);
        else if (a == "--every" && hasValue)
            opt.every = std::clamp(std::atoi(argv[++i]), 1, 100000);
        else if (a == "--only" && hasValue)
            opt.only = argv[++i];
        else if (a == "--no-peers")
            opt.peers = false;
        else if (a == "--no-presets")
            opt.presets = false;
        else {
            std::fprintf(stderr,
                         "usage: vtl_bench_PeerCost [--seconds S] [--rounds N] [--every K] [--only TEXT] "
                         "[--no-peers] [--no-presets]\n");
            return 1;
        }
    }
    // One block longer than the run: 10 s gives 480000 + 512 samples, so a last block that passes
    // the end still has input.
    const juce::AudioBuffer<float> noise = vtl::plugin::whiteNoise(int(std::lround(opt.seconds * kRate)) + kBlock);

    // The peers hear the same noise: raw 32-bit floats, the left channel then the right.
    const juce::TemporaryFile noiseTemp(".f32");
    const juce::File noiseFile = noiseTemp.getFile();
    {
        // The inner scope closes the stream, which flushes the file before a peer process opens
        // it.
        juce::FileOutputStream stream(noiseFile);
        for (int ch = 0; ch < 2; ++ch)
            stream.write(noise.getReadPointer(ch), size_t(noise.getNumSamples()) * sizeof(float));
    }

    std::vector<Scenario> scenarios;
    const auto add = [&](std::string name, VantileCase vantile, std::vector<PeerSpec> peers, int peerNotes,
                         bool peerNoise) {
        if (!wanted(opt, name))
            return;
        Scenario s;
        s.name = std::move(name);
        s.vantile = std::move(vantile);
        s.peers = std::move(peers);
        s.peerNotes = peerNotes;
        s.peerNoise = peerNoise;
        scenarios.push_back(std::move(s));
    };
    const auto initWith = [](int voices) {
        // Captures the count by value because the returned function runs later, once per round,
        // long after initWith has returned.
        return [voices](vtl::plugin::VantileProcessor& p) {
            vtl::PresetBuilder builder(false);
            builder.set("voice_count", float(voices));
            loadPatch(p, builder.build());
        };
    };
    add("Init, 1 note", {false, 1, false, {}}, {kZyn}, 1, false);
    add("Init, 8 notes", {false, 8, false, {}}, {kZyn}, 8, false);
    add("Init, 32 notes", {false, 32, false, initWith(32)}, {kZyn}, 32, false);
    add("idle instrument", {false, 0, false, {}}, {kZyn}, 0, false);
    add("effect build, empty rack", {true, 0, true, {}}, {}, 0, true);
    for (int k = 0; k < vtl::fx::kNumKinds; ++k) {
        const auto kind = vtl::fx::Kind(k);
        add(vtl::fx::kindName(k),
            {true, 0, true, [k](vtl::plugin::VantileProcessor& p) { loadPatch(p, vtl::plugin::rackPatch(k, -1)); }},
            effectPeers(kind), 0, true);
    }
    if (opt.presets) {
        // Supplies the list of presets and loads each chosen one to describe its contents. It is
        // never timed; the rounds build processors of their own. `library` refers into it and must
        // not be used after this block.
        vtl::plugin::VantileProcessor probe(false);
        const vtl::plugin::PresetLibrary& library = probe.library();
        // With the default step of 12 this takes rows 0, 12, 24 and so on. The name filter comes
        // after the step, so "--only" cannot reach a preset between those rows.
        for (int row = 0; row < library.factoryCount; row += opt.every) {
            Scenario s;
            s.name = "preset " + library.entries[size_t(row)].name.toStdString();
            s.vantile = {false, 8, false, [row](vtl::plugin::VantileProcessor& p) { p.loadPreset(row); }};
            s.preset = true;
            if (!wanted(opt, s.name))
                continue;
            if (probe.loadPreset(row))
                s.contents = patchContents(probe.model().currentFile());
            scenarios.push_back(std::move(s));
        }
    }
    // Peers are cleared before the result lists are sized, so the indexes still agree with
    // "--no-peers".
    for (Scenario& s : scenarios) {
        if (!opt.peers)
            s.peers.clear();
        s.peerRtf.assign(s.peers.size(), {});
        s.peerWhy.assign(s.peers.size(), {});
        s.peerRms.assign(s.peers.size(), 0.0);
    }

    std::printf("# Cost against the peers: %.0f s at 48 kHz in %d-frame blocks, median of %d interleaved rounds\n",
                opt.seconds, kBlock, opt.rounds);
    std::printf("# machine: %s\n", machineNote().c_str());
    // Shows the header before the long rounds even when the output goes to a pipe, where stdout is
    // buffered in blocks.
    std::fflush(stdout);
    // Running every scenario and its peers once per round, instead of all rounds of one in a row,
    // spreads slow changes in machine speed over all of them. Progress goes to stderr and stays
    // out of the table.
    for (int round = 0; round < opt.rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, opt.rounds);
        for (Scenario& s : scenarios) {
            s.vantileRtf.push_back(renderVantile(s.vantile, opt, noise, s.vantileRms));
            for (size_t p = 0; p < s.peers.size(); ++p) {
                if (!s.peerWhy[p].empty())
                    continue; // skipped once, skipped always
                std::string why;
                double rms = 0.0;
                const double rtf =
                    renderPeer(s.peers[p], s.peerNotes, s.peerNoise ? &noiseFile : nullptr, opt.seconds, why, rms);
                if (rtf < 0.0) {
                    // If a peer fails in a later round, its earlier factors stay in peerRtf, but
                    // the table checks peerWhy first and shows it as skipped.
                    s.peerWhy[p] = why;
                    std::printf("skipped peer %s: %s\n", s.peers[p].label.c_str(), why.c_str());
                    continue;
                }
                s.peerRtf[p].push_back(rtf);
                s.peerRms[p] = rms;
            }
        }
    }

    std::printf("\n| scenario | Vantile | peer(s), same run | ratio to the fastest peer |\n");
    std::printf("| --- | ---: | --- | ---: |\n");
    // Holds pointers into `scenarios`, which must not grow or be reordered from here on.
    std::vector<std::pair<double, const Scenario*>> presets;
    for (const Scenario& s : scenarios) {
        const double v = median(s.vantileRtf);
        if (s.preset) {
            presets.emplace_back(v, &s);
            continue;
        }
        std::string peers;
        double fastest = 0.0;
        for (size_t p = 0; p < s.peers.size(); ++p) {
            if (!s.peerWhy[p].empty()) {
                peers += (peers.empty() ? "" : ", ") + s.peers[p].label + " skipped";
                continue;
            }
            const double r = median(s.peerRtf[p]);
            fastest = std::max(fastest, r);
            peers += (peers.empty() ? "" : ", ") + s.peers[p].label + " " + fixed(r);
            // Below about -120 dB the peer put out practically nothing, so its factor may not
            // reflect real work. In the idle row, where no note is played, silence is to be
            // expected.
            if (s.peerRms[p] < 1e-6)
                peers += " (silent)";
        }
        // A higher factor means less CPU, so above 1 we are the cheaper one: 60 against 40 gives
        // 1.50x. With no peer measured, `fastest` stays 0 and a dash avoids the division.
        std::string ratios = fastest > 0.0 ? ratio(v / fastest) : "-";
        // Adds the ratio to each slower peer. With us at 60 and peers at 40 and 20, the cell reads
        // 1.50x followed by 3.00x to the second.
        for (size_t p = 0; p < s.peers.size(); ++p)
            if (s.peers.size() > 1 && s.peerWhy[p].empty() && median(s.peerRtf[p]) < fastest)
                ratios += " (" + ratio(v / median(s.peerRtf[p])) + " to " + s.peers[p].label + ")";
        std::printf("| %s | %s | %s | %s |\n", s.name.c_str(), fixed(v).c_str(), peers.empty() ? "-" : peers.c_str(),
                    ratios.c_str());
    }
    if (!presets.empty()) {
        // Ascending factors put the slowest preset first, which the summary row's front() and the
        // list below both rely on.
        std::sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<double> all;
        for (const auto& p : presets)
            all.push_back(p.first);
        std::printf("| %d factory presets (every %d), 8 held notes | median %s, slowest %s | - | |\n",
                    int(presets.size()), opt.every, fixed(median(all)).c_str(), fixed(presets.front().first).c_str());
        std::printf("\nSlowest presets (8 held notes): real-time factor, what the patch runs\n");
        // Lists at most ten. The offset of 7 skips the "preset " that was put before each name, so
        // the two must change together.
        for (size_t i = 0; i < std::min<size_t>(10, presets.size()); ++i)
            std::printf("  %7s  %s: %s\n", fixed(presets[i].first).c_str(), presets[i].second->name.c_str() + 7,
                        presets[i].second->contents.c_str());
    }
    return 0;
}
