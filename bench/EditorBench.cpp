// The editor window of both builds: a full repaint flushed through its peer to
// the display, at the default size and near the largest, one round of the
// editor's timers, one 30 Hz round of every card kind open at once and one of
// a 40-knob card among 256 routes. Each
// is stated as a ratio to the same window area filled with one colour and
// flushed the same way ("x_fill"). The big filter card's tick and paint for
// one type of each filter family is stated against filling its image with
// one colour and against the 33 ms of a 30 Hz frame. Needs an X display
// (tools/with_display.sh provides a virtual one).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <benchmark/benchmark.h>

#include "common/TestHome.h"
#include "engine/SynthEngine.h"
#include "mod/FilterTypes.h"
#include "patch/ParamRegistry.h"
#include "plugin/VantileProcessor.h"
#include "ui/PaintCounter.h"
#include "ui/VantileEditor.h"
#include "ui/cards/BigFilterCard.h"
#include "ui/cards/CardHostImpl.h"
#include "ui/controls/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// Waits until the X server has shown every image the window handed it (the
// window paints nothing new while one is pending), or until `deadline`.
void awaitShown(::Window window, Clock::time_point deadline)
{
    auto* x11 = juce::XWindowSystem::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync(x11->getDisplay(), False);
    while (x11->getNumPaintsPendingForWindow(window) > 0 && Clock::now() < deadline)
        x11->processPendingPaintsForWindow(window);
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
    awaitShown(window, deadline);
    return true;
}

// Paints what the window's components asked to repaint and flushes it to the
// display.
void flushPendingRepaints(juce::ComponentPeer& peer)
{
    const auto window = ::Window(peer.getNativeHandle());
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    awaitShown(window, deadline);
    peer.performAnyPendingRepaintsNow();
    awaitShown(window, deadline);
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

bool continuous(const ParamSpec& spec)
{
    return spec.step <= 0.0f && spec.choices.empty() && spec.max > spec.min;
}

// A card of `count` knobs on continuous parameters and a meter that follows
// one live value, as a card's own display would.
class KnobCard : public ui::cards::CardContent {
public:
    KnobCard(ui::UiContext& c, ui::CardKind k, size_t count) : CardContent(c, k, 0, 0)
    {
        const auto& table = params();
        int p = 17;
        for (int tries = 0; knobs.size() < count && tries < table.size(); ++tries, p = (p + 7) % table.size()) {
            if (!continuous(table.specs[size_t(p)]))
                continue;
            knobs.push_back(std::make_unique<ui::Knob>(context, p, ""));
            addAndMakeVisible(*knobs.back());
        }
    }

    juce::String title() const override { return juce::String(int(knobs.size())) + " knobs"; }
    ui::cards::CardSize naturalSize() const override { return {20 + kColumns * 96, 40 + rows() * 104}; }
    void resized() override
    {
        for (size_t i = 0; i < knobs.size(); ++i)
            knobs[i]->setBounds(10 + int(i % kColumns) * 96, 20 + int(i / kColumns) * 104, 86, 98);
    }
    std::vector<int> parameters() const
    {
        std::vector<int> indices;
        for (const auto& knob : knobs)
            indices.push_back(knob->paramIndex());
        return indices;
    }
    void tick() override
    {
        const float v = peek(context.processor->engine().live().lfoValue[size_t(int(kind)) % LiveState::kLfos]);
        if (std::abs(v - shown) > 0.001f) {
            shown = v;
            repaint(meter());
        }
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xff6c63ff));
        g.fillRect(meter().withWidth(int(float(meter().getWidth()) * std::clamp(shown * 0.5f + 0.5f, 0.0f, 1.0f))));
    }

private:
    static constexpr int kColumns = 8;
    int rows() const { return (int(knobs.size()) + kColumns - 1) / kColumns; }
    juce::Rectangle<int> meter() const { return {10, 26 + rows() * 104, kColumns * 96 - 10, 8}; }

    std::vector<std::unique_ptr<ui::Knob>> knobs;
    float shown = 0.0f;
};

// Moves every live value a card may show, as a playing engine would.
void moveLiveValues(LiveState& live, int round)
{
    const auto wave = [round](size_t i) { return std::sin(0.21f * float(round) + 0.7f * float(i)); };
    for (size_t i = 0; i < live.routeValue.size(); ++i)
        put(live.routeValue[i], 0.1f * wave(i));
    for (size_t i = 0; i < live.lfoValue.size(); ++i) {
        put(live.lfoValue[i], wave(i));
        put(live.lfoPhase[i], 0.5f + 0.5f * wave(i + 3));
    }
    for (size_t i = 0; i < live.oscMeter.size(); ++i) {
        put(live.oscMeter[i], 0.5f + 0.5f * wave(i));
        put(live.oscPosition[i], 0.5f + 0.5f * wave(i + 1));
    }
    for (size_t i = 0; i < live.macro.size(); ++i)
        put(live.macro[i], 0.5f + 0.5f * wave(i));
    for (size_t m = 0; m < size_t(LiveState::kModules); ++m) {
        put(live.arpStep[m], (round + int(m)) % 16);
        put(live.arpSlot[m], (round / 4 + int(m)) % 4);
        put(live.shaperState[m], 0.5f + 0.5f * wave(m));
        for (size_t l = 0; l < size_t(LiveState::kShaperLanes); ++l) {
            put(live.shaperLaneHead[m][l], std::fmod(0.03f * float(round) + 0.1f * float(l), 1.0f));
            put(live.shaperLaneValue[m][l], 0.5f + 0.5f * wave(m + l));
        }
        for (auto& row : live.glitchState)
            put(row[m], 0.5f + 0.5f * wave(m + 2));
    }
    for (size_t i = 0; i < live.robinState.size(); ++i)
        put(live.robinState[i], uint32_t(1u << ((round + int(i)) % 8)));
    put(live.ppq, 0.25 * double(round));
}

// Every card kind of the builder table open at once.
struct AllCards {
    explicit AllCards(plugin::VantileEditor& e) : editor(e), patch(e.context().model->currentFile())
    {
        auto& context = editor.context();
        auto& model = *context.model;
        auto& host = ui::CardHost::of(context);
        // The route curve card needs a route to show.
        addRoute(model, "oscA_pan");
        for (int k = 0; k < int(ui::cardBuilders().size()); ++k) {
            const auto kind = ui::CardKind(k);
            host.open(kind, 0, 0);
            if (auto* frame = dynamic_cast<ui::Frame*>(host.cardComponent(kind, 0, 0)))
                if (auto* holder = dynamic_cast<ui::ScaledHolder*>(frame->body.get())) {
                    contents.push_back(&holder->content());
                    kinds.push_back(k);
                }
        }
        // Modulates every knob the cards show.
        for (auto* content : contents)
            for (auto* control : controlsOf(*content))
                if (!control->isModulated() && control->isBound() && control->modulatable)
                    addRoute(model, params().specs[size_t(control->paramIndex())].id);
        for (auto* content : contents)
            for (auto* control : controlsOf(*content))
                modulated += control->isModulated() ? 1 : 0;
    }
    ~AllCards()
    {
        ui::CardHost::of(editor.context()).closeAll();
        editor.context().model->applyFile(patch, true);
    }

    static void addRoute(plugin::PatchModel& model, const std::string& dst)
    {
        ModRoute route;
        route.src = ModSrc(32);
        route.dst = dst;
        route.amount = 0.3f;
        route.bipolar = true;
        model.addRoute(route);
    }

    static std::vector<ui::ParamControl*> controlsOf(juce::Component& root)
    {
        std::vector<ui::ParamControl*> found;
        forEachChild(root, [&found](juce::Component& c) {
            if (auto* control = dynamic_cast<ui::ParamControl*>(&c))
                found.push_back(control);
        });
        return found;
    }

    template <typename F>
    static void forEachChild(juce::Component& root, const F& f)
    {
        for (auto* child : root.getChildren()) {
            f(*child);
            forEachChild(*child, f);
        }
    }

    // The cards of one kind, or all of them for -1.
    std::vector<ui::cards::CardContent*> ofKind(int kind) const
    {
        std::vector<ui::cards::CardContent*> chosen;
        for (size_t i = 0; i < contents.size(); ++i)
            if (kind < 0 || kinds[i] == kind)
                chosen.push_back(contents[i]);
        return chosen;
    }

    // The timers running in these cards' frames (controls and their parts;
    // not the cards' own ticks).
    static std::vector<juce::Timer*> liveTimers(const std::vector<ui::cards::CardContent*>& chosen)
    {
        std::vector<juce::Timer*> timers;
        for (auto* content : chosen) {
            auto* frame = content->findParentComponentOfClass<ui::Frame>();
            forEachChild(frame != nullptr ? *static_cast<juce::Component*>(frame) : *content,
                         [&timers](juce::Component& c) {
                             auto* timer = dynamic_cast<juce::Timer*>(&c);
                             if (timer != nullptr && timer->isTimerRunning()
                                 && dynamic_cast<ui::cards::CardContent*>(&c) == nullptr)
                                 timers.push_back(timer);
                         });
        }
        return timers;
    }

    plugin::VantileEditor& editor;
    PatchFile patch;
    std::vector<ui::cards::CardContent*> contents;
    std::vector<int> kinds; // of each of contents
    int modulated = 0;
};

// Runs 30 Hz rounds of `chosen` cards for the benchmark: live values moving,
// every card's tick and every running control timer, then the repaints they
// asked for flushed to the display. Sets the "ms" and "x_fill" counters.
void cardRounds(benchmark::State& state, EditorRig& rig, const std::vector<ui::cards::CardContent*>& chosen)
{
    auto& live = session->processor(false).engine().live();
    auto* peer = rig.editor->getPeer();
    if (peer == nullptr || !flushFullRepaint(*rig.editor, rig.counter)) {
        state.SkipWithError("the window does not paint");
        return;
    }
    int round = 0;
    size_t timers = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        moveLiveValues(live, ++round);
        const auto running = AllCards::liveTimers(chosen);
        timers = running.size();
        const auto t0 = Clock::now();
        for (auto* content : chosen)
            content->tick();
        for (auto* timer : running)
            timer->timerCallback();
        flushPendingRepaints(*peer);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double each = seconds / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["ms"] = each * 1000.0;
    state.counters["x_fill"] = each / fillSeconds(1120, heightFor(1120));
    state.counters["cards"] = double(chosen.size());
    state.counters["timers"] = double(timers);
}

// One 30 Hz round with every card kind open and every card knob modulated.
// The goal is a round under 10 ms on one core. Argument -1 runs every card;
// a kind runs only that kind's card (the others stay open and still), which
// shows what each card adds to the round.
void allCardsRound(benchmark::State& state)
{
    EditorRig rig(false, 1120);
    AllCards cards(*rig.editor);
    cardRounds(state, rig, cards.ofKind(int(state.range(0))));
    state.counters["modulated"] = double(cards.modulated);
    state.SetLabel("goal 10 ms");
}

// One 30 Hz round of a card with 40 knobs, each modulated, in a patch of 256
// routes (the rest on other destinations), against the 33 ms of a frame.
void fortyKnobRound(benchmark::State& state)
{
    EditorRig rig(false, 1120);
    auto& context = rig.editor->context();
    auto& model = *context.model;
    const PatchFile patch = model.currentFile();
    auto& builder = ui::cardBuilders()[size_t(ui::CardKind::Shaper)];
    const ui::CardBuilder saved = builder;
    builder = [](ui::UiContext& c, int, int) { return std::make_unique<KnobCard>(c, ui::CardKind::Shaper, 40); };
    auto& host = ui::CardHost::of(context);
    host.open(ui::CardKind::Shaper, 0, 0);
    auto* frame = dynamic_cast<ui::Frame*>(host.cardComponent(ui::CardKind::Shaper, 0, 0));
    auto* holder = frame != nullptr ? dynamic_cast<ui::ScaledHolder*>(frame->body.get()) : nullptr;
    if (holder == nullptr) {
        builder = saved;
        state.SkipWithError("the card does not open");
        return;
    }
    auto& card = static_cast<KnobCard&>(holder->content());
    const auto onCard = card.parameters();
    model.editPatch(
        "Routes",
        [&](PatchData& d) {
            const auto& table = params();
            for (int i = 0, p = 0; i < 256; ++i) {
                ModRoute route;
                route.src = ModSrc(32 + i % 8);
                route.amount = 0.3f;
                route.bipolar = true;
                if (i < int(onCard.size())) {
                    route.dst = table.specs[size_t(onCard[size_t(i)])].id;
                } else {
                    while (std::find(onCard.begin(), onCard.end(), p) != onCard.end()
                           || !continuous(table.specs[size_t(p)]))
                        p = (p + 1) % table.size();
                    route.dst = table.specs[size_t(p)].id;
                    p = (p + 1) % table.size();
                }
                d.routes.push_back(route);
            }
        },
        true);
    int modulated = 0;
    for (auto* control : AllCards::controlsOf(card))
        modulated += control->isModulated() ? 1 : 0;
    cardRounds(state, rig, {&card});
    state.counters["of_30Hz_frame"] = state.counters["ms"] / (1000.0 / 30.0);
    state.counters["modulated"] = double(modulated);
    state.counters["routes"] = double(model.currentFile().patch.routes.size());
    host.closeAll();
    builder = saved;
    model.applyFile(patch, true);
}

// One tick (a new frame of audio, so that it analyses) and one paint into an
// image of the big filter card at its natural size, filter 1 set to the first
// type of family `range(0)` with a resonant cutoff near 1 kHz. With `range(1)`
// the cutoff moves every frame, as in a drag, so the response is computed
// again each time.
void bigFilterFrame(benchmark::State& state)
{
    EditorRig rig(false, 1120);
    auto& context = rig.editor->context();
    auto& model = *context.model;
    const int family = int(state.range(0));
    const int type = filter::familyFirstType(family);
    const auto index = filter::ParamIndex::resolve(params(), 0);
    model.setValue(index.type, float(type), false, {});
    model.setValue(index.cut, 1000.0f, false, {});
    model.setValue(index.res, 0.6f, false, {});
    ui::cards::BigFilterCard card(context, 0);
    const auto natural = card.naturalSize();
    card.setSize(natural.width, natural.height);
    juce::Image image(juce::Image::ARGB, natural.width, natural.height, true);
    auto& tap = session->processor(false).engine().spectrum();
    std::vector<float> block(512);
    int n = 0;
    const bool moving = state.range(1) != 0;
    const auto frame = [&] {
        if (moving)
            model.setValue(index.cut, 900.0f + float(n % 4096) * 0.05f, false, {});
        for (auto& v : block)
            v = std::sin(2.0f * 3.14159265f * 1000.0f * float(n++) / 48000.0f);
        tap.push(block.data(), block.data(), int(block.size()));
        card.tick();
        juce::Graphics g(image);
        card.paintEntireComponent(g, false);
    };
    frame(); // builds the response's impulse once
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frame();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double each = seconds / double(std::max<int64_t>(state.iterations(), 1));

    // The reference: the same image filled with one colour.
    const int reps = 200;
    const auto f0 = Clock::now();
    for (int i = 0; i < reps; ++i) {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff1c1b33 + uint32_t(i & 1)));
    }
    const double fill = std::chrono::duration<double>(Clock::now() - f0).count() / reps;
    state.counters["ms"] = each * 1000.0;
    state.counters["x_fill"] = each / fill;
    state.counters["of_30Hz_frame"] = each / (1.0 / 30.0);
    state.SetLabel(std::string(filter::familyName(family)) + ": " + filter::typeInfo(type).name
                   + (moving ? ", cutoff moving" : ""));
    model.setValue(index.type, 0.0f, false, {});
}

BENCHMARK(fullRepaint)
    ->ArgsProduct({{0, 1}, {1120, 2800}})
    ->ArgNames({"effect", "width"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(timerRound)->ArgNames({"effect"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(allCardsRound)->ArgNames({"kind"})->DenseRange(-1, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(fortyKnobRound)->Unit(benchmark::kMillisecond);
BENCHMARK(bigFilterFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 11, 1), {0, 1}})
    ->ArgNames({"family", "moving"})
    ->Unit(benchmark::kMillisecond);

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
