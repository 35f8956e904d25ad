/*
 * Plays the wavetable oscillator by steering a WtCore and filtering its stereo output. For each
 * block, render hands over the settings, splits the block into chunks and has the core fill each
 * one by a plain path or sample by sample in renderChunk. A DC blocker follows each chunk, and the
 * low and high cut runs once over the finished block. The core's counter and spectral state carry
 * over between blocks, so both paths must advance them by the samples they make.
 */
#include "osc/WavetableEngine.h"

#include "osc/DcBlocker.h"
#include "osc/LowHighCut.h"
#include "osc/WavetableDesc.h"
#include "osc/WtBuiltin.h"
#include "osc/WtCore.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vtl::osc {

namespace {

// Slots 0 and 0 and the Feedback flag must match what wavetableDesc passes to fillWavetableSet.
wt::WtSettings tableSettings(const RenderArgs& args)
{
    return wt::wavetableSettings(wavetableDesc(), args, 0, 0, true);
}

class WavetableEngine final : public Engine {
public:
    EngineType type() const override { return EngineType::Wavetable; }

    void prepare(double rate, int, int) override
    {
        // The wavetableDesc call below builds the description now, so that its allocations do not
        // fall on the first note.
        sampleRate = rate;
        (void)wavetableDesc();
        core.prepare(rate);
        dc.setRate(rate);
        reset();
    }

    void reset() override
    {
        core.reset();
        clearFilters();
    }

    void noteOn(const NoteStart& start, const RenderArgs& args) override
    {
        core.noteOn(start, args, tableSettings(args));
        // A legato note continues the running sound, so the filter states stay; clearing them in
        // mid-signal could cause a click.
        if (!start.legato)
            clearFilters();
    }

    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        if (count <= 0)
            return;
        core.setTargets(args, settingsOf(args));
        // Zero, negative and non-finite frequencies all become 0, so no NaN or infinity enters the
        // steps from here.
        const float freq = args.frequency > 0.0f && std::isfinite(args.frequency) ? args.frequency : 0.0f;
        int n = 1;
        const UnisonCopy* layout = wt::copiesOf(args, n);
        // The core's own copy count replaces the one copiesOf reported, so the steps cover exactly
        // the copies that renderChunk ticks.
        n = core.numCopies;
        float step[kMaxUnison];
        for (int c = 0; c < n; ++c)
            step[c] = float(double(freq) * double(layout[c].ratio) / sampleRate);

        for (int done = 0; done < count;) {
            const int length = wt::WtCore::chunkLength(core.counter, count - done);
            core.beginChunk(args, done, length, 1.0f);
            if (core.plain()) {
                // renderPlain gets pointers to the chunk's first sample, so the arrays are offset
                // by done here; renderChunk indexes the whole block instead.
                core.renderPlain(layout, step, args.fmRatio != nullptr ? args.fmRatio + done : nullptr,
                                 args.pmOffset != nullptr ? args.pmOffset + done : nullptr, length, left + done,
                                 right + done);
                core.counter += uint64_t(length);
                core.spectral.advance(length);
            } else {
                renderChunk(args, layout, step, done, length, left, right);
            }
            dc.process(left + done, right + done, length);
            done += length;
        }
        if (!cut.idle(args.lowCut, args.highCut)) {
            cut.set(args.lowCut, args.highCut, freq, float(sampleRate));
            cut.process(left, right, count);
        }
    }

    float displayPosition() const override { return core.displayPosition(); }

private:
    // Samples [start, start + length) through the core's full path.
    void renderChunk(const RenderArgs& args, const UnisonCopy* layout, const float* step, int start, int length,
                     float* left, float* right)
    {
        const int n = core.numCopies;
        for (int i = start; i < start + length; ++i) {
            core.advance();
            // Missing modulation reads as neutral: fm multiplies the step, so it is 1; pm and wa
            // are offsets, so they are 0.
            const float fm = args.fmRatio != nullptr ? args.fmRatio[i] : 1.0f;
            const float pm = args.pmOffset != nullptr ? args.pmOffset[i] : 0.0f;
            const float wa = args.warpOffset != nullptr ? args.warpOffset[i] : 0.0f;
            float l = 0.0f, r = 0.0f;
            if (core.oversampling()) {
                float l4[4] = {}, r4[4] = {}, four[4];
                for (int c = 0; c < n; ++c) {
                    core.tickOs(c, fm * step[c], pm, wa, four);
                    // Copies are summed as four sub-samples with their left and right gains, so
                    // mixOs runs once per sample however many copies play.
                    for (int k = 0; k < 4; ++k) {
                        l4[k] += layout[c].gainL * four[k];
                        r4[k] += layout[c].gainR * four[k];
                    }
                }
                core.mixOs(l4, r4, l, r);
            } else {
                for (int c = 0; c < n; ++c) {
                    const float v = core.tick(c, fm * step[c], pm, wa);
                    l += layout[c].gainL * v;
                    r += layout[c].gainR * v;
                }
            }
            ++core.counter;
            core.spectral.advance();
            left[i] = l;
            right[i] = r;
        }
    }

    // The inputs wavetableSettings reads, bit for bit.
    struct SettingsKey {
        // Any further input that wavetableSettings comes to read needs a field here, or a change
        // to it could leave old settings in use. The five knobs and four modes are the slots
        // wavetableDesc fills.
        const float* curves[2];
        float knobs[5];
        int32_t modes[4];
        int32_t warp2Mode;
        float warp2;
    };
    static_assert(sizeof(SettingsKey) == 2 * sizeof(const float*) + 12 * 4, "compared with memcmp: no padding");

    // tableSettings(args), made again only when its inputs change.
    const wt::WtSettings& settingsOf(const RenderArgs& args)
    {
        SettingsKey key;
        key.curves[0] = args.content != nullptr ? args.content->warpCurve : nullptr;
        key.curves[1] = args.content != nullptr ? args.content->warp2Curve : nullptr;
        for (int i = 0; i < 5; ++i)
            key.knobs[i] = args.knobs != nullptr ? args.knobs[i] : 0.0f;
        for (int i = 0; i < 4; ++i)
            key.modes[i] = args.modes != nullptr ? args.modes[i] : 0;
        key.warp2Mode = args.warp2Mode;
        key.warp2 = args.warp2;
        if (!settingsKept || std::memcmp(&key, &settingsKey, sizeof key) != 0) {
            settings = tableSettings(args);
            settingsKey = key;
            settingsKept = true;
        }
        return settings;
    }

    void clearFilters()
    {
        dc.clear();
        cut.clear();
    }

    double sampleRate = 48000.0;
    wt::WtSettings settings; // of settingsKey, when settingsKept
    SettingsKey settingsKey{};
    // reset leaves this alone, as the settings depend on the render arguments and not on the notes
    // played.
    bool settingsKept = false;
    wt::WtCore core;
    StereoDcBlocker dc;
    wt::LowHighCut cut;
};

} // namespace

std::unique_ptr<Engine> makeWavetableEngine()
{
    return std::make_unique<WavetableEngine>();
}

} // namespace vtl::osc
