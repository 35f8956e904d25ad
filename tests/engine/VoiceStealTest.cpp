#include "EngineRig.h"
#include "HighPassStep.h"

#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;
using test::largestHighPassStep;

constexpr int kSpacing = 9600; // 0.2 s at 48 kHz

// The "Init" patch with the real engines at a polyphony and start phase
// (degrees) plays `notes` one every 0.2 s, all held, rendered in blocks of
// `block` frames; 0.2 s after the last note-on the output is returned.
std::vector<float> playNotes(const std::vector<int>& notes, int voices, float phase, int block)
{
    EngineRig rig(false, InstancePool::Factories{}, block);
    rig.set("voice_count", float(voices));
    rig.set(oscPrefix(0) + "phase", phase);
    rig.build();
    const int total = int(notes.size()) * kSpacing;
    for (int at = 0; at < total; at += block) {
        for (size_t k = 0; k < notes.size(); ++k)
            if (const int on = int(k) * kSpacing; on >= at && on < at + block)
                rig.note(notes[k], 0.8f, on - at);
        rig.run(std::min(block, total - at));
    }
    return rig.outL;
}

// Polyphony 2 steals from the third note on, polyphony 8 from the ninth.
// Every steal fades the old voice and starts the new note's attack from
// silence: no step stands out of the high-passed output beyond what two
// clean note starts at once make (the stolen voice's fade ends while the
// new attack runs). The clean starts are the same notes at polyphony 32,
// where no voice is stolen.
TEST(VoiceStealTest, RepeatedStealsDoNotClick)
{
    struct Sequence {
        int voices;
        std::vector<int> notes;
    };
    const Sequence sequences[] = {
        {2, {45, 50, 57, 62, 64, 67}},
        {8, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49}},
    };
    for (const float phase : {0.0f, 90.0f})
        for (const Sequence& s : sequences) {
            const double clean = largestHighPassStep(playNotes(s.notes, 32, phase, 512), 5000.0, EngineRig::kRate);
            ASSERT_GT(clean, 0.0);
            for (const int block : {1, 64, 512}) {
                SCOPED_TRACE("voices " + std::to_string(s.voices) + ", phase " + std::to_string(int(phase)) + ", block "
                             + std::to_string(block));
                const double step =
                    largestHighPassStep(playNotes(s.notes, s.voices, phase, block), 5000.0, EngineRig::kRate);
                EXPECT_LE(step, 2.0 * clean) << "clean starts " << clean;
                RecordProperty("step_" + std::to_string(s.voices) + "_" + std::to_string(int(phase)) + "_"
                                   + std::to_string(block),
                               std::to_string(step / clean));
            }
        }
}

} // namespace
} // namespace vtl
