#include "fx/FxRegistry.h"
#include "fx/SyncNotes.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vtl::fx {

SyncInfo syncInfo(int kind, int type)
{
    switch (Kind(kind)) {
    case Kind::Delay: return {0, (1u << 0) | (1u << 4) | (1u << 5), false};
    case Kind::Granular: return {1, 1u << 5, false};
    case Kind::Chorus:
    case Kind::Flanger:
    case Kind::Phaser: return {0, 0, true};
    case Kind::Tape: return type == 0 || type == 1 ? SyncInfo{1, 1u << 4, false} : SyncInfo{};
    case Kind::Bode: return {0, 1u << 6, false};
    default: return {};
    }
}

namespace {

bool pillOn(const Params& p, int pill)
{
    return pill == 0 ? p.pill1 : pill == 1 ? p.pill2 : pill == 2 && p.pill3;
}

// The Bode's shift knob: a cubic curve over -5..+5 kHz.
std::string shiftText(float n, bool negative)
{
    const double f = negative ? -1.0 : 2.0 * double(n) - 1.0;
    const double shift = 5000.0 * f * f * f;
    const double a = std::abs(shift);
    char buf[48];
    if (a >= 1000.0)
        std::snprintf(buf, sizeof buf, "%+.2f kHz", shift / 1000.0);
    else
        std::snprintf(buf, sizeof buf, a < 10.0 ? "%+.2f Hz" : "%+.0f Hz", shift);
    return buf;
}

} // namespace

std::string formatKnob(int kind, int type, int knob, float x, const Params& params)
{
    const int k = std::clamp(knob, 0, kNumKnobs - 1);
    const bool negative = x < 0.0f;
    const float n = negative ? 0.0f : std::min(x, 1.0f);

    const SyncInfo sync = syncInfo(kind, type);
    const bool inverted = sync.invertedRate && k == 0;
    if (sync.pill >= 0 && pillOn(params, sync.pill) && (((sync.knobMask >> k) & 1u) != 0 || inverted)) {
        int note = 0;
        if (Kind(kind) == Kind::Delay && (k == 0 || k == 4) && params.menu2 >= 1) {
            note = std::min(params.menu2, kNumSyncNotes - 1);
        } else {
            const float position = inverted ? 18.0f * (1.0f - n) : 18.0f * n;
            note = syncNoteByLength(roundClamp(double(position), 0, kNumSyncPositions - 1));
        }
        return syncNoteName(std::clamp(note, 1, kNumSyncNotes - 1));
    }
    if (Kind(kind) == Kind::Bode && k == 0)
        return shiftText(n, negative);
    if (Kind(kind) == Kind::Reverb && type != 3 && k == 10 && x >= 0.999f)
        return "Off";
    const KnobDesc& d = knobDesc(kind, type, k);
    return d.format(d.toPlain(n));
}

} // namespace vtl::fx
