/*
 * Turns a knob's normalised value into display text from the first source that applies: a note
 * name while tempo sync governs the knob, then the kind's own text hook, then the descriptor's
 * unit format.
 */
#include "fx/FxRegistry.h"
#include "fx/SyncNotes.h"

#include "core/Numeric.h"

#include <algorithm>

namespace vtl::fx {

namespace {

bool pillOn(const Params& p, int pill)
{
    return pill == 0 ? p.pill1 : pill == 1 ? p.pill2 : pill == 2 && p.pill3;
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
        if (((sync.menuNoteMask >> k) & 1u) != 0 && params.menu2 >= 1) {
            note = std::min(params.menu2, kNumSyncNotes - 1);
        } else {
            // An inverted rate knob at 0.25 lands on position 13.5 of 18, a straight one on 4.5.
            const float position = inverted ? 18.0f * (1.0f - n) : 18.0f * n;
            note = syncNoteByLength(roundClamp(double(position), 0, kNumSyncPositions - 1));
        }
        return syncNoteName(std::clamp(note, 1, kNumSyncNotes - 1));
    }
    // The hook receives the raw x, not the clamped n; an empty answer falls through to the unit
    // format.
    if (const KnobTextHook own = knobTextHook(kind))
        if (std::string text = own(type, k, x); !text.empty())
            return text;
    const KnobDesc& d = knobDesc(kind, type, k);
    return d.format(d.toPlain(n));
}

} // namespace vtl::fx
