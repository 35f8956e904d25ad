#include "osc/WarpModes.h"

#include <algorithm>
#include <iterator>

namespace vtl::osc {

namespace {

constexpr WarpModeInfo kModes[] = {
    {"None", "", "Warp off"},
    {"Sync", "Sync", "Hard sync: restarts the wave faster and faster for a tearing sweep"},
    {"Formant", "Sync", "Synced read under a smooth window: a vocal, resonant sweep"},
    {"Fractalize", "Sync", "Blends in four quick copies of the wave: glassy and busy"},
    {"Bend +", "Alt Warp", "Slows the start of the cycle and rushes its end"},
    {"Bend -", "Alt Warp", "Rushes the start of the cycle and slows its end"},
    {"Bend +/-", "Alt Warp", "Squeezes both halves toward the middle of the cycle"},
    {"PWM", "Alt Warp", "Pulse-width style: the wave plays in a shrinking part of the cycle"},
    {"Asym +", "Alt Warp", "Stretches the first half, squeezes the second"},
    {"Asym -", "Alt Warp", "Squeezes the first half, stretches the second"},
    {"Asym +/-", "Alt Warp", "Stretches and squeezes each quarter in turn"},
    {"Flip", "Alt Warp", "Turns the end of each cycle upside down"},
    {"Mirror", "Alt Warp", "Plays part of the wave and then back again"},
    {"P-Quantize", "Alt Warp", "Steps the read position: gritty, stair-stepped tones"},
    {"Odd/Even", "Alt Warp", "Shifts the balance of odd and even overtones"},
    {"Draw", "Draw", "Bends the read position along your drawn curve"},
    {"Draw Amp", "Draw", "Shapes the wave through your drawn transfer curve"},
    {"Bend", "Geometry", "Gently pushes the read position back and forth"},
    {"Skew", "Geometry", "Leans the wave forward in the cycle"},
    {"LP Filter", "Filter", "Low-pass that follows the note: darker"},
    {"HP Filter", "Filter", "High-pass that follows the note: thinner"},
    {"Sine Shaper", "Saturation", "Bends the wave through a sine: round, then ringing"},
    {"Tube", "Saturation", "Warm, slightly lopsided valve drive"},
    {"Soft Sat.", "Saturation", "Gentle saturation that rounds the peaks"},
    {"Overdrive", "Saturation", "Smooth drive that grows into a hard edge"},
    {"Tape Sat.", "Saturation", "Soft tape compression with a touch of grit"},
    {"Stomp Box", "Saturation", "Pedal-style fuzz with an offset bite"},
    {"Transformer", "Saturation", "Thick, iron-core saturation"},
    {"Soft Clip", "Clip", "Rounds off the peaks before they clip"},
    {"Hard Clip", "Clip", "Drives into a hard ceiling: buzzy and loud"},
    {"Zero-Square", "Clip", "Pushes the wave toward a square around zero"},
    {"Diode 1", "Diode & Asym", "Diode-style clipping: bright and edgy"},
    {"Diode 2", "Diode & Asym", "Sharper diode knee: tight and aggressive"},
    {"Asym", "Diode & Asym", "Drives the top harder than the bottom: even overtones"},
    {"Linear Fold", "Fold", "Folds the peaks back down in straight lines"},
    {"Sine Fold", "Fold", "Smooth sine folding: rich, rubbery overtones"},
    {"West Coast", "Fold", "Classic folder blend: bright, bouncy harmonics"},
    {"Overflow", "Fold", "Wraps the wave around like a counter running over"},
    {"Bias Fold", "Fold", "Folds with an offset: lopsided, growling tones"},
    {"Rectify", "Rectify", "Flips the bottom half up: an octave-up buzz"},
    {"Half Rect", "Rectify", "Cuts the bottom half away: hollow and punchy"},
    {"Doubler", "Rectify", "Reads the wave faster, up to an octave higher"},
    {"Bitcrush", "Digital", "Fewer levels per sample: crunchy lo-fi steps"},
    {"Harmonics", "Digital", "Adds the next few overtones on top"},
    {"Cheby Odd", "Digital", "Adds odd overtones: hollow, reedy edge"},
    {"Ripple", "Digital", "Adds fine wiggles to the wave: metallic shimmer"},
    {"Exciter", "Digital", "Sparkling high overtones for air"},
};

} // namespace

int numWarpModes()
{
    return int(std::size(kModes));
}

const WarpModeInfo& warpModeInfo(int m)
{
    return kModes[std::clamp(m, 0, numWarpModes() - 1)];
}

} // namespace vtl::osc
