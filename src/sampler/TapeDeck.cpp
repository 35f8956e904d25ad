/*
 * Forwards the looper's public calls to an Impl that prepare() builds; until then requests do
 * nothing and getters return zeros or a default text. A request leaves a value in an atomic for
 * the audio thread to pick up, and requestRecord() also allocates memory before it does so. The
 * getters load display atomics in the Impl and never touch the transport fields. service() has to
 * keep running on the message thread, because process() may not allocate.
 */
#include "sampler/TapeDeck.h"

#include "sampler/TapeDeckImpl.h"

#include <cmath>
#include <cstdio>

namespace vtl::deck {

namespace {

constexpr const char* kLengthNames[] = {"1 beat", "2 beats", "1 bar", "2 bars", "4 bars", "8 bars"};
// One past the last index of kLengthNames, so a free length has no name and lengthText() shows it
// in milliseconds.
constexpr int kFreeChoice = 6;

} // namespace

TapeDeck::TapeDeck() = default;
TapeDeck::~TapeDeck() = default;

void TapeDeck::prepare(double sampleRate, int /*blockSize*/, double seconds, const ParamTable& table)
{
    auto fresh = std::make_shared<Impl>(sampleRate, seconds, table);
    if (impl_)
        fresh->session.store(impl_->session.load(std::memory_order_seq_cst) + 1, std::memory_order_release);
    (void)fresh->allocateAhead(false);
    // Four seconds is the first guess at a pass's length, cut to what a buffer can hold;
    // allocateAhead() sizes its reserve from it once recording is armed or busy.
    fresh->expected.store(std::min(fresh->longest, int32_t(std::llround(4.0 * fresh->rate))),
                          std::memory_order_release);
    impl_ = std::move(fresh);
}

int TapeDeck::service()
{
    if (!impl_)
        return 0;
    // The exchange uses up the arm, so one record request raises the target of one service() call;
    // after that the busy flag decides.
    return impl_->allocateAhead(impl_->recordArmed.exchange(false, std::memory_order_acq_rel));
}

void TapeDeck::requestRecord()
{
    if (!impl_)
        return;
    // The arm and the chunks come before the request flag, so the memory is already published when
    // the audio thread sees the press.
    impl_->recordArmed.store(true, std::memory_order_release);
    (void)impl_->allocateAhead(true);
    impl_->recordRequest.store(true, std::memory_order_release);
}

void TapeDeck::requestStop() noexcept
{
    if (impl_)
        impl_->stopRequest.store(true, std::memory_order_release);
}

void TapeDeck::requestPlay() noexcept
{
    if (impl_)
        impl_->playRequest.store(true, std::memory_order_release);
}

void TapeDeck::requestUndo() noexcept
{
    if (impl_)
        impl_->undoRequest.store(true, std::memory_order_release);
}

void TapeDeck::requestWipe() noexcept
{
    if (impl_)
        impl_->wipeRequest.store(true, std::memory_order_release);
}

void TapeDeck::requestClear(int take) noexcept
{
    if (!impl_)
        return;
    // The slot rests at -1, so a negative index can't travel through it and goes to the wipe flag
    // instead.
    if (take < 0)
        requestWipe();
    else
        impl_->clearRequest.store(take, std::memory_order_release);
}

void TapeDeck::reset() noexcept
{
    if (!impl_)
        return;
    Impl& d = *impl_;
    d.wipe();
    // wipe() has just added one to the session number; this takes it back.
    d.session.fetch_sub(1, std::memory_order_acq_rel);
    d.prevRec = d.prevPlay = d.prevStop = -1.0f;
}

void TapeDeck::process(const float* values, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int n, const HostTime& time) noexcept
{
    if (impl_ && n >= 1)
        impl_->run(values, inLeft, inRight, outLeft, outRight, n, time);
}

int32_t TapeDeck::state() const noexcept
{
    return impl_ ? impl_->shownState.load() : 0;
}

int32_t TapeDeck::numTakes() const noexcept
{
    return impl_ ? impl_->shownTakes.load() : 0;
}

int32_t TapeDeck::undoDepth() const noexcept
{
    return impl_ ? impl_->shownUndo.load() : 0;
}

int32_t TapeDeck::countdown() const noexcept
{
    return impl_ ? impl_->shownCount.load() : 0;
}

float TapeDeck::playhead() const noexcept
{
    return impl_ ? impl_->shownPlayhead.load() : 0.0f;
}

float TapeDeck::inputLevel() const noexcept
{
    return impl_ ? impl_->shownLevel.load() : 0.0f;
}

double TapeDeck::loopSeconds() const noexcept
{
    return impl_ ? impl_->shownSeconds.load() : 0.0;
}

TapeDeck::View TapeDeck::view() const noexcept
{
    View v;
    if (!impl_)
        return v;
    v.state = state();
    v.takes = numTakes();
    v.undoDepth = undoDepth();
    v.countdown = countdown();
    v.playhead = playhead();
    v.inputLevel = inputLevel();
    v.loopSeconds = loopSeconds();
    return v;
}

std::string TapeDeck::lengthText() const
{
    if (!impl_)
        return kLengthNames[3];
    const Impl& d = *impl_;
    char text[32];
    if (d.shownMsMode.load() != 0) {
        std::snprintf(text, sizeof text, "%d ms", int(std::lround(d.shownMs.load())));
        return text;
    }
    const int choice = d.shownChoice.load();
    if (choice == kFreeChoice || choice < 0 || choice > kFreeChoice) {
        // Converts the measured loop time, for example 1.5 s to "1500 ms".
        std::snprintf(text, sizeof text, "%d ms", int(std::lround(d.shownSeconds.load() * 1000.0)));
        return text;
    }
    return kLengthNames[choice];
}

int TapeDeck::session() const noexcept
{
    return impl_ ? impl_->session.load() : 0;
}

int64_t TapeDeck::droppedFrames() const noexcept
{
    return impl_ ? impl_->dropped.load() : 0;
}

int64_t TapeDeck::bytesAllocated() const noexcept
{
    if (!impl_)
        return 0;
    const Impl& d = *impl_;
    // A chunk is 2 x 4096 floats of 4 bytes, hence 32768; 88 is one 4-byte chunk index in each of
    // the 22 buffers.
    return int64_t(d.chunkCount) * 20 + int64_t(d.allocated.load()) * 32768 + int64_t(d.perBuffer) * 88;
}

} // namespace vtl::deck
