#pragma once

namespace vtl::osc {

// Name, menu group and one-line tip of a warp mode.
struct WarpModeInfo {
    const char* name;
    const char* group;
    const char* tip;
};

// 47: modes 0 "None" to 46 "Exciter".
int numWarpModes();
// The record of mode m clamped to 0..46. Constant data; any thread.
const WarpModeInfo& warpModeInfo(int m);

} // namespace vtl::osc
