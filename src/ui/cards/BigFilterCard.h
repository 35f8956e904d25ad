#pragma once

#include "mod/FilterParams.h"
#include "platform/Vdsp.h"
#include "ui/cards/CardContent.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/Knob.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vtl::ui::cards {

// One voice filter as a large frequency plot: its magnitude response over a
// live spectrum of the engine's output, a handle at the cutoff, a drag that
// sets cutoff (left and right) and resonance (up and down), type arrows and
// four knobs. Message thread only; the spectrum tap is read by copy.
class BigFilterCard : public CardContent {
public:
    static constexpr int kFftLog2 = 12;
    static constexpr int kFftSize = 1 << kFftLog2;
    static constexpr int kBins = kFftSize / 2;

    // The plot, in the card's natural coordinates.
    static constexpr float kLeft = 22.0f, kRight = 738.0f, kTop = 54.0f, kBottom = 404.0f;

    // `filter` 0 is filter 1; any other value filter 2.
    BigFilterCard(UiContext& context, int filter);
    ~BigFilterCard() override;

    juce::String title() const override;
    CardSize naturalSize() const override { return {760, 520}; }
    void tick() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // Sets the next (direction >= 0) or previous type, skipping "None", as
    // one undo step "Filter type".
    void stepType(int direction);

    // Frequency of a plot x (20 Hz to 20 kHz, logarithmic) and back.
    static float freqAt(float x);
    static float xOf(float hz);
    // Plot y of a level in dB (+24 at the top, -48 and below at the bottom).
    static float yOf(float db);

    // The current plain value of a parameter, 0 for a missing index.
    float valueOf(int param) const;
    // The current type, rounded into the type table.
    int currentType() const;
    // Response level in dB of the current parameters at `hz`.
    float responseDb(const filter::Params& p, int type, float hz) const;
    filter::Params currentParams() const;
    // The response's plot y at x = 22..738, computed again only when a value
    // or the rate changed since the last call.
    const std::vector<float>& responseCurve();
    // Where the cutoff handle's centre is drawn.
    juce::Point<float> handleCentre() const;
    juce::String typeName() const;
    juce::String readout() const;

    const int filter;
    const filter::ParamIndex paramIndex;
    IconButton prevType, nextType;
    std::unique_ptr<Knob> cutKnob, resKnob, driveKnob, mixKnob;

    // The displayed spectrum in dB per bin.
    std::array<float, kBins> spectrum{};
    // The tap's sample count at the last analysis; all bits set until then.
    uint64_t lastTapCount = ~uint64_t(0);
    // The engine's rate at the last analysis.
    double sampleRate = 48000.0;
    bool dragging = false;

private:
    // Windows `frame_` and folds its levels into `spectrum`.
    void analyse();
    void endDrag();

    vdsp::FftSetup setup_ = nullptr;
    std::vector<float> window_, frame_, re_, im_;
    std::vector<float> curve_, curveValues_;
    double curveRate_ = 0.0;
};

} // namespace vtl::ui::cards
