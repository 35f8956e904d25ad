#pragma once

#include "osc/Engine.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace vtl::osc::test {

// Small engines that follow the interface, for driving the oscillator.

// A sine whose phase advances by fmRatio x frequency / rate per sample and is
// read at phase + pmOffset. Optionally emits one NaN at a chosen sample
// (counted from the note start). A NaN phase offset propagates, as it would
// in any phase-reading engine.
class SineEngine : public Engine {
public:
    EngineType type() const override { return EngineType::Wavetable; }
    void prepare(double, int, int) override { reset(); }
    void reset() override
    {
        phase = 0.0;
        sample = 0;
    }
    void noteOn(const NoteStart& start, const RenderArgs&) override
    {
        if (!start.legato)
            reset();
    }
    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const double fm = args.fmRatio ? args.fmRatio[i] : 1.0;
            const double pm = args.pmOffset ? args.pmOffset[i] : 0.0;
            float y = float(std::sin(2.0 * std::numbers::pi * (phase + pm)));
            if (sample == nanAt)
                y = std::numeric_limits<float>::quiet_NaN();
            left[i] = right[i] = y;
            phase += fm * args.frequency / args.sampleRate;
            phase -= std::floor(phase);
            ++sample;
        }
    }
    float displayPosition() const override { return float(phase); }

    double phase = 0.0;
    long sample = 0;
    long nanAt = -1;
};

// Plays a fixed script of output samples (cycled) and records what it was
// handed: per-sample modulation inputs, call counts and the note start.
class ScriptEngine : public Engine {
public:
    static constexpr int kMaxRecord = 4096;

    EngineType type() const override { return EngineType::Wavetable; }
    void prepare(double, int, int) override { reset(); }
    void reset() override { recorded = 0; }
    void noteOn(const NoteStart& start, const RenderArgs& args) override
    {
        lastStart = start;
        noteOnCopyCount = args.copyCount;
        ++noteOns;
    }
    void noteOff() override { ++noteOffs; }
    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        ++calls;
        lastCount = count;
        hadFm = args.fmRatio != nullptr;
        hadPm = args.pmOffset != nullptr;
        hadWarp = args.warpOffset != nullptr;
        for (int i = 0; i < count; ++i) {
            if (recorded < kMaxRecord) {
                fm[recorded] = args.fmRatio ? args.fmRatio[i] : 1.0f;
                pm[recorded] = args.pmOffset ? args.pmOffset[i] : 0.0f;
                warp[recorded] = args.warpOffset ? args.warpOffset[i] : 0.0f;
            }
            const int k = scriptLength > 0 ? recorded % scriptLength : 0;
            left[i] = scriptLength > 0 ? scriptL[k] : constant;
            right[i] = scriptLength > 0 ? scriptR[k] : constant;
            ++recorded;
        }
    }
    float displayPosition() const override { return 0.0f; }

    float constant = 1.0f;
    float scriptL[64] = {};
    float scriptR[64] = {};
    int scriptLength = 0;

    int calls = 0, lastCount = 0, noteOns = 0, noteOffs = 0, noteOnCopyCount = 0;
    bool hadFm = false, hadPm = false, hadWarp = false;
    NoteStart lastStart;
    int recorded = 0;
    float fm[kMaxRecord] = {};
    float pm[kMaxRecord] = {};
    float warp[kMaxRecord] = {};
};

} // namespace vtl::osc::test
