/*
 * Splits a sample into drums, bass, melody and other by weighting its short-time spectrum.
 * separateStems prepares four silent stems and hands them to a Separator, whose run() analyses
 * overlapping frames into a ring and keeps a sorted magnitude history per bin. Once a frame has
 * enough successors in the ring, estimate() rates how steady, broadband or peaked each bin is,
 * computeMasks() turns that into four weights, and resynthesise() adds each weighted frame to its
 * stem. These three share member buffers and must run in that order. As the weights of a bin add
 * up to 1, the stems together give back the source, apart from rounding.
 */
#include "sampler/StemSeparation.h"

#include "content/SampleData.h"
#include "core/Numeric.h"
#include "osc/SampleEngine.h"
#include "platform/Vdsp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vtl::chop {

namespace {

constexpr int kLog2 = 11;
constexpr int kStemSize = 1 << kLog2;
constexpr int kHalf = kStemSize / 2;
constexpr int kStemBins = kHalf + 1;
constexpr int kStemHop = kStemSize / 4;
// An odd count leaves a true centre: the frame being separated has 12 frames before it and 12
// after it.
constexpr int kRing = 25;
constexpr int kLookAhead = kRing / 2;
// 24 bins on either side plus the bin itself give a median over 49 bins.
constexpr int kFreqRadius = 24;
constexpr int kPeakRadius = 5;
constexpr int kPeakSpread = 2;
// Forward and inverse packed FFT give 2N; the squared windows at hop N / 4 add to 2.
constexpr float kOutputScale = 1.0f / 8192.0f;
constexpr int kStems = 4;

// One analysed frame on the packed FFT's scale (twice the DFT); bin 0 holds
// DC and bin 1024 Nyquist, both with imaginary part 0.
struct Spectrum {
    std::array<std::vector<float>, 2> re, im;
    std::vector<float> mag; // summed over the stem channels

    // A mono source leaves the second channel's vectors empty, and filling those does nothing.
    void clear()
    {
        for (auto* list : {&re[0], &re[1], &im[0], &im[1], &mag})
            std::fill(list->begin(), list->end(), 0.0f);
    }
};

std::shared_ptr<SampleData> makeStem(const SampleData& source, int index)
{
    auto s = std::make_shared<SampleData>();
    s->name = source.name.empty() ? Stems::name(index) : source.name + " " + Stems::name(index);
    s->category = "Stem";
    s->path = source.path;
    s->sampleRate = source.sampleRate;
    s->rootNote = source.rootNote;
    s->loopStart = source.loopStart;
    s->loopEnd = source.loopEnd;
    s->markers = source.markers;
    s->numChannels = source.numChannels >= 2 ? 2 : 1;
    s->numFrames = std::max(source.numFrames, 0);
    // Has to start at zero, because resynthesise() adds overlapping frames into it.
    s->left.assign(size_t(s->numFrames), 0.0f);
    if (s->numChannels == 2)
        s->right.assign(size_t(s->numFrames), 0.0f);
    return s;
}

// The value as medians order it: NaN counts as the largest, so that the
// sorted lists stay ordered whatever the input.
float orderable(float v)
{
    return std::isnan(v) ? HUGE_VALF : v;
}

// Replaces one occurrence of `out` by `in` in the ascending list a[0..n).
void replaceSorted(float* a, int n, float out, float in)
{
    const int i = int(std::lower_bound(a, a + n, out) - a);
    const int j = int(std::lower_bound(a, a + n, in) - a);
    if (i >= n)
        return; // not present: cannot happen for lists built from the same values
    // Only the values between the two places move. In 1 3 5 7, replacing 3 by 6 gives i = 1 and j
    // = 3: the 5 moves down and 6 lands at index 2, for 1 5 6 7. Replacing 3 by 0 moves the 1 up
    // instead.
    if (j > i) {
        std::copy(a + i + 1, a + j, a + i);
        a[j - 1] = in;
    } else {
        std::copy_backward(a + j, a + i, a + i + 1);
        a[j] = in;
    }
}

// Holds references to the source and the stems, so both must outlive it, and the stems must exist
// before construction because channel and frame counts come from stems[0]. It owns the FFT setup,
// which is why copying is disabled.
class Separator {
public:
    Separator(const SampleData& source, std::array<std::shared_ptr<SampleData>, kStems>& stems)
        : src_(source),
          stems_(stems),
          channels_(stems[0]->numChannels),
          frames_(stems[0]->numFrames),
          setup_(vdsp::createFftSetup(kLog2)),
          window_(size_t(kStemSize)),
          low_(size_t(kStemBins)),
          ring_(size_t(kRing))
    {
        const double rate = osc::sample::safeRate(source.sampleRate);
        // The square root of a Hann window, applied once before the analysis and once after the
        // inverse transform, so that the product of both is a plain Hann window.
        for (int n = 0; n < kStemSize; ++n)
            window_[size_t(n)] = float(std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kStemSize)));
        for (int k = 0; k < kStemBins; ++k) {
            const double f = rate * k / kStemSize;
            // Bass weight: full up to 150 Hz, none from 300 Hz, with a cosine slope between them
            // that passes 0.5 at 225 Hz.
            low_[size_t(k)] = f <= 150.0 ? 1.0f
                : f >= 300.0             ? 0.0f
                                         : float(0.5 + 0.5 * std::cos(std::numbers::pi * (f - 150.0) / 150.0));
        }
        for (Spectrum& s : ring_) {
            for (int ch = 0; ch < channels_; ++ch) {
                s.re[size_t(ch)].assign(size_t(kStemBins), 0.0f);
                s.im[size_t(ch)].assign(size_t(kStemBins), 0.0f);
            }
            s.mag.assign(size_t(kStemBins), 0.0f);
        }
        buf_.resize(size_t(kStemSize));
        re_.resize(size_t(kHalf));
        im_.resize(size_t(kHalf));
        harmonic_.resize(size_t(kStemBins));
        percussive_.resize(size_t(kStemBins));
        tonal_.resize(size_t(kStemBins));
        for (auto& m : masks_)
            m.resize(size_t(kStemBins));
        window49_.reserve(2 * kFreqRadius + 2);
        // All zeros, just like the ring's magnitudes, so each sorted list matches the ring from
        // the start and replaceSorted() finds the value it has to remove.
        history_.assign(size_t(kStemBins) * kRing, 0.0f);
        leaving_.resize(size_t(kStemBins));
    }

    ~Separator() { vdsp::destroyFftSetup(setup_); }
    Separator(const Separator&) = delete;
    Separator& operator=(const Separator&) = delete;

    void run()
    {
        // Without an FFT setup the stems stay silent.
        if (setup_ == nullptr)
            return;
        // Frame f starts at f * 512 - 2048, so frame 0 lies wholly before the sample and every
        // sample falls into four frames. 1000 sample frames give hops = 5, and frame 5 starts at
        // 512.
        const long long hops = ((long long)frames_ + kStemSize) / kStemHop;
        for (long long f = 0; f <= hops + kLookAhead; ++f) {
            Spectrum& entry = ring_[size_t(f % kRing)];
            // Must be saved before analyse() or clear() overwrites the entry, as the history still
            // holds these values.
            std::copy(entry.mag.begin(), entry.mag.end(), leaving_.begin());
            // The extra rounds past the last frame push silence into the ring, so that the final
            // frames also reach the centre.
            if (f <= hops)
                analyse(f, entry);
            else
                entry.clear();
            for (int k = 0; k < kStemBins; ++k)
                replaceSorted(&history_[size_t(k) * kRing], kRing, orderable(leaving_[size_t(k)]),
                              orderable(entry.mag[size_t(k)]));
            if (f >= kLookAhead) {
                // The ring now spans frames c - 12 to c + 12; before the start of the sample its
                // entries are still zero.
                const long long c = f - kLookAhead;
                const Spectrum& centre = ring_[size_t(c % kRing)];
                estimate(centre);
                computeMasks(centre);
                for (int stem = 0; stem < kStems; ++stem)
                    for (int ch = 0; ch < channels_; ++ch)
                        resynthesise(centre, stem, ch, c);
            }
        }
    }

private:
    const std::vector<float>& input(int ch) const { return ch == 0 ? src_.left : src_.right; }
    std::vector<float>& output(int stem, int ch)
    {
        return ch == 0 ? stems_[size_t(stem)]->left : stems_[size_t(stem)]->right;
    }

    void analyse(long long f, Spectrum& s)
    {
        std::fill(s.mag.begin(), s.mag.end(), 0.0f);
        const long long start = f * kStemHop - kStemSize;
        for (int ch = 0; ch < channels_; ++ch) {
            const std::vector<float>& x = input(ch);
            // A buffer shorter than the stated frame count reads as silence beyond its end.
            const long long end = std::min((long long)frames_, (long long)x.size());
            for (int n = 0; n < kStemSize; ++n) {
                const long long at = start + n;
                buf_[size_t(n)] = at >= 0 && at < end ? x[size_t(at)] * window_[size_t(n)] : 0.0f;
            }
            const vdsp::SplitComplex split{re_.data(), im_.data()};
            // The real transform takes even samples as real parts and odd samples as imaginary
            // parts.
            vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(buf_.data()), 2, split, 1, kHalf);
            vdsp::fftZrip(setup_, split, kLog2, vdsp::FftDirection::Forward);
            std::vector<float>& re = s.re[size_t(ch)];
            std::vector<float>& im = s.im[size_t(ch)];
            // The packed result keeps Nyquist in the imaginary part of bin 0. Giving it a bin of
            // its own lets the medians and masks treat all bins alike; resynthesise() packs it
            // again.
            re[0] = re_[0];
            im[0] = 0.0f;
            re[size_t(kHalf)] = im_[0];
            im[size_t(kHalf)] = 0.0f;
            for (int k = 1; k < kHalf; ++k) {
                re[size_t(k)] = re_[size_t(k)];
                im[size_t(k)] = im_[size_t(k)];
            }
            // Summing the channels gives one set of masks for both, so a bin keeps its left-right
            // balance in every stem.
            for (int k = 0; k < kStemBins; ++k)
                s.mag[size_t(k)] += std::hypot(re[size_t(k)], im[size_t(k)]);
        }
    }

    // Harmonic (time median), percussive (frequency median) and tonal weights.
    void estimate(const Spectrum& centre)
    {
        // The time median reads the ring's sorted history; the frequency
        // median slides a sorted window of up to 49 bins along the frame.
        window49_.clear();
        // Bin 0 has no lower neighbours, so the window starts with bins 0 to 24 and grows to 49
        // values by bin 24, then shrinks again near the top.
        for (int k = 0; k <= kFreqRadius; ++k)
            window49_.push_back(orderable(centre.mag[size_t(k)]));
        std::sort(window49_.begin(), window49_.end());
        for (int k = 0; k < kStemBins; ++k) {
            // The middle of 25 sorted values. A short hit fills few of the frames and hardly moves
            // it, while a held note does.
            harmonic_[size_t(k)] = history_[size_t(k) * kRing + kRing / 2];
            // The median across neighbouring bins: a narrow partial barely shows in it, a
            // broadband hit does.
            percussive_[size_t(k)] = window49_[window49_.size() / 2];
            const int leaving = k - kFreqRadius, entering = k + kFreqRadius + 1;
            if (leaving >= 0) {
                // Looks for the same orderable() value that was inserted, so the search lands on
                // an equal entry.
                const auto at =
                    std::lower_bound(window49_.begin(), window49_.end(), orderable(centre.mag[size_t(leaving)]));
                if (at != window49_.end())
                    window49_.erase(at);
            }
            if (entering < kStemBins) {
                const float v = orderable(centre.mag[size_t(entering)]);
                window49_.insert(std::lower_bound(window49_.begin(), window49_.end(), v), v);
            }
        }
        std::fill(tonal_.begin(), tonal_.end(), 0.0f);
        const std::vector<float>& h = harmonic_;
        for (int k = 1; k < kStemBins - 1; ++k) {
            // Only local maxima of the harmonic curve count as peaks; equal neighbours are
            // allowed.
            if (!(h[size_t(k)] >= h[size_t(k - 1)] && h[size_t(k)] >= h[size_t(k + 1)]))
                continue;
            float low = h[size_t(k)];
            for (int j = std::max(k - kPeakRadius, 0); j <= std::min(k + kPeakRadius, kStemBins - 1); ++j)
                low = std::min(low, h[size_t(j)]);
            // Compares the peak with the lowest value within 5 bins: a ratio of 2 or less gives 0,
            // 4 gives 0.5, and 6 or more gives 1.
            const float q = clampSafe(float((double(h[size_t(k)]) / (double(low) + 1e-12) - 2.0) * 0.25), 0.0f, 1.0f);
            // Covers the peak's flanks too; where two peaks overlap, the stronger weight stays.
            for (int j = std::max(k - kPeakSpread, 0); j <= std::min(k + kPeakSpread, kStemBins - 1); ++j)
                tonal_[size_t(j)] = std::max(tonal_[size_t(j)], q);
        }
    }

    // Drums, bass, melody and other masks; they add up to 1 in every bin.
    void computeMasks(const Spectrum& centre)
    {
        for (int k = 0; k < kStemBins; ++k) {
            const double h = harmonic_[size_t(k)], p = percussive_[size_t(k)], x = centre.mag[size_t(k)];
            const double power = h * h + p * p;
            // With h = 1 and p = 2 the share is 4 / 5 = 0.8. A practically silent bin gets 0.5,
            // which avoids dividing zero by zero.
            const double share = power > 1e-20 ? p * p / power : 0.5;
            // Measures how far the frame rises above its own time median: 1.3 times gives 0, 1.65
            // times 0.5, twice or more 1. Through `low` it counts only in the bass range, where it
            // moves sudden onsets from bass to drums.
            const double transient = clampSafe((x / (h + 1e-12) - 1.3) / 0.7, 0.0, 1.0);
            const double low = low_[size_t(k)];
            const float drums = float(std::max(share, low * transient));
            // Each weight is taken from what the previous ones left. With drums 0.2, low 0.5 and
            // tonal 0.25, bass is 0.4, the rest 0.4, melody 0.1 and other 0.3, 1 in total.
            const float bass = float(low) * (1.0f - drums);
            const float rest = (1.0f - drums) - bass;
            const float melody = tonal_[size_t(k)] * rest;
            masks_[0][size_t(k)] = drums;
            masks_[1][size_t(k)] = bass;
            masks_[2][size_t(k)] = melody;
            masks_[3][size_t(k)] = rest - melody;
        }
    }

    void resynthesise(const Spectrum& centre, int stem, int ch, long long c)
    {
        const std::vector<float>& m = masks_[size_t(stem)];
        const std::vector<float>& re = centre.re[size_t(ch)];
        const std::vector<float>& im = centre.im[size_t(ch)];
        re_[0] = re[0] * m[0];
        // Nyquist goes back into the imaginary part of bin 0, where the packed inverse transform
        // expects it.
        im_[0] = re[size_t(kHalf)] * m[size_t(kHalf)];
        for (int k = 1; k < kHalf; ++k) {
            re_[size_t(k)] = re[size_t(k)] * m[size_t(k)];
            im_[size_t(k)] = im[size_t(k)] * m[size_t(k)];
        }
        const vdsp::SplitComplex split{re_.data(), im_.data()};
        vdsp::fftZrip(setup_, split, kLog2, vdsp::FftDirection::Inverse);
        vdsp::ztoc(split, 1, reinterpret_cast<vdsp::Complex*>(buf_.data()), 2, kHalf);
        std::vector<float>& out = output(stem, ch);
        // The same start as in analyse(). Clipping to the stem comes next: frame 1 starts at
        // -1536, so only its last 512 values are written, and frame 0 writes nothing.
        const long long start = c * kStemHop - kStemSize;
        const int from = int(std::max(0LL, -start));
        const int to = int(std::min((long long)kStemSize, (long long)frames_ - start));
        for (int n = from; n < to; ++n)
            out[size_t(start + n)] += buf_[size_t(n)] * window_[size_t(n)] * kOutputScale;
    }

    const SampleData& src_;
    std::array<std::shared_ptr<SampleData>, kStems>& stems_;
    const int channels_;
    const int frames_;
    vdsp::FftSetup setup_;
    std::vector<float> window_, low_;
    std::vector<Spectrum> ring_;
    std::vector<float> buf_, re_, im_;
    std::vector<float> harmonic_, percussive_, tonal_;
    std::array<std::vector<float>, kStems> masks_;
    std::vector<float> history_; // per bin, the ring's magnitudes in ascending order
    std::vector<float> leaving_; // the magnitudes of the entry being replaced
    std::vector<float> window49_;
};

} // namespace

const char* Stems::name(int index)
{
    static constexpr std::array<const char*, kStems> kNames{"Drums", "Bass", "Melody", "Other"};
    // Out-of-range indices take the nearest name: -1 gives Drums, 9 gives Other. The order must
    // match that of masks_ in computeMasks().
    return kNames[size_t(std::clamp(index, 0, kStems - 1))];
}

// Returns four allocated stems in every case; for an empty source they are silent and their peak
// is not computed.
Stems separateStems(const SampleData& source)
{
    std::array<std::shared_ptr<SampleData>, kStems> stems;
    for (int i = 0; i < kStems; ++i)
        stems[size_t(i)] = makeStem(source, i);

    if (source.numFrames >= 1 && !source.left.empty()) {
        Separator(source, stems).run();
        for (auto& s : stems) {
            // One peak across both channels; the empty right buffer of a mono stem adds nothing.
            float peak = 0.0f;
            for (const std::vector<float>* buf : {&s->left, &s->right})
                for (float v : *buf)
                    peak = std::max(peak, std::abs(v));
            s->peak = peak;
        }
    }
    return Stems{stems[0], stems[1], stems[2], stems[3]};
}

} // namespace vtl::chop
