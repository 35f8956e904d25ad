#pragma once

// Paths of this build and source tree, defined in a small file the build
// generates per program (cmake/BuildPaths.cmake). The sources that use them
// stay the same in every clone, so they hit the compiler cache from any folder.
namespace vtl::paths {

const char* testDataDir(); // tests/<area>/data of the program's area
const char* uiShotsDir();  // ui-shots/ in the build folder
const char* renderTool();  // the built vantile_render
const char* blockProbe();  // the built vtl_block_probe
const char* vst3Bundle();  // the built effect plug-in bundles
const char* lv2Bundle();
const char* lv2Uri();
const char* peerRunner();     // the LV2 peer runner of the benchmarks
const char* decoderStandIn(); // the decoder program's stand-in (tests/programs)

} // namespace vtl::paths
