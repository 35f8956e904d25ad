#pragma once

#include "ui/UiContext.h"

namespace vtl::ui::cards {

// What the engine last showed of one arpeggiator instance.
struct ArpLive {
    int step = -1; // the step playing, negative while idle
    int slot = 0;  // the pattern slot playing
};

// What the engine last showed of one glitch instance, as whole numbers.
struct GlitchLive {
    int fx = -1;    // the effect firing, negative when none
    int slice = -1; // the loop step playing, negative when none
    int slices = 0; // the loop's length, below 1 when none
    int slot = 0;   // the slot playing
    int fires = 0;  // fires since the last reset
};

// What the engine last showed of the Robin, unclamped.
struct RobinLive {
    int station = 0; // the station playing now
    int next = 1;    // the station playing next
    int notes = 0;   // notes played so far
    int inCycle = 0; // stations in the current cycle, 0 when unknown
};

// Each reads the engine's live state of instance 0..3 (clamped); without a
// processor they give the idle values. Display only, message thread.
ArpLive arpLive(const UiContext& context, int instance);
GlitchLive glitchLive(const UiContext& context, int instance);
RobinLive robinLive(const UiContext& context);
// The louder of the two output peaks (linear), 0 without a processor.
float outputPeak(const UiContext& context);

} // namespace vtl::ui::cards
