/*
 * Drives rendering block by block: process() takes pending requests, adopts a changed snapshot,
 * settles whether the engine sleeps, and otherwise passes the block to processChunk() in pieces of
 * at most kMaxChunk frames. Requests arrive as atomics that are exchanged for their empty value
 * when taken, while the voices reach the engine's values through pointers in the shared context.
 * prepare() has to run before process() renders anything but silence. Earlier snapshots count as
 * in use until voices and graph let go of them, which keptFrom_ tracks.
 */
#include "engine/SynthEngine.h"

#include "core/BlockWork.h"
#include "core/ModSrc.h"
#include "core/Numeric.h"
#include "engine/PatchSnapshot.h"
#include "factory/ContentIndex.h"
#include "fx/FxRegistry.h"
#include "mod/FilterTypes.h"
#include "osc/Engine.h"
#include "osc/WarpModes.h"
#include "patch/ParamRegistry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vtl {

namespace {

void zero(float* left, float* right, int n) noexcept
{
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
}

// The host time with values the engine can divide by.
HostTime saneTime(const HostTime& t, double sampleRate) noexcept
{
    HostTime s = t;
    // Written as a negated test so that zero, negative, infinite and NaN tempos all fall back to
    // 120.
    if (!(std::isfinite(s.tempo) && s.tempo > 0.0))
        s.tempo = 120.0;
    if (!(std::isfinite(s.sampleRate) && s.sampleRate > 0.0))
        s.sampleRate = sampleRate;
    if (!std::isfinite(s.position))
        s.position = 0.0;
    if (!std::isfinite(s.lastBarStart))
        s.lastBarStart = 0.0;
    s.numerator = std::max(s.numerator, 1);
    s.denominator = std::max(s.denominator, 1);
    return s;
}

} // namespace

SynthEngine::SynthEngine(bool effect) : SynthEngine(effect, EngineIds::resolve())
{
}

SynthEngine::SynthEngine(bool effect, EngineIds ids)
    : effect_(effect),
      table_(params()),
      ids_(std::move(ids)),
      live_(std::make_unique<LiveState>()),
      notes_({ids_, snapshot_, control_, module_, voices_, ctx_, lfos_.data(), work_, sampleRate_, effect_}),
      runner_({ids_, module_, subTime_, recorders_.deck, *this})
{
    engineRandom_.fill(0.5f);
    wireContext();
    restarts_.work = &work_;
}

// The value pointers hold only while module_ and control_ keep their storage, so this must run
// again after either vector is reallocated or ctx_ is replaced. The constructor calls it while
// both are still empty.
void SynthEngine::wireContext() noexcept
{
    ctx_.ids = &ids_;
    ctx_.hostTime = &chunkTime_;
    ctx_.globalLfos = lfos_.data();
    ctx_.effectMode = effect_;
    ctx_.restarts = &restarts_;
    ctx_.values = module_.data();
    ctx_.baseValues = control_.data();
    ctx_.sampleRate = sampleRate_;
}

SynthEngine::~SynthEngine() = default;

void SynthEngine::prepare(double sampleRate, int blockSize)
{
    // Process-wide tables the audio thread reads are built here, not there.
    for (int t = 0; t < osc::kNumEngineTypes; ++t)
        (void)osc::engineDesc(osc::EngineType(t));
    for (int m = 0; m < osc::numWarpModes(); ++m)
        (void)osc::warpModeInfo(m);
    for (int t = 0; t < filter::numTypes(); ++t)
        (void)filter::typeInfo(t);
    fx::warmKindTables();
    (void)contentIndex();

    // Settled before any part is prepared, because the calls below all take the corrected rate.
    sampleRate_ = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    blockSize_ = std::max(1, blockSize);

    const std::vector<float> defaults = table_.defaults();
    plain_ = defaults;
    control_ = defaults;
    module_ = defaults;
    leaving_.prepare(defaults.size());

    voices_.prepare(sampleRate_, work_, builds_);

    for (int i = 0; i < kLfos; ++i) {
        lfos_[size_t(i)].prepare(sampleRate_);
        // Seeds start at 1, so no LFO gets 0 and no two share one.
        lfos_[size_t(i)].setBaseSeed(uint32_t(i + 1));
    }

    runner_.prepare(sampleRate_);

    notes_.prepare(sampleRate_);
    recorders_.prepare(sampleRate_, kMaxChunk, table_);
    sampler_.prepare(sampleRate_, 4096, table_);
    triggers_.prepare(sampleRate_);
    output_.prepare(sampleRate_);
    sleep_.prepare(sampleRate_);
    // Has to come last: it wires the context to the vectors assigned above and to the new rate.
    reset();
}

void SynthEngine::reset()
{
    // Requests made before (a load's panic and stop fade) belong to what is
    // forgotten here.
    panicRequest_.store(false, std::memory_order_relaxed);
    stopFadeRequest_.store(false, std::memory_order_relaxed);
    previewRequest_.store(0, std::memory_order_relaxed);
    previewStopRequest_.store(false, std::memory_order_relaxed);
    voices_.killAll();
    notes_.reset();
    triggers_.reset();
    sampleCounter_ = 0;
    subBlockOffset_ = 0;
    snapshot_ = nullptr;
    snapshotSeq_ = 0;
    keptFrom_ = 0;
    // The context as constructed, wired to the engine's values.
    const uint64_t serial = ctx_.valuesSerial;
    ctx_ = VoiceContext{};
    wireContext();
    // The serial carries over and moduleMoved() then steps it on, so whoever remembers the serial
    // from before the reset sees a change. Starting again from the fresh context's serial could
    // repeat one already seen.
    ctx_.valuesSerial = serial;
    moduleMoved();
    valuesChanged_ = true;
    plainFresh_ = false;
    hostKept_ = false;
    panicFading_ = false;
    leaving_.clear();
    valuesHost_ = nullptr;
    // saneTime() yields a tempo above 0 and a meter of at least 1/1, so these zeros differ from
    // any chunk's time and the LFO parameters cannot pass for current.
    lfoTempo_ = 0.0;
    lfoNumerator_ = lfoDenominator_ = 0;
    lfoParams_ = {};
    // moduleMoved() skips 0 when the serial wraps, so this matches no serial in use.
    oscillatorsSerial_ = 0;
    chunkTime_ = HostTime{};
    subTime_ = HostTime{};
    macros_.fill(0.0f);
    engineRandom_.fill(0.5f);
    routeScratch_.fill(0.0f);
    shownEnvMask_ = 0;
    builds_ = BuildBudget{};
    restarts_ = RestartBudget{};
    // The fresh budget above no longer has the pointer the constructor set.
    restarts_.work = &work_;
    output_.jumpGain();
    runner_.reset();
    sampler_.reset();
}

// Packs the request into one word, so the audio thread cannot see one request's note with
// another's length. Bits 0 to 6 hold the note, 8 to 15 the velocity, 16 to 23 the oscillator mask
// and those from 24 the length in milliseconds; at most 600000, it fits in 20 bits. Bit 63 keeps
// the word nonzero, since 0 means that nothing is pending.
void SynthEngine::requestPreview(int note, float velocity, uint8_t oscMask, double seconds) noexcept
{
    // Velocity 0 still gives 1, so an audition note never carries a zero velocity.
    const uint64_t v =
        uint64_t(std::clamp(roundClamp(double(clampSafe(velocity, 0.0f, 1.0f)) * 255.0, 0, 255), 1, 255));
    const double ms = std::trunc(clampSafe(seconds * 1000.0, 1.0, 600000.0));
    const uint64_t word =
        (uint64_t(note) & 0x7F) | (v << 8) | (uint64_t(oscMask) << 16) | (uint64_t(ms) << 24) | (uint64_t(1) << 63);
    previewRequest_.store(word, std::memory_order_release);
}

void SynthEngine::publishCpu(float average, float peak) noexcept
{
    put(live_->cpuAverage, average);
    put(live_->cpuPeak, peak);
}

// The null test comes first because later tests read the snapshot's graph. A true result makes
// process() restart the silence count. Held voices and playing arps count only in the instrument
// build, but a sounding preview or a fading output blocks sleep in both.
bool SynthEngine::sleepBlocked() const noexcept
{
    if (snapshot_ == nullptr || notes_.previewSounding() || output_.fading())
        return true;
    if (sleep_.deckStep())
        return true;
    if (snapshot_->graph.samplerActive && sleep_.playing())
        return true;
    if (!effect_ && voices_.anyActive())
        return true;
    if (!effect_)
        for (int k = 0; k < kNumArps; ++k)
            if (snapshot_->graph.arpActive[size_t(k)] && notes_.arpPlaying(k))
                return true;
    return false;
}

void SynthEngine::onSnapshot(const PatchSnapshot* snapshot) noexcept
{
    ++work_.patchChanges;
    const PatchSnapshot* previous = snapshot_;
    // The voices a panic fades end on the patch they sounded with (unless
    // voices of an earlier change still end on the one kept).
    const VoiceContext* leaving = nullptr;
    // Must happen before ctx_.snapshot moves on below, while the context still describes the
    // previous patch. If voices still end on the patch kept earlier, that one stays in place and
    // leaving remains null.
    if (panicFading_ && previous != nullptr && !voices_.anyEndingOn(&leaving_.context())) {
        leaving_.take(ctx_, module_, control_);
        leaving = &leaving_.context();
    }
    snapshot_ = snapshot;
    snapshotSeq_ = snapshot != nullptr ? snapshot->sequence : 0;
    ctx_.snapshot = snapshot;
    voices_.snapshotChanged(previous, snapshot, leaving);
    // Taken after the voices have dealt with the change. If the result is 0, snapshotsInUseFrom()
    // answers with the current sequence instead.
    keptFrom_ = oldestInUse();
    valuesChanged_ = true;
    plainFresh_ = false;
    moduleMoved();
    if (snapshot == nullptr) {
        // process() returns early on a null snapshot and would not reach the graph, so the graph
        // is told here.
        runner_.follow(nullptr, false, 0, false, false);
        return;
    }

    for (int f = 0; f < kNumFilters; ++f) {
        const int32_t cut = ids_.filter[size_t(f)].cut;
        // Stays -1 when the filter has no cut index or no route qualifies; otherwise the first
        // matching route in list order decides.
        ctx_.filterEnvelopes[size_t(f)] = -1;
        if (cut < 0)
            continue;
        for (const CompiledRoute& r : snapshot->routes)
            if (r.dst == cut && r.src < int(ModSrc::Env1) + kNumEnvelopes) {
                ctx_.filterEnvelopes[size_t(f)] = r.src;
                break;
            }
    }

    // Voice 0 stays active in the effect build, which is why sleepBlocked() and activeVoiceCount()
    // leave voices out there.
    if (effect_ && voices_.ready())
        voices_.keepActive(0);

    sleep_.adopt(*snapshot, sampleRate_);
    put(live_->snapshotSeq, snapshotSeq_);
}

void SynthEngine::process(const PatchSnapshot* snapshot, const float* hostValues, const EventList& events,
                          const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n,
                          const HostTime& time) noexcept
{
    // keepHostValues() covers a single call: the flag is cleared as it is read, so a caller who
    // does not renew it has the plain values read again.
    if (!std::exchange(hostKept_, false))
        plainFresh_ = false;
    // Without outputs nothing is rendered, but the requests are still taken.
    const int frames = outLeft != nullptr && outRight != nullptr ? std::max(n, 0) : 0;
    // Requests stay pending on this path until a block gets past it, unless reset() clears them
    // first.
    if (snapshot == nullptr || !prepared()) {
        // frames is 0 when either output is null, so nothing is written through a null pointer.
        zero(outLeft, outRight, frames);
        return;
    }

    builds_.refill(frames);
    restarts_.refill(frames);
    bool wake = events.size() > 0;
    notes_.countDropped(events.dropped());
    if (panicRequest_.exchange(false, std::memory_order_acq_rel)) {
        notes_.panic();
        sampler_.requestPanic();
        wake = true;
        panicFading_ = true;
    }
    // Drops at once if the panic found nothing to fade; a later snapshot change then keeps no
    // leaving patch.
    panicFading_ = panicFading_ && voices_.anyFading();
    // The sequence is compared too, because a different snapshot may sit at the same address.
    const bool newer = snapshot != snapshot_ || snapshot->sequence != snapshotSeq_;
    if (stopFadeRequest_.exchange(false, std::memory_order_acquire)) {
        output_.startFade();
        wake = true;
    }
    if (const uint64_t word = previewRequest_.exchange(0, std::memory_order_acquire); word != 0) {
        notes_.preview(word);
        wake = true;
    }
    // Handled after the start request: with both pending, the stop is applied last, whichever was
    // made first.
    if (previewStopRequest_.exchange(false, std::memory_order_acquire)) {
        notes_.stopPreview();
        wake = true;
    }
    // A newer snapshot is adopted at once: notes from here on play it, the
    // voices a panic fades end on the patch they sounded with, and the graph
    // follows once the stop fade and the effects it drops have faded out
    // (processChunk).
    if (newer)
        onSnapshot(snapshot);

    const HostTime t = saneTime(time, sampleRate_);
    put(live_->bpm, t.tempo);
    put(live_->ppq, t.position);
    put(live_->playing, t.playing);
    wake = sleep_.wakes(wake, t.playing, inLeft, inRight, frames);
    if (sleep_.stayAsleep(wake)) {
        // Nothing sounds that a fade could keep: the graph takes the snapshot now.
        (void)runner_.follow(snapshot_, false, 0, false, false);
        // Zeroed before the capture and the output stage are handed these buffers, so they get
        // silence rather than the caller's old contents.
        zero(outLeft, outRight, frames);
        work_.recorderChunks += uint32_t(recorders_.capture.push(outLeft, outRight, frames));
        output_.silence(outLeft, outRight, frames, *live_);
        sampleCounter_ += uint64_t(frames);
        put(live_->voiceCount, 0);
        put(live_->sleeping, true);
        releaseEarlierSnapshots();
        return;
    }
    put(live_->sleeping, false);

    if (frames >= 1 && frames <= kMaxChunk) {
        processChunk(hostValues, events, inLeft, inRight, outLeft, outRight, frames, t);
    } else if (frames > kMaxChunk) {
        HostTime local = t;
        // If kMaxChunk were 256, a block of 600 frames would split into 256, 256 and 88, and an
        // event at offset 300 would reach the second chunk at offset 44.
        for (int c = 0; c < frames; c += kMaxChunk) {
            const int m = std::min(kMaxChunk, frames - c);
            chunkEvents_.clear();
            for (const NoteEvent& e : events)
                if (e.sampleOffset >= c && e.sampleOffset < c + m) {
                    NoteEvent rebased = e;
                    rebased.sampleOffset -= c;
                    chunkEvents_.push(rebased);
                }
            notes_.countDropped(chunkEvents_.dropped());
            processChunk(hostValues, chunkEvents_, inLeft != nullptr ? inLeft + c : nullptr,
                         inRight != nullptr ? inRight + c : nullptr, outLeft + c, outRight + c, m, local);
            // Moves the position on in quarter notes: at 48000 Hz and 120 bpm one lasts 24000
            // samples, so 240 frames add 0.01. The inner and outer limits keep both divisors at 1
            // or more.
            local.position += double(m) / std::max(local.sampleRate * 60.0 / std::max(local.tempo, 1.0), 1.0);
        }
    }

    put(live_->droppedEvents, notes_.dropped());

    if (sleep_.allowed() && !sleepBlocked())
        sleep_.count(outLeft, outRight, inLeft, inRight, frames);
    else
        sleep_.restart();
    releaseEarlierSnapshots();
}

uint64_t SynthEngine::oldestInUse() const noexcept
{
    uint64_t oldest = 0;
    // A 0 means that nothing is held and must not win as the smallest: holds of 0, 7 and 5 give 5.
    const auto hold = [&oldest](uint64_t s) {
        if (s != 0 && (oldest == 0 || s < oldest))
            oldest = s;
    };
    hold(voices_.oldestHeld());
    hold(runner_.inUseFrom());
    // The leaving patch counts only while some voice still ends on it; merely being remembered
    // does not keep its snapshot in use.
    if (leaving_.snapshot() != nullptr && voices_.anyEndingOn(&leaving_.context()))
        hold(leaving_.snapshot()->sequence);
    return oldest;
}

void SynthEngine::releaseEarlierSnapshots() noexcept
{
    // Between snapshot changes holds only end: the oldest one left only moves on.
    if (keptFrom_ != 0)
        keptFrom_ = oldestInUse();
}

} // namespace vtl
