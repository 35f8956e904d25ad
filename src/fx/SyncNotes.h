#pragma once

#include <algorithm>
#include <cmath>

// The tempo-sync notes every synced effect knob shares: note 0 "Free", then
// "4 bar" .. "1/256".
namespace vtl::fx {

constexpr int kNumSyncNotes = 20;
constexpr int kNumSyncPositions = 19; // knob positions 0..18, shortest note first

namespace detail {

inline constexpr const char* kSyncNoteNames[kNumSyncNotes] = {
    "Free", "4 bar", "2 bar", "1 bar", "1/2",   "1/2D",  "1/2T", "1/4",  "1/4D",  "1/4T",
    "1/8",  "1/8D",  "1/8T",  "1/16",  "1/16D", "1/16T", "1/32", "1/64", "1/128", "1/256"};

inline constexpr double kSyncNoteQuarters[kNumSyncNotes] = {
    0.0, 16.0, 8.0,       4.0,  2.0,   3.0,       4.0 / 3.0, 1.0,    1.5,     2.0 / 3.0,
    0.5, 0.75, 1.0 / 3.0, 0.25, 0.375, 1.0 / 6.0, 0.125,     0.0625, 0.03125, 0.015625};

inline constexpr int kSyncNoteByLength[kNumSyncPositions] = {19, 18, 17, 16, 15, 13, 12, 14, 10, 9,
                                                             11, 7,  6,  8,  4,  5,  3,  2,  1};

} // namespace detail

// Display name of a note; notes outside 0..19 are clamped.
inline const char* syncNoteName(int note)
{
    return detail::kSyncNoteNames[std::clamp(note, 0, kNumSyncNotes - 1)];
}

// Length of a note (clamped to 1..19) in quarter notes; the bar notes 1..3
// span max(numerator, 1) quarters a bar.
inline double syncNoteQuarters(int note, int numerator)
{
    const double q = detail::kSyncNoteQuarters[std::clamp(note, 1, kNumSyncNotes - 1)];
    return note >= 1 && note <= 3 ? q * double(std::max(numerator, 1)) / 4.0 : q;
}

// The note at a knob position 0..18 (clamped), ordered by increasing length.
inline int syncNoteByLength(int position)
{
    return detail::kSyncNoteByLength[std::clamp(position, 0, kNumSyncPositions - 1)];
}

// The sweep rate in Hz of an inverted rate knob k (0..1) while synced: the
// knob's bottom is "4 bar", its top "1/256". The tempo is taken within
// 1..1000 BPM (a broken tempo as 120).
inline double syncRateHz(float k, int numerator, double tempo)
{
    const double kk = std::clamp(double(k), 0.0, 1.0);
    const int position = int(std::round((1.0 - kk) * 18.0));
    const double quarters = syncNoteQuarters(syncNoteByLength(std::clamp(position, 0, 18)), numerator);
    const double bpm = std::isfinite(tempo) ? std::clamp(tempo, 1.0, 1000.0) : 120.0;
    return 1.0 / (quarters * 60.0 / bpm);
}

} // namespace vtl::fx
