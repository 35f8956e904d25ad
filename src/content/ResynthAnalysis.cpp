/*
 * Turns a sample into frames of tracked partials and band noise levels. analyseForResynth mixes
 * the sample to mono, builds an Analyser, sizes the output from its hop and then runs it. For each
 * frame a spectrum is taken, its peaks are found, the peaks are assigned to slots that persist
 * between frames, and the noise is measured from the bins away from the peaks. These steps hand
 * their results on through member buffers, so their order is fixed, and each spectrum is kept for
 * one more frame to measure phase advance. A stopped analysis returns null.
 */
#include "content/ResynthAnalysis.h"

#include "content/LateFree.h"
#include "content/SampleData.h"
#include "core/Decibels.h"
#include "core/WorkStop.h"
#include "platform/Vdsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl {

namespace {

constexpr int kSlots = 96;
// Twice the slot count: peaks that get no slot still mask their bins in measureNoise.
constexpr int kMaxPeaks = 192;
constexpr int kBands = ResynthData::kNoiseBands;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Peak {
    float freq; // Hz
    float amp;  // linear
};

// x wrapped to [-pi, pi].
double wrapPhase(double x)
{
    return x - kTwoPi * std::round(x / kTwoPi);
}

// The FFT size's log2 for a rate: 11 at 48 kHz, one more per octave above,
// between 10 and 13.
int fftLog2(double rate)
{
    // Rounding in octaves keeps nearby rates on one size: 44.1 kHz gives -0.12, so 0, and log2
    // stays 11; 96 kHz gives 12.
    const double o = std::round(std::log2(rate / 48000.0));
    return 11 + int(std::clamp(o, -1.0, 2.0));
}

// The analysed signal into `mono`: at most 60 s, the mean of both channels
// when the second channel covers the length, else the first channel alone.
// False once `stop` stopped it.
bool monoOf(const SampleData& s, double rate, const WorkStop& stop, std::vector<float>& mono)
{
    const double cap = std::floor(rate * 60.0);
    // Bounded by the data actually in the first channel as well as by numFrames, and a negative
    // count becomes zero. At 48 kHz the cap is 2,880,000 frames.
    long long length = std::min<long long>(s.numFrames, (long long)s.left.size());
    length = std::max(0LL, std::min(length, (long long)cap));
    mono.reserve(static_cast<size_t>(length));
    const bool both = s.numChannels > 1 && (long long)s.right.size() >= length;
    return stop.inPieces(static_cast<size_t>(length), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            mono.push_back(both ? (s.left[i] + s.right[i]) * 0.5f : s.left[i]);
    });
}

// The per-call state of one analysis: window, FFT buffers, tracker.
class Analyser {
public:
    // Keeps references to `mono`, `out` and `stop`, which must outlive it. Nothing in `out` is
    // read here, so the caller can ask for hop() first and size the frames before run().
    Analyser(const std::vector<float>& mono, double rate, ResynthData& out, const WorkStop& stop)
        : mono_(mono),
          out_(out),
          stop_(stop),
          log2n_(fftLog2(rate)),
          n_(1 << log2n_),
          half_(n_ / 2),
          hop_(n_ / 8),
          binHz_(rate / double(n_))
    {
        window_.resize(size_t(n_));
        for (int i = 0; i < n_; ++i) {
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(n_));
            window_[size_t(i)] = float(w);
            // The window's sum scales sine peaks to amplitudes, and the sum of its squares scales
            // noise power.
            s1_ += w;
            s2_ += w * w;
        }
        for (int b = 0; b < kBands; ++b) {
            const double loHz = 40.0 * std::pow(500.0, double(b) / kBands);
            const double hiHz = 40.0 * std::pow(500.0, double(b + 1) / kBands);
            // Bands are evenly spaced in log frequency from 40 Hz to 20 kHz, and the upper bin is
            // exclusive, so neighbours share no bin. At 48 kHz the first edge is 40 / 23.4375 =
            // 1.71, so bin 2. A narrow band may hold no bin at all.
            const double lo = std::ceil(loHz / binHz_);
            lo_[b] = lo <= 0.0 ? 1 : int(std::min(lo, double(half_)));
            hi_[b] = std::max(lo_[b], int(std::min(std::ceil(hiHz / binHz_), double(half_))));
        }
        float peak = 0.0f;
        stopped_ = !stop_.inPieces(mono_.size(), [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                peak = std::max(peak, std::abs(mono_[i]));
        });
        // A sine at the signal's peak level would reach peak * s1_ / 2 in the spectrum, so this
        // lies 100 dB below it. The 1e-9 minimum keeps the threshold above zero, so silence yields
        // no peaks.
        floor_ = std::max(1e-5 * (s1_ / 2.0) * double(peak), 1e-9);

        buf_.resize(size_t(n_));
        re_.resize(size_t(half_));
        im_.resize(size_t(half_));
        prevRe_.resize(size_t(half_));
        prevIm_.resize(size_t(half_));
        mag_.resize(size_t(half_ + 1));
        mask_.resize(size_t(half_ + 1));
        peaks_.reserve(512);
    }

    int hop() const { return hop_; }
    // Whether `stop` ended the analysis.
    bool stopped() const { return stopped_; }

    // Fills every frame of out_ (sized by the caller). False when no FFT
    // setup could be made, or once `stop` stopped it.
    bool run()
    {
        if (stopped_)
            return false;
        vdsp::FftSetup setup = vdsp::createFftSetup(log2n_);
        // stopped_ stays false here, which is how the caller tells a missing setup from a stopped
        // analysis.
        if (setup == nullptr)
            return false;
        for (int f = 0; f < out_.frames; ++f) {
            if (stop_.stopped()) {
                // Leaves by break so that the setup is still destroyed; the frames written so far
                // are discarded by the caller.
                stopped_ = true;
                break;
            }
            transform(setup, f);
            pickPeaks(f);
            track(f);
            measureNoise(f);
            // pickPeaks compares phases with the previous frame, so the spectrum is kept by
            // swapping buffers; transform overwrites the older one.
            std::swap(re_, prevRe_);
            std::swap(im_, prevIm_);
        }
        vdsp::destroyFftSetup(setup);
        return !stopped_;
    }

private:
    // Windowed FFT of frame f into re_/im_ (twice the transform) and mag_.
    void transform(vdsp::FftSetup setup, int f)
    {
        // Frame f is centred on sample f * hop_, so the first frame starts half a window before
        // the signal. Positions outside the signal read as zero.
        const long long start = (long long)f * hop_ - half_;
        const long long length = (long long)mono_.size();
        for (int i = 0; i < n_; ++i) {
            const long long at = start + i;
            buf_[size_t(i)] = at >= 0 && at < length ? mono_[size_t(at)] * window_[size_t(i)] : 0.0f;
        }
        const vdsp::SplitComplex split{re_.data(), im_.data()};
        // The real transform works in place on split data, with even samples in the real part and
        // odd ones in the imaginary part.
        vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(buf_.data()), 2, split, 1, half_);
        vdsp::fftZrip(setup, split, log2n_, vdsp::FftDirection::Forward);
        // The packed result holds DC in re_[0] and Nyquist in im_[0], both purely real. Neither
        // counts towards frameMax_, so an offset in the signal does not raise the peak threshold.
        mag_[0] = 0.5f * std::abs(re_[0]);
        mag_[size_t(half_)] = 0.5f * std::abs(im_[0]);
        frameMax_ = 0.0f;
        for (int k = 1; k < half_; ++k) {
            const float m = 0.5f * std::sqrt(re_[size_t(k)] * re_[size_t(k)] + im_[size_t(k)] * im_[size_t(k)]);
            mag_[size_t(k)] = m;
            frameMax_ = std::max(frameMax_, m);
        }
    }

    double phaseAt(const std::vector<float>& re, const std::vector<float>& im, int k) const
    {
        return std::atan2(double(im[size_t(k)]), double(re[size_t(k)]));
    }

    // Local maxima that stand out from their surroundings, refined in dB and,
    // from the second frame on, by the phase advance; loudest first, at most
    // kMaxPeaks.
    void pickPeaks(int f)
    {
        peaks_.clear();
        const float threshold = float(std::max(0.0003 * double(frameMax_), floor_));
        const float* m = mag_.data();
        // The range keeps m[k + 3] within the half_ + 1 magnitudes.
        for (int k = 2; k <= half_ - 3; ++k) {
            const float v = m[k];
            // Strict on the low side and not on the high side, so two equal neighbouring bins give
            // one peak, the lower bin.
            if (!(v >= threshold && v > m[k - 1] && v >= m[k + 1] && v > m[k - 2] && v >= m[k + 2]))
                continue;
            const float lowSide = std::min({m[std::max(k - 3, 0)], m[k - 2], m[k - 1]});
            const float highSide = std::min({m[k + 1], m[k + 2], m[k + 3]});
            // The peak must stand 12 dB above the lowest of three bins on either side, which
            // rejects ripples on a broad hump.
            if (!(v >= 4.0f * lowSide && v >= 4.0f * highSide))
                continue;
            const double a = 20.0 * std::log10(double(m[k - 1]) + 1e-20);
            const double b = 20.0 * std::log10(double(v) + 1e-20);
            const double c = 20.0 * std::log10(double(m[k + 1]) + 1e-20);
            const double den = a - 2.0 * b + c;
            // Vertex of a parabola through three dB values, in bins from k. For -6, 0 and -12 dB,
            // den is -18 and d is 3 / -18 = -0.17, and the height becomes 0.25 dB. A flat top
            // keeps d at 0.
            const double d = std::abs(den) <= 1e-9 ? 0.0 : std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
            const double db = b - 0.25 * (a - c) * d;
            double offset = d;
            if (f > 0) {
                // A tone exactly on bin k advances by 2 pi k hop_ / n_ between frames; what is
                // left over, wrapped, gives its distance from the bin. With hop_ at n_ / 8, a
                // surplus of pi / 4 means one bin.
                const double advance = phaseAt(re_, im_, k) - phaseAt(prevRe_, prevIm_, k)
                    - kTwoPi * double(k) * double(hop_) / double(n_);
                const double dev = wrapPhase(advance) * double(n_) / (kTwoPi * double(hop_));
                // The phase estimate covers up to 4 bins either way, so it is taken only where it
                // agrees with the parabola; a new or disturbed tone falls back to d.
                if (std::abs(dev - d) < 0.6)
                    offset = dev;
            }
            // A sine of amplitude A peaks at A * s1_ / 2 in the spectrum, hence the factor 2 /
            // s1_.
            peaks_.push_back(Peak{float((double(k) + offset) * binHz_), float(dbToGainPow(db) * 2.0 / s1_)});
        }
        std::sort(peaks_.begin(), peaks_.end(), [](const Peak& x, const Peak& y) { return x.amp > y.amp; });
        if (peaks_.size() > size_t(kMaxPeaks))
            peaks_.resize(size_t(kMaxPeaks));
    }

    // Continues, starts or steals slots for the frame's peaks.
    void track(int f)
    {
        float* freqs = out_.freqs.data() + size_t(f) * kSlots;
        float* amps = out_.amps.data() + size_t(f) * kSlots;
        float* prevFreqs = f > 0 ? freqs - kSlots : nullptr;
        float* prevAmps = f > 0 ? amps - kSlots : nullptr;
        const float root = out_.root;
        bool claimed[kSlots] = {};
        used_.assign(peaks_.size(), false);

        auto write = [&](int s, const Peak& p) {
            claimed[s] = true;
            freqs[s] = p.freq / root;
            amps[s] = p.amp;
        };

        // First pass: peaks choose in order of loudness, each taking the nearest unclaimed slot
        // that sounded in the previous frame, so a loud partial keeps its track before a quiet one
        // can take it.
        for (size_t i = 0; i < peaks_.size(); ++i) {
            const Peak& p = peaks_[i];
            int best = -1;
            float bestDist = 0.0f;
            for (int s = 0; s < kSlots; ++s) {
                if (!active_[s] || claimed[s])
                    continue;
                const float dist = std::abs(last_[s] - p.freq);
                // The reach is 4 % of the slot's last frequency but at least 1.5 bins. At 48 kHz
                // that minimum is 35 Hz and rules below about 879 Hz; at 1000 Hz the reach is 40
                // Hz.
                const float reach = float(std::max(0.04 * double(last_[s]), 1.5 * binHz_));
                if (dist < reach && (best < 0 || dist < bestDist)) {
                    best = s;
                    bestDist = dist;
                }
            }
            if (best >= 0) {
                write(best, p);
                used_[i] = true;
            }
        }

        for (size_t i = 0; i < peaks_.size(); ++i) {
            if (used_[i])
                continue;
            const Peak& p = peaks_[i];
            int slot = -1;
            // A slot that sounded in the previous frame but found no peak is not free yet: it
            // needs this frame to fall to zero.
            for (int s = 0; s < kSlots && slot < 0; ++s)
                if (!active_[s] && !claimed[s])
                    slot = s;
            if (slot < 0) {
                int weakest = -1;
                for (int s = 0; s < kSlots; ++s)
                    if (claimed[s] && (weakest < 0 || amps[s] < amps[weakest]))
                        weakest = s;
                // With no free slot, the weakest one claimed in this frame is taken only if the
                // new peak is more than twice as loud: 0.1 yields to 0.21 but not to 0.2.
                // Otherwise the peak is dropped from the tracks.
                if (weakest >= 0 && amps[weakest] < 0.5f * p.amp)
                    slot = weakest;
            }
            if (slot < 0)
                continue;
            write(slot, p);
            if (f > 0) {
                // The new partial fades in from silence at its own pitch.
                prevFreqs[slot] = freqs[slot];
                prevAmps[slot] = 0.0f;
            }
        }

        for (int s = 0; s < kSlots; ++s) {
            active_[s] = claimed[s];
            if (claimed[s]) {
                last_[s] = freqs[s] * root;
            } else {
                amps[s] = 0.0f;
                // A silent slot holds its last ratio, so its frequency does not jump to zero while
                // the amplitude falls.
                freqs[s] = f > 0 ? prevFreqs[s] : 0.0f;
            }
        }
    }

    // Band levels of what the peaks leave: bins within 4 of a peak are
    // masked, and the unmasked bins stand for the whole band.
    void measureNoise(int f)
    {
        std::fill(mask_.begin(), mask_.end(), uint8_t(0));
        for (const Peak& p : peaks_) {
            const long c = std::lround(double(p.freq) / binHz_);
            for (long j = std::max(c - 4, 0L); j <= std::min(c + 4, long(half_)); ++j)
                mask_[size_t(j)] = 1;
        }
        // The peaks are sorted loudest first, so the front one is the strongest.
        const double strongest = peaks_.empty() ? 0.0 : double(peaks_.front().amp);
        float* levels = out_.noise.data() + size_t(f) * kBands;
        for (int b = 0; b < kBands; ++b) {
            double sum = 0.0;
            int count = 0;
            for (int j = lo_[b]; j < hi_[b]; ++j)
                if (mask_[size_t(j)] == 0) {
                    sum += double(mag_[size_t(j)]) * double(mag_[size_t(j)]);
                    ++count;
                }
            // An empty or fully masked band keeps the zero that the caller filled in.
            if (count == 0)
                continue;
            // Scales the unmasked power up to the full band width and turns it into signal power.
            // White noise with an RMS of 0.1 reads 0.05 in a band that spans a quarter of the
            // bins.
            const double e = sum * double(hi_[b] - lo_[b]) / double(count) / (s2_ * double(half_));
            const double level = std::sqrt(std::max(e, 0.0));
            // Levels more than 46 dB below the strongest peak are dropped: with a peak of 0.5,
            // anything under 0.0025 becomes zero.
            levels[b] = level < 0.005 * strongest ? 0.0f : float(level);
        }
    }

    const std::vector<float>& mono_;
    ResynthData& out_;
    const WorkStop& stop_;
    bool stopped_ = false;
    // Initialised in this order, each from the one before, so the declarations must not be
    // reordered.
    const int log2n_, n_, half_, hop_;
    const double binHz_;
    double s1_ = 0.0, s2_ = 0.0, floor_ = 1e-9;
    int lo_[kBands] = {}, hi_[kBands] = {};
    std::vector<float> window_, buf_, re_, im_, prevRe_, prevIm_, mag_;
    std::vector<uint8_t> mask_;
    std::vector<Peak> peaks_;
    std::vector<bool> used_;
    float frameMax_ = 0.0f;
    bool active_[kSlots] = {};
    // In Hz, and meaningful only where active_ is set.
    float last_[kSlots] = {};
};

} // namespace

std::shared_ptr<const ResynthData> analyseForResynth(const SampleData& sample, const std::atomic<bool>* stopFlag)
{
    const WorkStop stop(WorkStep::Analysis, stopFlag);
    auto out = std::make_shared<ResynthData>();
    // A rate that is not a positive number (NaN included) reads as 48 kHz.
    const double rate = sample.sampleRate > 0.0 && std::isfinite(sample.sampleRate) ? sample.sampleRate : 48000.0;
    // A root outside the MIDI notes (or not a number) would make ratios meaningless.
    const float rootNote = std::isfinite(sample.rootNote) ? std::clamp(sample.rootNote, 0.0f, 127.0f) : 60.0f;
    // In a sample that a thread of its own frees when it is large.
    const std::shared_ptr<SampleData> mix = makeLateFreedSample();
    // One minute at 48 kHz is about 11.5 MB and is deleted in place; at 384 kHz it is about 92 MB
    // and goes to the freeing thread.
    const std::vector<float>& mono = mix->left;
    if (!monoOf(sample, rate, stop, mix->left))
        return nullptr;

    out->name = sample.name;
    out->sampleRate = rate;
    // Note 69 is 440 Hz and note 60 about 261.6 Hz. The clamped note keeps the root at 8.18 Hz or
    // more, so track can divide by it.
    out->root = float(440.0 * std::exp2((double(rootNote) - 69.0) / 12.0));
    out->partials = kSlots;
    Analyser analyser(mono, rate, *out, stop);
    if (analyser.stopped())
        return nullptr;
    out->hop = analyser.hop();
    // One frame more than the whole hops, so an empty signal still gets a frame; 48,000 samples
    // with a hop of 256 give 187 + 1 = 188.
    out->frames = int32_t(mono.size() / size_t(out->hop) + 1);
    out->freqs.assign(size_t(out->frames) * kSlots, 0.0f);
    out->amps.assign(size_t(out->frames) * kSlots, 0.0f);
    out->noise.assign(size_t(out->frames) * kBands, 0.0f);
    if (!analyser.run()) {
        if (analyser.stopped())
            return nullptr;
        // No transform: one silent frame.
        out->frames = 1;
        out->freqs.assign(kSlots, 0.0f);
        out->amps.assign(kSlots, 0.0f);
        out->noise.assign(kBands, 0.0f);
    }
    return out;
}

} // namespace vtl
