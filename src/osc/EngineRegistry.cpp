/*
 * Maps each engine kind to its name, description and factory through one constant table, whose
 * size and order are checked at compile time so that the kind's number can index it directly.
 */
#include "osc/Engine.h"

#include "osc/AcousticEngine.h"
#include "osc/FmEngine.h"
#include "osc/GranularEngine.h"
#include "osc/HarmonicEngine.h"
#include "osc/ModalEngine.h"
#include "osc/ResynthEngine.h"
#include "osc/SampleEngine.h"
#include "osc/WavetableDesc.h"
#include "osc/WavetableEngine.h"

#include <iterator>

namespace vtl::osc {

namespace {

// One row per kind, in type order.
constexpr EngineRow kRows[] = {
    {EngineType::Wavetable, "Wavetable", wavetableDesc, makeWavetableEngine},
    {EngineType::Sample, "Sample", sampleDesc, makeSampleEngine},
    {EngineType::Granular, "Granular", granularDesc, makeGranularEngine},
    {EngineType::Fm, "FM", fmDesc, makeFmEngine},
    {EngineType::Resynth, "Resynth", resynthDesc, makeResynthEngine},
    {EngineType::Harmonic, "Harmonic", harmonicDesc, makeHarmonicEngine},
    {EngineType::Modal, "Modal", modalDesc, makeModalEngine},
    {EngineType::Acoustic, "Acoustic", acousticDesc, makeAcousticEngine},
};

static_assert(std::size(kRows) == kNumEngineTypes, "one row per engine type");

// Runs inside a static_assert: two swapped rows stop the build instead of giving a kind the wrong
// factory.
constexpr bool rowsInTypeOrder()
{
    for (int i = 0; i < kNumEngineTypes; ++i)
        if (int32_t(kRows[i].type) != i)
            return false;
    return true;
}

static_assert(rowsInTypeOrder(), "row i describes engine type i");

const EngineRow& rowOf(EngineType t)
{
    const int32_t i = int32_t(t);
    return kRows[i >= 0 && i < kNumEngineTypes ? i : 0];
}

} // namespace

std::span<const EngineRow> engineRows()
{
    return kRows;
}

const char* engineName(EngineType t)
{
    // Must not call desc(): fmDesc and granularDesc ask for their name while their own static is
    // being built, and entering that initialiser again is undefined behaviour.
    return rowOf(t).name;
}

const EngineDesc& engineDesc(EngineType t)
{
    return rowOf(t).desc();
}

std::unique_ptr<Engine> makeEngine(EngineType t)
{
    return rowOf(t).make();
}

} // namespace vtl::osc
