/*
 * Copies out the single wavetable frame that an oscillator's k1 parameter points at. It checks the
 * engine, resolves the patch's content through the model's cache and writes to the output only
 * after every check has passed.
 */
#include "ui/cards/OscCycle.h"

#include "content/WavetableData.h"
#include "engine/ContentCache.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "plugin/PatchModel.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

// A parameter's current value by id; 0 when it is not registered.
float valueOf(const plugin::PatchModel& model, const std::string& id)
{
    const int i = params().find(id);
    return i >= 0 ? model.value(i) : 0.0f;
}

} // namespace

bool oscCurrentCycle(UiContext& context, int osc, std::vector<float>& out)
{
    if (context.model == nullptr)
        return false;
    auto& model = *context.model;
    const int o = std::clamp(osc, 0, ContentSet::kOscillators - 1);
    const auto prefix = oscPrefix(o);
    const float engine = valueOf(model, prefix + "engine");
    // Engine values round to 0 for the wavetable engine; the finite test also turns away NaN,
    // which would pass the comparison.
    if (!std::isfinite(engine) || std::abs(engine) >= 0.5f)
        return false;

    const auto patch = model.patch();
    if (patch == nullptr)
        return false;
    const auto content = model.cache().resolve(model.values(), *patch, 48000.0);
    const auto& table = content.osc[size_t(o)].wavetable;
    constexpr size_t frame = WavetableData::kFrameSize;
    if (table == nullptr || table->frameCount < 1 || table->levels[0].size() < frame)
        return false;
    // The stored samples limit the count, so a frameCount larger than the data can't lead to a
    // read past its end.
    const int frames = int(std::min<size_t>(size_t(table->frameCount), table->levels[0].size() / frame));

    const float k1 = valueOf(model, prefix + "k1");
    const double k = std::isfinite(k1) ? std::clamp(double(k1), 0.0, 1.0) : 0.0;
    // With 5 frames, k = 0.5 gives 0.5 * 4 = 2, the third frame; k = 1 gives the last.
    const int f = std::clamp(int(std::lround(k * double(frames - 1))), 0, frames - 1);
    const auto first = table->levels[0].begin() + std::ptrdiff_t(size_t(f) * frame);
    out.assign(first, first + std::ptrdiff_t(frame));
    return true;
}

} // namespace vtl::ui::cards
