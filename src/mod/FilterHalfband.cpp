/*
 * Designs the allpass coefficients of a half-band filter and uses them to double or halve the
 * sample rate. Each direction runs two three-section chains whose memories live in a
 * HalfbandState, so a stream needs its own state per direction and channel, carried from block to
 * block. The pair versions load two such states into vector lanes, run both channels and both
 * paths together and write the states back.
 */
#include "mod/FilterHalfband.h"

#include "core/Lanes.h"

#include <cmath>

namespace vtl::filter {

namespace {

// Elliptic half-band design of order 13 with a transition band of 0.04 (of
// the doubled rate).
HbCoefs designSix()
{
    double c[6];
    designHalfband(c, 6, 0.04);
    HbCoefs out{};
    for (int i = 0; i < 6; ++i)
        out.c[i] = float(c[i]);
    return out;
}

// One path: three first-order allpass sections in series.
inline float runPath(HalfbandState& s, const HbCoefs& hb, int path, float x)
{
    // Each section computes y = x1 + c (x - y1), a first-order allpass, so a path changes phase
    // but not level. Its output feeds the next section.
    for (int sec = 0; sec < 3; ++sec) {
        const float c = hb.c[2 * sec + path];
        const float y = s.x1[path][sec] + (x - s.y1[path][sec]) * c;
        s.x1[path][sec] = x;
        s.y1[path][sec] = y;
        x = y;
    }
    return x;
}

} // namespace

void designHalfband(double* coef, int n, double transition)
{
    // A null pointer or a count below 1 leaves coef untouched.
    if (coef == nullptr || n <= 0)
        return;
    const double pi = std::acos(-1.0);
    const double q = halfbandNome(transition);
    // transition has to lie between 0 and 0.5: k falls to 0 at 0.5, and w2 / k below needs it
    // positive.
    const double k = std::pow(std::tan((1.0 - 2.0 * transition) * pi / 4.0), 2.0);
    const int order = 2 * n + 1;
    for (int i = 0; i < n; ++i) {
        const double c = i + 1;
        double num = 0.0;
        // The powers of q shrink so fast that few terms count: for a transition of 0.04 q is about
        // 0.058, and the term at j = 9 is already below 1e-100.
        for (int j = 0; j < 200; ++j) {
            const double term =
                ((j & 1) ? -1.0 : 1.0) * std::pow(q, double(j * (j + 1))) * std::sin((2 * j + 1) * c * pi / order);
            num += term;
            if (std::abs(term) <= 1e-100)
                break;
        }
        num *= std::pow(q, 0.25);
        // Starting at one half instead of 1 absorbs the factor 2 of both theta series, which then
        // cancels in num / den.
        double den = 0.5;
        for (int j = 1; j <= 200; ++j) {
            const double term =
                ((j & 1) ? -1.0 : 1.0) * std::pow(q, double(j * j)) * std::cos(2.0 * j * c * pi / order);
            den += term;
            if (std::abs(term) <= 1e-100)
                break;
        }
        const double w = num / den;
        const double w2 = w * w;
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        coef[i] = (1.0 - x) / (1.0 + x);
    }
}

double halfbandNome(double transition)
{
    const double pi = std::acos(-1.0);
    const double k = std::pow(std::tan((1.0 - 2.0 * transition) * pi / 4.0), 2.0);
    const double kp = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kp) / (1.0 + kp);
    const double e4 = std::pow(e, 4.0);
    return e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
}

const HbCoefs& halfbandCoefs()
{
    static const HbCoefs coefs = designSix();
    return coefs;
}

void halfbandUp(HalfbandState& s, const HbCoefs& hb, const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        // Path 0 yields the even outputs and path 1 the odd ones. in and out must not overlap, as
        // out[2 * i] is written before in[i] is read again.
        out[2 * i] = halfbandFlush(runPath(s, hb, 0, in[i]));
        out[2 * i + 1] = halfbandFlush(runPath(s, hb, 1, in[i]));
    }
}

void halfbandDown(HalfbandState& s, const HbCoefs& hb, const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        // Path 0 takes the later sample of the pair and path 1 the earlier, mirroring halfbandUp.
        // A settled constant 1 gives 0.5 (1 + 1) = 1, while alternating 1, -1 gives 0.5 (-1 + 1) =
        // 0.
        const float a = runPath(s, hb, 0, in[2 * i + 1]);
        const float b = runPath(s, hb, 1, in[2 * i]);
        out[i] = halfbandFlush(0.5f * (a + b));
    }
}

void halfbandUpPair(HalfbandState (&s)[2], const HbCoefs& hb, const float* const (&in)[2], float* const (&out)[2],
                    int n)
{
    HalfbandLanes st(s, hb);
    for (int i = 0; i < n; ++i) {
        const Lanes y = flushBelow(st.run(Lanes{in[0][i], in[1][i], in[0][i], in[1][i]}), 1e-15f);
        for (int c = 0; c < 2; ++c) {
            out[c][2 * i] = y[c];
            out[c][2 * i + 1] = y[2 + c];
        }
    }
    // The loop advanced only the lane copies; without this the next block would resume from old
    // memories.
    st.store(s);
}

void halfbandDownPair(HalfbandState (&s)[2], const HbCoefs& hb, const float* const (&in)[2], float* const (&out)[2],
                      int n)
{
    HalfbandLanes st(s, hb);
    for (int i = 0; i < n; ++i) {
        // Lanes 0 and 1 carry the later samples for path 0, lanes 2 and 3 the earlier ones for
        // path 1, so y[c] and y[2 + c] are one channel's two halves.
        const Lanes y = st.run(Lanes{in[0][2 * i + 1], in[1][2 * i + 1], in[0][2 * i], in[1][2 * i]});
        for (int c = 0; c < 2; ++c)
            out[c][i] = halfbandFlush(0.5f * (y[c] + y[2 + c]));
    }
    st.store(s);
}

} // namespace vtl::filter
