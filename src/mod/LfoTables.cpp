/*
 * Turns editable patch data into fixed-size arrays for playback, one slot at a time. Each slot
 * gets its points cleaned and put in order, then a sampled curve, an evenly spaced path outline
 * and its loopback value. The custom curve is evaluated from the cleaned copies, so the points
 * have to be handled first. The slot chain is filtered last and falls back to the current slot.
 */
#include "mod/LfoTables.h"

#include "core/Numeric.h"
#include "mod/LfoPattern.h"

#include <algorithm>
#include <cmath>

namespace vtl::mod {

namespace {

// A source of -1 or an amount of exactly zero means that axis is not modulated.
bool pointModulated(const LfoPoint& p) noexcept
{
    return (p.xSource != -1 && p.xAmount != 0.0f) || (p.ySource != -1 && p.yAmount != 0.0f);
}

// Resamples a closed polygon of x, y pairs into `pairs` pairs spaced evenly
// along its outline; a single pair is repeated.
std::vector<float> resamplePath(const std::vector<float>& src, int pairs)
{
    std::vector<float> out(size_t(pairs) * 2);
    const size_t P = src.size() / 2;
    if (P == 1) {
        for (int j = 0; j < pairs; ++j) {
            out[size_t(j) * 2] = src[0];
            out[size_t(j) * 2 + 1] = src[1];
        }
        return out;
    }
    auto px = [&](size_t k) { return double(src[(k % P) * 2]); };
    auto py = [&](size_t k) { return double(src[(k % P) * 2 + 1]); };
    // L[k] is the outline length up to corner k, closing edge included, so L[P] is the whole
    // perimeter. Targets grow with j, so e only moves forward. For a unit square and 256 pairs, j
    // = 64 gives target 1.0 and lands on the second corner.
    std::vector<double> L(P + 1, 0.0);
    for (size_t k = 0; k < P; ++k)
        L[k + 1] = L[k] + std::hypot(px(k + 1) - px(k), py(k + 1) - py(k));
    const double D = L[P];
    size_t e = 0;
    for (int j = 0; j < pairs; ++j) {
        const double target = D > 0.0 ? D * j / pairs : 0.0;
        while (e < P - 1 && L[e + 1] < target)
            ++e;
        const double span = L[e + 1] - L[e];
        const double f = span > 0.0 ? (target - L[e]) / span : 0.0;
        out[size_t(j) * 2] = float(px(e) + (px(e + 1) - px(e)) * f);
        out[size_t(j) * 2 + 1] = float(py(e) + (py(e + 1) - py(e)) * f);
    }
    return out;
}

} // namespace

void LfoTables::bake(const LfoPatchData& data)
{
    for (int i = 0; i < kSlots; ++i) {
        const LfoPattern& p = data.slots[size_t(i)];
        const int shape = std::clamp(p.shape, 0, 10);
        shapes[size_t(i)] = shape;

        const int n = int(std::min(p.points.size(), size_t(1) << 30));
        const int c = std::min(n, kMaxPoints);
        pointCounts[size_t(i)] = c;
        modulated[size_t(i)] = false;
        auto& pts = points[size_t(i)];
        for (int k = 0; k < c; ++k) {
            LfoPoint pt = p.points[size_t(k)];
            pt.x = std::clamp(pt.x, 0.0f, 1.0f);
            // std::clamp passes NaN through, so it is caught here before the ordering step.
            if (std::isnan(pt.x))
                pt.x = 0.0f;
            // Keeps x from stepping back: 0.5 then 0.3 is stored as 0.5, 0.5.
            if (k > 0)
                pt.x = std::max(pt.x, pts[size_t(k) - 1].x);
            pts[size_t(k)] = pt;
            if (pointModulated(pt))
                modulated[size_t(i)] = true;
        }

        const bool custom = shape == int(LfoShape::Custom);
        auto& table = tables[size_t(i)];
        const LfoShape stock = shape <= int(LfoShape::Square) ? LfoShape(shape) : LfoShape::Sine;
        for (int j = 0; j < kTableSize; ++j) {
            const float t = float(j) / float(kTableSize - 1);
            if (n > 0 && custom)
                table[size_t(j)] = clampSafe(lfoPointsEval(pts.data(), c, t), 0.0f, 1.0f);
            else
                table[size_t(j)] = lfoStockValue(stock, t);
        }
        if (custom && n == 0)
            shapes[size_t(i)] = int(LfoShape::Sine);

        const std::vector<float>* source = &p.path;
        std::vector<float> fallback;
        // Up to three values hold at most one pair, too few for an outline.
        if (shape == int(LfoShape::Path) && p.path.size() <= 3) {
            fallback = lfoDefaultPath();
            source = &fallback;
        }
        if (source->size() >= 2)
            paths[size_t(i)] = resamplePath(*source, kPathPairs);
        else
            paths[size_t(i)].clear();

        loopbacks[size_t(i)] = p.loopback;
    }

    chainLength = 0;
    for (int u : data.chain) {
        if (chainLength >= kMaxChain)
            break;
        if (u >= 0 && u < kSlots)
            chain[size_t(chainLength++)] = u;
    }
    current = std::clamp(data.current, 0, kSlots - 1);
    // With no valid entry the chain is the current slot alone, so chainLength ends up at least 1.
    if (chainLength == 0) {
        chain[0] = current;
        chainLength = 1;
    }
}

} // namespace vtl::mod
