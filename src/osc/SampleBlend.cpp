/*
 * Renders two samples into one new stereo sample by playing them as a single held note through a
 * temporary SampleEngine. The six caller knobs drive the blend, while the other knobs and the
 * modes stay at the defaults from sampleDesc. The result lasts as long as the longer input in
 * seconds, but at least one frame and at most kMaxSeconds, and takes its name, category and root
 * from the first sample.
 */
#include "content/SampleData.h"
#include "osc/SampleEngine.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc {

namespace {

constexpr int kRenderBlock = 512;
constexpr double kMaxSeconds = 600.0;

double secondsOf(const SampleData& s)
{
    // Uses the smaller of the stated and stored lengths; a negative count becomes 0.
    const double frames = double(std::max<int64_t>(std::min(int64_t(s.numFrames), int64_t(s.left.size())), 0));
    return frames / sample::safeRate(s.sampleRate);
}

} // namespace

std::shared_ptr<const SampleData> renderSampleBlend(const SampleData& first, const SampleData& second,
                                                    const float* knobs, double rate)
{
    rate = sample::safeRate(rate);
    const double length = std::min(rate * std::max(secondsOf(first), secondsOf(second)), kMaxSeconds * rate);
    const int frames = std::max(int(length), 1);

    auto out = std::make_shared<SampleData>();
    out->name = first.name;
    out->category = first.category;
    out->sampleRate = rate;
    out->rootNote = first.rootNote;
    out->numChannels = 2;
    out->numFrames = frames;
    out->left.assign(size_t(frames), 0.0f);
    out->right.assign(size_t(frames), 0.0f);

    EngineContent content;
    // EngineContent holds shared pointers while the caller passes references, so both samples are
    // copied.
    content.sample = std::make_shared<SampleData>(first);
    content.blendSample = std::make_shared<SampleData>(second);

    const EngineDesc& d = sampleDesc();
    float values[kNumEngineKnobs];
    for (int k = 0; k < kNumEngineKnobs; ++k)
        values[k] = d.knobs[size_t(k)].toNorm(d.knobs[size_t(k)].def);
    // The six values fill the slots from kMorph on. A NaN passes the clamp and KnobReader::plain
    // then swaps in the default.
    if (knobs != nullptr)
        for (int k = 0; k < 6; ++k)
            values[sample::kMorph + k] = std::clamp(knobs[k], 0.0f, 1.0f);
    int32_t modes[kNumEngineModes];
    for (int m = 0; m < kNumEngineModes; ++m)
        modes[m] = d.modes[size_t(m)].def;

    // At the first sample's own root its pitch ratio is 1; the second is transposed to that root.
    const float key = std::isfinite(first.rootNote) ? first.rootNote : 60.0f;
    const UnisonCopy copy{1.0f, 1.0f, 1.0f, 0.0f};
    RenderArgs args;
    args.sampleRate = rate;
    args.frequency = float(440.0 * std::exp2((double(key) - 69.0) / 12.0));
    args.knobs = values;
    args.modes = modes;
    args.copies = &copy;
    args.copyCount = 1;
    args.velocity = 0.8f;
    args.gate = true;
    args.content = &content;

    NoteStart start;
    start.note = key;
    start.velocity = 0.8f;
    start.seed = 1;
    start.copyCount = 1;

    SampleEngine engine;
    engine.prepare(rate, kRenderBlock, 1);
    engine.noteOn(start, args);
    // One engine runs through the whole loop, so positions carry over between blocks; the last
    // block may be shorter.
    for (int off = 0; off < frames; off += kRenderBlock) {
        const int n = std::min(kRenderBlock, frames - off);
        engine.render(args, out->left.data() + off, out->right.data() + off, n);
    }
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i)
        peak = std::max({peak, std::abs(out->left[size_t(i)]), std::abs(out->right[size_t(i)])});
    out->peak = peak;
    return out;
}

} // namespace vtl::osc
