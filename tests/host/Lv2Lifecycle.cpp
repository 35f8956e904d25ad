// An instance's life as an LV2 host leads it, through the "Vantile FX" bundle
// in lilv (no framework code in this program):
// - deactivated and activated again after it has played (a host does so
//   before an export), each program plays as a new instance, bit for bit;
// - a program chosen again while it rings plays on exactly as if it had
//   not been chosen;
// - programs chosen one after another while audio runs, every program
//   replacing every other once: no stretch peaks above the louder of the
//   two programs alone on the input, or the new program's own start there;
// - led as Ardour leads it during playback: an audio thread runs it over
//   noise while it is active (deciding before each block), and a host thread
//   deactivates it (lowering that flag first), activates it (raising the
//   flag after), restores programs and saved states, with seeded random gaps
//   of 0-20 ms. A deactivation, and an activation right after one, may meet
//   a block in progress. Nothing crashes, the output stays finite, and the
//   instance ends on the last program chosen, as a new instance given it.
// - every program replacing every other while noise plays: no 10 ms window
//   more than 1 dB above the loudest either program makes alone.
// The input is delay-heavy: 20 ms bursts of seeded noise every 100 ms, the
// delays and reverbs ringing between them; the last check plays steady noise.
// Usage: vtl_lv2_lifecycle <bundle folder> <plug-in URI>
#include "Lv2Host.h"
#include "Lv2State.h"
#include "common/HostAudioThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vtl::lv2host;

constexpr int kBlock = 256;
constexpr int kPlayed = 120;   // blocks played before the activation
constexpr int kCompared = 300; // blocks compared after it
constexpr int kEvery = 8;      // blocks between program choices (43 ms)

int failures = 0, passes = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    (ok ? passes : failures) += 1;
}

// Stereo input, one vector a channel.
struct Audio {
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

// Seeded noise of peak `level`, sounding over the first `on` frames of
// every `period`.
Audio noise(int blocks, uint32_t seed, float level, int period, int on)
{
    Audio a;
    uint32_t state = seed;
    for (int i = 0; i < blocks * kBlock; ++i) {
        float v[2] = {0.0f, 0.0f};
        for (float& x : v) {
            state = state * 1664525u + 1013904223u;
            x = i % period < on ? level * (float(state >> 8) / float(1 << 23) - 1.0f) : 0.0f;
        }
        a.left.push_back(v[0]);
        a.right.push_back(v[1]);
    }
    return a;
}

Audio bursts(int blocks, uint32_t seed)
{
    return noise(blocks, seed, 0.25f, 4800, 960);
}

// One instance of the plug-in with its ports.
struct Plugin {
    Host& host;
    Ports ports;
    LilvInstance* instance = nullptr;
    Sequence sequence;

    Plugin(const Bundle& bundle, Host& h)
        : host(h), instance(instantiate(bundle.world, bundle.plugin, h, ports)), sequence(h, ports)
    {
    }
    ~Plugin()
    {
        if (instance != nullptr)
            lilv_instance_free(instance);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Blocks [from, to) of `in`, the output appended to `out` when given.
    void play(const Audio& in, int from, int to, Audio* out) { playFrames(in, from * kBlock, to * kBlock, out); }
    // Frames [from, to) of `in` in blocks of kBlock, the last one shorter.
    void playFrames(const Audio& in, int from, int to, Audio* out)
    {
        for (int at = from; at < to; at += kBlock) {
            const int n = std::min(kBlock, to - at);
            sequence.begin();
            sequence.end();
            for (int i = 0; i < n; ++i) {
                ports.audio[ports.audioIns[0]][size_t(i)] = in.left[size_t(at + i)];
                ports.audio[ports.audioIns[1]][size_t(i)] = in.right[size_t(at + i)];
            }
            lilv_instance_run(instance, uint32_t(n));
            if (out != nullptr)
                for (int i = 0; i < n; ++i) {
                    out->left.push_back(ports.audio[ports.audioOuts[0]][size_t(i)]);
                    out->right.push_back(ports.audio[ports.audioOuts[1]][size_t(i)]);
                }
        }
    }
};

bool sameBlock(const Audio& a, const Audio& b, int block)
{
    const auto at = std::ptrdiff_t(block * kBlock);
    return std::equal(a.left.begin() + at, a.left.begin() + at + kBlock, b.left.begin() + at)
        && std::equal(a.right.begin() + at, a.right.begin() + at + kBlock, b.right.begin() + at);
}

float peak(const Audio& a, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to && i < a.size(); ++i)
        p = std::isfinite(a.left[i]) && std::isfinite(a.right[i])
            ? std::max({p, std::abs(a.left[i]), std::abs(a.right[i])})
            : INFINITY;
    return p;
}

// The programs, each on an instance of its own: a new instance of the
// program, and, deactivated and activated, one again.
struct References {
    std::vector<std::unique_ptr<Plugin>> plugins;

    References(const Bundle& bundle, Host& host, const std::vector<LilvState*>& programs)
    {
        for (LilvState* program : programs) {
            plugins.push_back(std::make_unique<Plugin>(bundle, host));
            if (plugins.back()->instance == nullptr)
                return;
            restoreFromThread(program, plugins.back()->instance, host);
            lilv_instance_activate(plugins.back()->instance);
        }
    }
    ~References()
    {
        for (const auto& p : plugins)
            if (p->instance != nullptr)
                lilv_instance_deactivate(p->instance);
    }
    bool ready(size_t count) const
    {
        return plugins.size() == count
            && std::all_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->instance != nullptr; });
    }
    // Program p as a new instance, its input from block `from` on.
    Plugin& renew(size_t p)
    {
        lilv_instance_deactivate(plugins[p]->instance);
        lilv_instance_activate(plugins[p]->instance);
        return *plugins[p];
    }
};

// Every program played on one instance, which then is deactivated and
// activated and plays on, against a new instance of the program given the
// same input.
void activateStartsOver(const Bundle& bundle, Host& host, const std::vector<LilvState*>& programs,
                        const std::vector<std::string>& labels, References& fresh)
{
    const Audio before = bursts(kPlayed, 11);
    const Audio after = bursts(kCompared, 12);
    Plugin used(bundle, host);
    if (used.instance == nullptr) {
        check(false, "instantiates");
        return;
    }
    int differing = 0;
    for (size_t p = 0; p < programs.size(); ++p) {
        restoreFromThread(programs[p], used.instance, host);
        lilv_instance_activate(used.instance);
        used.play(before, 0, kPlayed, nullptr);
        lilv_instance_deactivate(used.instance);
        lilv_instance_activate(used.instance);
        Audio want, got;
        fresh.plugins[p]->play(after, 0, kCompared, &want);
        used.play(after, 0, kCompared, &got);
        lilv_instance_deactivate(used.instance);
        int blocks = 0;
        for (int b = 0; b < kCompared; ++b)
            blocks += sameBlock(want, got, b) ? 0 : 1;
        std::printf("  %-16s %d of %d blocks differ from a new instance after the activation\n", labels[p].c_str(),
                    blocks, kCompared);
        differing += blocks;
    }
    check(differing == 0, "deactivated and activated again, every program plays as a new instance");
}

// An order of n programs in which each program follows every other once (an
// Euler circuit of the complete directed graph, its turns drawn with `seed`),
// starting with 0.
std::vector<int> everyPairOnce(int n, uint32_t seed)
{
    std::vector<std::vector<int>> next(static_cast<size_t>(n));
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b)
            if (b != a)
                next[size_t(a)].push_back(b);
        for (size_t i = next[size_t(a)].size(); i > 1; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(next[size_t(a)][i - 1], next[size_t(a)][size_t(seed >> 8) % i]);
        }
    }
    std::vector<int> stack = {0}, circuit;
    while (!stack.empty()) {
        std::vector<int>& out = next[size_t(stack.back())];
        if (out.empty()) {
            circuit.push_back(stack.back());
            stack.pop_back();
        } else {
            stack.push_back(out.back());
            out.pop_back();
        }
    }
    std::reverse(circuit.begin(), circuit.end());
    return circuit;
}

// Each program on one instance, chosen again 24 ms after a burst while its
// delays and reverbs ring, against the program played on without the choice.
void aProgramChosenAgainPlaysOn(const Bundle& bundle, Host& host, const std::vector<LilvState*>& programs,
                                const std::vector<std::string>& labels, References& reference)
{
    constexpr int kBlocks = 64, kChoice = 27;
    const Audio input = bursts(kBlocks, 31);
    Plugin again(bundle, host);
    if (again.instance == nullptr) {
        check(false, "instantiates");
        return;
    }
    int changed = 0;
    for (size_t p = 0; p < programs.size(); ++p) {
        Audio want, got;
        reference.renew(p).play(input, 0, kBlocks, &want);
        restoreFromThread(programs[p], again.instance, host);
        lilv_instance_activate(again.instance);
        again.play(input, 0, kChoice, &got);
        restoreFromThread(programs[p], again.instance, host);
        again.play(input, kChoice, kBlocks, &got);
        lilv_instance_deactivate(again.instance);
        size_t same = 0;
        while (same < want.size() && got.left[same] == want.left[same] && got.right[same] == want.right[same])
            ++same;
        if (same < want.size()) {
            ++changed;
            std::printf("  %s chosen again: the output changes %zu frames after the choice\n", labels[p].c_str(),
                        same - size_t(kChoice) * kBlock);
        }
    }
    check(changed == 0, "a program chosen again while it rings plays on as if it had not been chosen");
}

// The programs in turn on one instance over the input, against each program
// alone. The whole circuit with VTL_FULL=1, else its first kShortChoices
// choices.
void programChoicesStayWithinThePrograms(const Bundle& bundle, Host& host, const std::vector<LilvState*>& programs,
                                         const std::vector<std::string>& labels, References& reference)
{
    constexpr size_t kShortChoices = 24;
    std::vector<int> order = everyPairOnce(int(programs.size()), 5);
    const bool full = std::getenv("VTL_FULL") != nullptr && std::string(std::getenv("VTL_FULL")) == "1";
    check(order.size() == programs.size() * (programs.size() - 1) + 1, "every program follows every other once");
    if (!full && order.size() > kShortChoices + 1)
        order.resize(kShortChoices + 1);
    const int blocks = int(order.size()) * kEvery;
    const Audio input = bursts(blocks, 21);

    // A program alone as it plays on: its first burst, out of the silence
    // before it, meets a compressor's attack as set and is not counted.
    std::vector<float> alone;
    for (size_t p = 0; p < programs.size(); ++p) {
        Audio out;
        reference.renew(p).play(input, 0, blocks, &out);
        alone.push_back(peak(out, 4800, out.size()));
    }

    Plugin switched(bundle, host);
    restoreFromThread(programs[size_t(order[0])], switched.instance, host);
    lilv_instance_activate(switched.instance);
    Audio out;
    int louder = 0;
    float worst = 0.0f, highest = 0.0f;
    std::string worstChoice;
    for (size_t k = 0; k < order.size(); ++k) {
        const int from = int(k) * kEvery, to = from + kEvery;
        if (k > 0)
            restoreFromThread(programs[size_t(order[k])], switched.instance, host);
        switched.play(input, from, to, &out);
        highest = std::max(highest, peak(out, size_t(from) * kBlock, size_t(to) * kBlock));
        if (k == 0)
            continue;
        const std::string choice = labels[size_t(order[k - 1])] + " -> " + labels[size_t(order[k])];
        const size_t at = size_t(from) * kBlock;
        const float got = peak(out, at, size_t(to) * kBlock);
        // The new program's own start there: a burst out of the quiet meets
        // its compressor's attack as a new instance's would.
        Audio start;
        reference.renew(size_t(order[k])).play(input, from, to, &start);
        const float louderAlone =
            std::max({alone[size_t(order[k - 1])], alone[size_t(order[k])], peak(start, 0, start.size())});
        // 0.5 dB over it for the different noise peaks a stretch meets.
        if (got > 1.0593f * louderAlone) {
            ++louder;
            std::printf("  %s: peak %.3f over the louder alone or started there %.3f + 0.5 dB\n", choice.c_str(),
                        double(got), double(louderAlone));
        }
        if (got / std::max(louderAlone, 1e-9f) > worst) {
            worst = got / std::max(louderAlone, 1e-9f);
            worstChoice = choice;
        }
    }
    lilv_instance_deactivate(switched.instance);
    float loudest = 0.0f;
    for (size_t p = 0; p < alone.size(); ++p) {
        std::printf("  %-16s alone peaks at %.3f\n", labels[p].c_str(), double(alone[p]));
        loudest = std::max(loudest, alone[p]);
    }
    std::printf("  %zu choices %d blocks apart: highest peak %.3f (the loudest program alone %.3f); %d stretches "
                "above the louder of their two programs alone or started there, at most %.2f times (%s)\n",
                order.size() - 1, kEvery, double(highest), double(loudest), louder, double(worst), worstChoice.c_str());
    check(louder == 0, "no program choice peaks above the louder of its two programs alone or started there");
}

// Ardour's order around one instance (see the top), over "Glass Cathedral"
// and "Grit Bus" in turn, now and then "Space Echo", each as its program and
// as the state a new instance given it saves. 200 steps, 1,500 with
// VTL_FULL=1.
void hostThreadActivatesWhileAudioRuns(const Bundle& bundle, Host& host, const std::vector<LilvState*>& programs,
                                       const std::vector<std::string>& labels, References& reference)
{
    std::vector<LilvState*> chosen, states;
    for (const char* label : {"Glass Cathedral", "Grit Bus", "Space Echo"}) {
        const auto at = std::find(labels.begin(), labels.end(), label);
        if (at == labels.end()) {
            check(false, "the bundle has the programs of the activation sequence");
            return;
        }
        const auto p = size_t(at - labels.begin());
        chosen.push_back(programs[p]);
        states.push_back(saveState(bundle.plugin, reference.plugins[p]->instance, host));
    }
    const bool full = std::getenv("VTL_FULL") != nullptr && std::string(std::getenv("VTL_FULL")) == "1";
    const int steps = full ? 1500 : 200;
    Plugin played(bundle, host);
    restoreFromThread(chosen[0], played.instance, host);
    lilv_instance_activate(played.instance);
    int activations = 0;
    size_t last = 0;
    std::atomic<long> broken{0};
    long blocks = 0;
    {
        uint32_t noise = 5;
        vtl::test::HostAudioThread audio(
            [&] {
                played.sequence.begin();
                played.sequence.end();
                for (const uint32_t port : played.ports.audioIns)
                    for (float& x : played.ports.audio[port]) {
                        noise = noise * 1664525u + 1013904223u;
                        x = 0.5f * (float(noise >> 8) / float(1 << 23) - 1.0f);
                    }
                lilv_instance_run(played.instance, kBlock);
                long count = 0;
                for (const uint32_t port : played.ports.audioOuts)
                    for (int i = 0; i < kBlock; ++i)
                        count += std::isfinite(played.ports.audio[port][size_t(i)]) ? 0 : 1;
                broken.fetch_add(count);
            },
            true);
        uint32_t seed = 121;
        const auto draw = [&seed](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        const auto activate = [&] {
            lilv_instance_activate(played.instance);
            audio.active.store(true);
            ++activations;
        };
        for (int step = 0; step < steps; ++step) {
            std::this_thread::sleep_for(std::chrono::microseconds(draw(20001)));
            const uint32_t pick = draw(8);
            if (step == steps - 1 || pick < 3) {
                last = pick == 0 ? 2 : size_t(step % 2);
                lilv_state_restore(chosen[last], played.instance, nullptr, nullptr, 0, host.features);
            } else if (pick < 5) {
                last = draw(uint32_t(states.size()));
                lilv_state_restore(states[last], played.instance, nullptr, nullptr, 0, host.features);
            } else if (audio.active.load()) {
                audio.active.store(false);
                lilv_instance_deactivate(played.instance);
            } else {
                activate();
            }
            if (step == steps - 2 && !audio.active.load())
                activate();
        }
        // Blocks of the last program before the audio thread stops (a limit
        // only a hang reaches).
        const long until = audio.blocks() + 20;
        for (int ms = 0; audio.blocks() < until && ms < 60000; ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        blocks = audio.blocks();
    }
    std::printf("  %d steps, %d activations, %ld blocks of %d frames\n", steps, activations, blocks, kBlock);
    check(activations > 0 && broken.load() == 0,
          "activated again, restored and chosen while audio runs, every block rendered is finite");
    LilvState* end = saveState(bundle.plugin, played.instance, host);
    check(end != nullptr && states[last] != nullptr && lilv_state_equals(end, states[last]),
          "the instance ends on the last program chosen, as a new instance given it");
    lilv_instance_deactivate(played.instance);
    for (LilvState* s : states)
        if (s != nullptr)
            lilv_state_free(s);
    if (end != nullptr)
        lilv_state_free(end);
}

// The RMS of both channels over 10 ms windows starting every 2.5 ms.
std::vector<double> windows(const Audio& a)
{
    constexpr size_t kWindow = 480, kHop = 120;
    std::vector<double> w;
    for (size_t from = 0; from + kWindow <= a.size(); from += kHop) {
        double sum = 0.0;
        for (size_t i = from; i < from + kWindow; ++i)
            sum += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
        w.push_back(std::sqrt(sum / double(2 * kWindow)));
    }
    return w;
}

// Every program replacing every other on one instance while steady noise
// (-20.7 dB RMS) plays, the choice after a whole block and 100 frames into
// one: over the 0.3 s after it, no 10 ms window more than 1 dB above the
// loudest either program makes alone on the same noise within 0.3 s.
void programChangesOverNoiseStayWithinThePrograms(const Bundle& bundle, Host& host,
                                                  const std::vector<LilvState*>& programs,
                                                  const std::vector<std::string>& labels, References& reference)
{
    constexpr int kBefore = 80 * kBlock, kAfter = 14400; // 427 ms, 300 ms
    constexpr size_t kHop = 120;
    const Audio input = noise(140, 41, 0.16f, 1, 1);
    std::vector<std::vector<double>> alone;
    for (size_t p = 0; p < programs.size(); ++p) {
        Audio out;
        reference.renew(p).playFrames(input, 0, kBefore + 100 + kAfter, &out);
        alone.push_back(windows(out));
    }
    Plugin switched(bundle, host);
    int over = 0;
    double worst = -100.0;
    std::string worstChoice;
    for (size_t a = 0; a < programs.size(); ++a)
        for (size_t b = 0; b < programs.size(); ++b)
            for (const int offset : {0, 100}) {
                if (a == b)
                    continue;
                restoreFromThread(programs[a], switched.instance, host);
                lilv_instance_activate(switched.instance);
                Audio out;
                const int at = kBefore + offset;
                switched.playFrames(input, 0, at, &out);
                restoreFromThread(programs[b], switched.instance, host);
                switched.playFrames(input, at, at + kAfter, &out);
                lilv_instance_deactivate(switched.instance);
                const std::vector<double> got = windows(out);
                const size_t from = size_t(at) / kHop, span = size_t(kAfter) / kHop;
                double loudest = 0.0, highest = 0.0;
                for (size_t k = from - span; k < got.size(); ++k)
                    loudest = std::max({loudest, alone[a][k], alone[b][k]});
                for (size_t k = from; k < got.size(); ++k)
                    highest = std::max(highest, got[k]);
                const double db = 20.0 * std::log10(highest / loudest);
                const std::string choice = labels[a] + " -> " + labels[b] + " +" + std::to_string(offset);
                if (db > 1.0) {
                    ++over;
                    std::printf("  %s: a 10 ms window %+.2f dB over the loudest program alone\n", choice.c_str(), db);
                }
                if (db > worst) {
                    worst = db;
                    worstChoice = choice;
                }
            }
    std::printf("  %zu program changes over noise: loudest 10 ms window %+.2f dB over the loudest program alone (%s)\n",
                programs.size() * (programs.size() - 1) * 2, worst, worstChoice.c_str());
    check(over == 0, "no program change over noise puts a 10 ms window more than 1 dB over either program alone");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI>\n", argv[0]);
        return 2;
    }
    const PrivateHome home("vantile-lifecycle");
    const Bundle bundle(argv[1], argv[2]);
    check(bundle.plugin != nullptr, "the bundle lists the plug-in under its URI");
    if (bundle.plugin == nullptr)
        return 1;
    Host host(kBlock, 1 << 16);
    std::vector<std::string> labels = programLabels(bundle.world, bundle.plugin);
    std::sort(labels.begin(), labels.end());
    std::vector<LilvState*> programs;
    for (const std::string& label : labels)
        programs.push_back(programState(bundle.world, bundle.plugin, host, label));
    const bool all =
        labels.size() > 1 && std::none_of(programs.begin(), programs.end(), [](LilvState* s) { return s == nullptr; });
    check(all, "the bundle lists its programs");
    if (all) {
        References references(bundle, host, programs);
        check(references.ready(programs.size()), "instantiates an instance per program");
        if (references.ready(programs.size())) {
            activateStartsOver(bundle, host, programs, labels, references);
            aProgramChosenAgainPlaysOn(bundle, host, programs, labels, references);
            programChoicesStayWithinThePrograms(bundle, host, programs, labels, references);
            hostThreadActivatesWhileAudioRuns(bundle, host, programs, labels, references);
            programChangesOverNoiseStayWithinThePrograms(bundle, host, programs, labels, references);
        }
    }
    for (LilvState* s : programs)
        if (s != nullptr)
            lilv_state_free(s);
    std::printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}
