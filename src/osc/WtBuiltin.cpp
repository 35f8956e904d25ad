/*
 * Supplies fallbacks, a one-frame sine table and a single centred copy, so that rendering code
 * needs no separate path when either is absent.
 */
#include "osc/WtBuiltin.h"

#include "content/WtTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::osc::wt {

const std::shared_ptr<const WavetableData>& builtinSine()
{
    // The initialiser runs once, even if threads race; later calls only return the pointer.
    static const std::shared_ptr<const WavetableData> table = [] {
        std::vector<float> frame(kFrameSize);
        for (int i = 0; i < kFrameSize; ++i)
            frame[size_t(i)] = float(0.49497473 * std::sin(2.0 * std::numbers::pi * i / kFrameSize));
        return std::shared_ptr<const WavetableData>(buildTable("Sine", "Basic Shapes", frame.data(), 1, false));
    }();
    return table;
}

const UnisonCopy* copiesOf(const RenderArgs& args, int& count)
{
    // Static because callers keep its address after the return.
    static constexpr UnisonCopy centred{1.0f, 0.7071f, 0.7071f, 0.0f};
    if (args.copies == nullptr || args.copyCount <= 0) {
        count = 1;
        return &centred;
    }
    count = std::min(int(args.copyCount), kMaxUnison);
    return args.copies;
}

} // namespace vtl::osc::wt
