// The editor window of both builds: a full repaint flushed through its peer to
// the display, at the default size and near the largest, and one round of the
// editor's timers. Each is stated as a ratio to the same window area filled
// with one colour and flushed the same way ("x_fill"). Needs an X display
// (tools/with_display.sh provides a virtual one).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <benchmark/benchmark.h>

#include "common/TestHome.h"
#include "plugin/VantileProcessor.h"
#include "ui/PaintCounter.h"
#include "ui/VantileEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace vtl;
using Clock = std::chrono::steady_clock;
using test::PaintCounter;

// A bare X server lacks atoms the framework looks up without creating; its
// failed requests are ignored, as the framework's own handler does.
int ignoreXError(::Display*, ::XErrorEvent*)
{
    return 0;
}

// The reference: one colour over the whole window.
class Fill : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff1c1b33)); }
};

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

// Shows `c` as its own window of the given size, with a paint counter on top.
void show(juce::Component& c, PaintCounter& counter, int width, int height)
{
    c.setSize(width, height);
    c.addAndMakeVisible(counter);
    counter.setBounds(c.getLocalBounds());
    c.setVisible(true);
    c.addToDesktop(0);
    for (int i = 0; i < 50; ++i)
        pump();
}

// Repaints all of `c` and flushes it to the display: paints into the
// window's image, hands it to the X server and waits until the server has
// shown it. False when the window would not paint within 10 s.
bool flushFullRepaint(juce::Component& c, const PaintCounter& counter)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return false;
    auto* x11 = juce::XWindowSystem::getInstance();
    const auto window = ::Window(peer->getNativeHandle());
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    const int before = counter.paints;
    c.repaint();
    while (counter.paints == before) {
        if (Clock::now() > deadline)
            return false;
        x11->processPendingPaintsForWindow(window);
        peer->performAnyPendingRepaintsNow();
    }
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync(x11->getDisplay(), False);
    while (x11->getNumPaintsPendingForWindow(window) > 0 && Clock::now() < deadline)
        x11->processPendingPaintsForWindow(window);
    return true;
}

// Seconds per flushed full repaint of one colour over a window of this size.
double fillSeconds(int width, int height)
{
    static std::map<int, double> cache;
    if (const auto it = cache.find(width); it != cache.end())
        return it->second;
    Fill fill;
    PaintCounter counter;
    show(fill, counter, width, height);
    for (int i = 0; i < 5; ++i)
        flushFullRepaint(fill, counter);
    const int reps = 60;
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i)
        flushFullRepaint(fill, counter);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count() / reps;
    fill.removeChildComponent(&counter);
    cache[width] = s;
    return s;
}

int heightFor(int width)
{
    return width * plugin::VantileEditor::kCanvasHeight / plugin::VantileEditor::kCanvasWidth;
}

// The run's surroundings: a private HOME (the processors neither read nor
// write the user's settings), the framework's GUI and one processor per build.
struct Session {
    test::TestHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<plugin::VantileProcessor> processors[2];

    plugin::VantileProcessor& processor(bool effect)
    {
        auto& p = processors[effect ? 1 : 0];
        if (p == nullptr)
            p = std::make_unique<plugin::VantileProcessor>(effect);
        return *p;
    }
};
Session* session = nullptr;

struct EditorRig {
    EditorRig(bool effect, int width)
    {
        editor = std::make_unique<plugin::VantileEditor>(session->processor(effect));
        show(*editor, counter, width, heightFor(width));
    }
    ~EditorRig() { editor->removeChildComponent(&counter); }

    PaintCounter counter;
    std::unique_ptr<plugin::VantileEditor> editor;
};

// Args: effect build (0, 1), window width (1120 is the default size).
void fullRepaint(benchmark::State& state)
{
    const bool effect = state.range(0) != 0;
    const int width = int(state.range(1));
    EditorRig rig(effect, width);
    for (int i = 0; i < 3; ++i)
        if (!flushFullRepaint(*rig.editor, rig.counter)) {
            state.SkipWithError("the window does not paint");
            return;
        }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        flushFullRepaint(*rig.editor, rig.counter);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double each = seconds / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["ms"] = each * 1000.0;
    state.counters["x_fill"] = each / fillSeconds(width, heightFor(width));
    state.SetLabel((effect ? "effect " : "instrument ") + std::to_string(width) + "x"
                   + std::to_string(heightFor(width)));
}

// One round of the editor's 10 Hz refresh (header, load meter, dice
// settings) with whatever it repaints flushed; the ratio is to one flushed
// fill of the default window.
void timerRound(benchmark::State& state)
{
    const bool effect = state.range(0) != 0;
    EditorRig rig(effect, 1120);
    auto* peer = rig.editor->getPeer();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.editor->tick();
        peer->performAnyPendingRepaintsNow();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double each = seconds / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["us"] = each * 1e6;
    state.counters["x_fill"] = each / fillSeconds(1120, heightFor(1120));
    state.SetLabel(effect ? "effect" : "instrument");
}

BENCHMARK(fullRepaint)
    ->ArgsProduct({{0, 1}, {1120, 2800}})
    ->ArgNames({"effect", "width"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(timerRound)->ArgNames({"effect"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0)
            if (const auto colon = line.find(':'); colon != std::string::npos)
                return line.substr(std::min(colon + 2, line.size()));
    return "unknown";
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("cpu_model", cpuModel());
    ::XSetErrorHandler(ignoreXError);
    {
        Session s;
        session = &s;
        benchmark::RunSpecifiedBenchmarks();
        session = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
