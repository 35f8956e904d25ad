#include "mod/FilterLadder.h"

#include "core/Decibels.h"
#include "mod/FilterSlot.h"

#include <array>
#include <cmath>
#include <numbers>

namespace vtl::filter {

namespace {

struct Flavour {
    float resMax;  // k at full resonance
    float resComp; // input gain per unit of k, low-pass tap sets only
    float inSat;   // input shaper ceiling
    float fbSat;   // feedback shaper ceiling
    float inGain;
    float fbHighpassHz; // 0: no high pass in the feedback path
    int stageShape;     // 0 linear, 1 symmetric, 2 asymmetric
    float outGain;
    float followOct; // cutoff rise of the input follower; 0: none
};

constexpr Flavour kFlav[8] = {
    {4.1f, 0.5f, 1.6f, 2.0f, 1.0f, 0.0f, 0, 1.0f, 0.0f},    // standard ladder and pole mix
    {4.3f, 0.3f, 1.2f, 1.4f, 1.2f, 60.0f, 2, 1.1f, 0.0f},   // Diode
    {4.4f, 0.6f, 1.2f, 1.2f, 1.3f, 120.0f, 2, 1.1f, 0.0f},  // Acid
    {4.75f, 0.6f, 1.0f, 0.6f, 2.5f, 120.0f, 2, 0.9f, 0.0f}, // Acid Scream
    {3.6f, 1.0f, 4.0f, 4.0f, 1.0f, 0.0f, 0, 1.0f, 0.0f},    // German
    {4.1f, 0.5f, 1.0f, 1.6f, 1.6f, 0.0f, 2, 1.0f, 0.0f},    // Germanium
    {4.1f, 0.5f, 1.6f, 2.0f, 1.0f, 0.0f, 1, 1.0f, 1.5f},    // French
    {4.4f, 0.2f, 0.9f, 1.2f, 1.5f, 0.0f, 1, 1.4f, 0.0f},    // Raw
};

constexpr int kGermanium = 5;
constexpr int kFrench = 6;

// Symmetric and asymmetric stage shapers.
inline float shapeSym(float y)
{
    return 2.0f * tanhApprox(y * 0.5f);
}
inline float shapeAsym(float y)
{
    return y >= 0.0f ? tanhApprox(y * 0.7692308f) * 1.3f : tanhApprox(y * 1.25f) * 0.8f;
}
inline Lanes shapeSym(Lanes y)
{
    return 2.0f * tanhApprox(y * 0.5f);
}
inline Lanes shapeAsym(Lanes y)
{
    return pick(y >= 0.0f, tanhApprox(y * 0.7692308f) * 1.3f, tanhApprox(y * 1.25f) * 0.8f);
}

void setTaps(float* m, float m0, float m1, float m2, float m3, float m4)
{
    m[0] = m0;
    m[1] = m1;
    m[2] = m2;
    m[3] = m3;
    m[4] = m4;
}

// Tap mix of the row; returns true for the low-pass tap sets.
bool chooseTaps(const TypeDef& def, int ctxPoles, float* m)
{
    if (def.algo == 2) {
        switch (def.variant) {
        case 0: setTaps(m, 0, 1, 0, 0, 0); return true;
        case 1: setTaps(m, 1, -1, 0, 0, 0); return false;
        case 2: setTaps(m, 1, -2, 1, 0, 0); return false;
        case 3: setTaps(m, 1, -3, 3, -1, 0); return false;
        case 4: setTaps(m, 0, 2, -2, 0, 0); return false;
        case 5: setTaps(m, 0, 2.6f, -5.2f, 2.6f, 0); return false;
        case 6: setTaps(m, 0, 0, 4, -8, 4); return false;
        case 7: setTaps(m, 1, -2, 2, 0, 0); return false;
        default: setTaps(m, 1, -4, 4, 0, 0); return false;
        }
    }
    int p = def.poles;
    if (def.featured)
        p = ctxPoles + (def.poles >= 10 ? 10 : 0);
    if (p >= 10) {
        switch (p - 10) {
        case 1: setTaps(m, 1, -1, 0, 0, 0); break;
        case 2: setTaps(m, 1, -2, 1, 0, 0); break;
        case 3: setTaps(m, 1, -3, 3, -1, 0); break;
        default: setTaps(m, 1, -4, 6, -4, 1); break;
        }
        return false;
    }
    const int n = std::clamp(p, 1, 4);
    setTaps(m, 0, 0, 0, 0, 0);
    m[n] = 1.0f;
    return true;
}

// Whether 1 / x is exact: x is a power of two.
constexpr bool exactReciprocal(float x)
{
    if (!(x > 0.0f) || x > 1e30f)
        return false;
    while (x >= 2.0f)
        x /= 2.0f;
    while (x < 1.0f)
        x *= 2.0f;
    return x == 1.0f;
}

// The shaper ceilings' reciprocals of each flavour, and whether they are exact.
struct Reciprocals {
    bool fbExact, inExact;
    float fbInv, inInv;
};

constexpr std::array<Reciprocals, 8> kRecip = [] {
    std::array<Reciprocals, 8> r{};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = {exactReciprocal(kFlav[i].fbSat), exactReciprocal(kFlav[i].inSat), 1.0f / kFlav[i].fbSat,
                1.0f / kFlav[i].inSat};
    return r;
}();

// One sample step of both channels, specialised by flavour features. Lane 0
// carries the left channel, lane 1 the right (lanes 2 and 3 repeat them),
// each lane the arithmetic of the channel's scalar loop. Without Feedback (no
// feedback high pass and k = 0) the feedback k fbSat tanh(est) is a zero whose
// sign only counts when the driven input is a zero too: only then is it
// computed, which takes one tanh and the estimate off the path from one sample
// to the next. The state lives in the kernel from load to store.
template <int StageShape, bool FbHp, bool French, bool Germanium, bool Feedback>
struct Kernel {
    const Flavour& fl;
    float k, out, bias, biasRef, hpc;
    const float* m;
    bool fbExact, inExact;
    float fbInv, inInv;
    Lanes g, w, g4, norm, inGain;
    Lanes s[4];
    Lanes fbHp, peak;

    static Lanes both(float l, float r) { return Lanes{l, r, l, r}; }

    Kernel(const LadderState& st, const Flavour& f, const Reciprocals& r)
        : fl(f),
          k(st.k),
          out(st.outGainEff),
          bias(st.bias),
          biasRef(Germanium ? tanhApprox(st.bias / f.inSat) : 0.0f),
          hpc(st.fbHpCoef),
          m(st.m),
          // Dividing by a power of two is multiplying by its exact reciprocal:
          // the same result without a division in the feedback path.
          fbExact(r.fbExact),
          inExact(r.inExact),
          fbInv(r.fbInv),
          inInv(r.inInv)
    {
        const LadderChannel& cl = st.ch[0];
        const LadderChannel& cr = st.ch[1];
        g = both(cl.g, cr.g);
        w = both(cl.w, cr.w);
        g4 = both(cl.g4, cr.g4);
        norm = both(cl.norm, cr.norm);
        inGain = both(cl.inGainEff, cr.inGainEff);
        for (int j = 0; j < 4; ++j)
            s[j] = both(cl.s[j], cr.s[j]);
        fbHp = both(cl.fbHp, cr.fbHp);
        peak = both(cl.peak, cr.peak);
    }

    void store(LadderState& st) const
    {
        LadderChannel& cl = st.ch[0];
        LadderChannel& cr = st.ch[1];
        for (int j = 0; j < 4; ++j) {
            cl.s[j] = s[j][0];
            cr.s[j] = s[j][1];
        }
        cl.fbHp = fbHp[0];
        cr.fbHp = fbHp[1];
        cl.peak = peak[0];
        cr.peak = peak[1];
    }

    // What flushState does to the stored state, on the state in the lanes.
    void flush()
    {
        for (Lanes& v : s)
            v = flushBelow(v, 1e-15f);
        fbHp = flushBelow(fbHp, 1e-15f);
    }

    Lanes overFb(Lanes v) const { return fbExact ? v * fbInv : v / fl.fbSat; }
    Lanes overIn(Lanes v) const { return inExact ? v * inInv : v / fl.inSat; }

    // x holds {left, right, left, right}; returns the output in lanes 0 and 1.
    // Inlined so the state stays in registers across the caller's loop.
    [[gnu::always_inline]] Lanes step(Lanes x)
    {
        if constexpr (French) {
            const Lanes held = peak * 0.9995f;
            const Lanes mag = absLanes(x);
            peak = pick(mag < held, held, mag);
        }
        const Lanes xg = inGain * x;
        const auto feedback = [&] {
            Lanes est = norm * (g4 * xg + w * (g * g * g * s[0] + g * g * s[1] + g * s[2] + s[3]));
            if constexpr (FbHp) {
                const Lanes v = hpc * (est - fbHp);
                const Lanes lp = fbHp + v;
                est -= lp;
                fbHp = lp + v;
            }
            return k * fl.fbSat * tanhApprox(overFb(est));
        };
        Lanes fb = {};
        if constexpr (Feedback)
            fb = feedback();
        else if (xg[0] == 0.0f || xg[1] == 0.0f)
            fb = pick(xg == 0.0f, feedback(), Lanes{});
        const Lanes u = shaped(xg - fb);
        Lanes y[4];
        stages(u, y);
        return mixed(u, y);
    }

    // The driven input less the feedback, through the input stage.
    [[gnu::always_inline]] Lanes shaped(Lanes v) const
    {
        if constexpr (Germanium)
            return fl.inSat * (tanhApprox(overIn(v + bias)) - biasRef);
        else if constexpr (StageShape == 2)
            return fl.inSat * shapeAsym(overIn(v));
        else
            return fl.inSat * tanhApprox(overIn(v));
    }

    // The tap mix of a sample's shaped input and stage outputs.
    [[gnu::always_inline]] Lanes mixed(Lanes u, const Lanes (&y)[4]) const
    {
        return out * (m[0] * u + m[1] * y[0] + m[2] * y[1] + m[3] * y[2] + m[4] * y[3]);
    }

    // The stages of one sample from its shaped input u (both channels, repeated).
    [[gnu::always_inline]] void stages(Lanes u, Lanes (&y)[4])
    {
        y[0] = g * u + w * s[0];
        for (int j = 1; j < 4; ++j) {
            Lanes in = y[j - 1];
            if constexpr (StageShape == 1)
                in = shapeSym(in);
            else if constexpr (StageShape == 2)
                in = shapeAsym(in);
            y[j] = g * in + w * s[j];
        }
        for (int j = 0; j < 4; ++j)
            s[j] = 2.0f * y[j] - s[j];
    }

    // Two samples in a row, x = {left, right} of the first then of the
    // second; returns their outputs in the same lanes. Without the feedback
    // path the shaped input and the tap mix of a sample do not depend on the
    // stages, so both samples share those operations, each lane computing
    // what step computes; a zero driven input takes the path of two steps.
    [[gnu::always_inline]] Lanes stepPair(Lanes x)
    {
        if constexpr (!Feedback && !French) {
            const Lanes xg = inGain * x;
            if (allLanes(xg != 0.0f)) {
                const Lanes fb = {};
                const Lanes u = shaped(xg - fb);
                Lanes ya[4], yb[4], y[4];
                stages(__builtin_shufflevector(u, u, 0, 1, 0, 1), ya);
                stages(__builtin_shufflevector(u, u, 2, 3, 2, 3), yb);
                for (int j = 0; j < 4; ++j)
                    y[j] = __builtin_shufflevector(ya[j], yb[j], 0, 1, 4, 5);
                return mixed(u, y);
            }
        }
        const Lanes a = step(__builtin_shufflevector(x, x, 0, 1, 0, 1));
        const Lanes b = step(__builtin_shufflevector(x, x, 2, 3, 2, 3));
        return __builtin_shufflevector(a, b, 0, 1, 4, 5);
    }

    // The stage input of stages 2 to 4.
    [[gnu::always_inline]] static Lanes stageInput(Lanes y)
    {
        if constexpr (StageShape == 1)
            return shapeSym(y);
        else if constexpr (StageShape == 2)
            return shapeAsym(y);
        else
            return y;
    }

    // Without the feedback path the stages of a run of pairs can run skewed
    // in time (stagesSkewed); its estimate would read all four stages at one time.
    static constexpr bool kSkews = !Feedback && !French;
    static constexpr int kPairsMax = 8 * kGridSamples;
    static constexpr int kStepsMax = 2 * kPairsMax + 3;

    // stepPair's shaped input of a pair without feedback; a zero driven
    // input (which takes step's path instead) sets its lane in zero.
    [[gnu::always_inline]] Lanes drivenInput(Lanes x, LaneBits& zero) const
    {
        const Lanes xg = inGain * x;
        zero |= xg == 0.0f;
        const Lanes fb = {};
        return shaped(xg - fb);
    }

    // What stepPair's stages and a flush after every kGridSamples pairs (and
    // the last) do to n <= kPairsMax pairs of driven inputs u, none zero,
    // with the four stages skewed in time so that every lane carries a stage
    // of its own rather than a copy: step t runs a = {stage 1 at t, stage 2
    // at t - 1} and b = {stage 3 at t - 2, stage 4 at t - 3} of the
    // doubled-rate samples, each {left, right}, each lane the arithmetic of
    // stages(), and keeps a's and b's outputs in ya[t] and yb[t] for
    // mixSkewed. Each stage's state is flushed after its own grid step.
    // Pair i's outputs are all in ya and yb after step 2 i + 4: emit(i) is
    // called there, so that its work overlaps the steps that follow.
    template <class Emit>
    void stagesSkewed(const Lanes* u, int n, Lanes* ya, Lanes* yb, Emit&& emit)
    {
        constexpr int kGridSteps = 2 * kGridSamples;
        const int steps = 2 * n;
        Lanes sa = __builtin_shufflevector(s[0], s[1], 0, 1, 4, 5);
        Lanes sb = __builtin_shufflevector(s[2], s[3], 0, 1, 4, 5);
        Lanes pa = {}, pb = {};
        // Whether stage j's step t, for time t - j, is inside the run.
        const auto live = [steps](int t, int j) { return t - j >= 0 && t - j < steps; };
        const auto lanes = [](bool lo, bool hi) { return LaneBits{-int(lo), -int(lo), -int(hi), -int(hi)}; };
        // Flushes stage j's state (lanes of a or b) after its step.
        const auto flushStage = [&](Lanes& sa2, Lanes& sb2, int j) {
            Lanes& v = j < 2 ? sa2 : sb2;
            v = pick(lanes(j % 2 == 0, j % 2 == 1), flushBelow(v, 1e-15f), v);
        };
        // A step whose stages are all inside the run and end no grid step.
        const auto stepInside = [&](int t, Lanes ut) {
            const Lanes inA = __builtin_shufflevector(ut, stageInput(pa), 0, 1, 4, 5);
            const Lanes inB = stageInput(__builtin_shufflevector(pa, pb, 2, 3, 4, 5));
            const Lanes na = g * inA + w * sa;
            const Lanes nb = g * inB + w * sb;
            sa = 2.0f * na - sa;
            sb = 2.0f * nb - sb;
            pa = na;
            pb = nb;
            ya[t] = na;
            yb[t] = nb;
        };
        const auto stepAt = [&](int t, Lanes ut) {
            const Lanes inA = __builtin_shufflevector(ut, stageInput(pa), 0, 1, 4, 5);
            const Lanes inB = stageInput(__builtin_shufflevector(pa, pb, 2, 3, 4, 5));
            const Lanes na = g * inA + w * sa;
            const Lanes nb = g * inB + w * sb;
            Lanes sa2 = 2.0f * na - sa;
            Lanes sb2 = 2.0f * nb - sb;
            if (t < 3 || t >= steps - 1) {
                sa2 = pick(lanes(live(t, 0), live(t, 1)), sa2, sa);
                sb2 = pick(lanes(live(t, 2), live(t, 3)), sb2, sb);
            }
            // Stage j ends a grid step at step t when t - j + 1 is a
            // multiple of the grid, and the run at t - j = steps - 1.
            const int ending = (t + 1) % kGridSteps;
            if (ending < 4 && live(t, ending))
                flushStage(sa2, sb2, ending);
            if (t >= steps - 1 && t - (steps - 1) < 4)
                flushStage(sa2, sb2, t - (steps - 1));
            sa = sa2;
            sb = sb2;
            pa = na;
            pb = nb;
            ya[t] = na;
            yb[t] = nb;
        };
        for (int i = 0; i < n; ++i) {
            const Lanes first = __builtin_shufflevector(u[i], u[i], 0, 1, 0, 1);
            const Lanes second = __builtin_shufflevector(u[i], u[i], 2, 3, 2, 3);
            // Steps 2 i and 2 i + 1 lie inside the run (from step 3 to step
            // steps - 2) and end no stage's grid step ((t + 1) % kGridSteps
            // from 4 on) for the pairs from 2 to kGridSamples - 2 of a grid step.
            const int phase = i % kGridSamples;
            if (i >= 2 && i < n - 1 && phase >= 2 && phase <= kGridSamples - 2) {
                stepInside(2 * i, first);
                emit(i - 2);
                stepInside(2 * i + 1, second);
                continue;
            }
            stepAt(2 * i, first);
            if (i >= 2)
                emit(i - 2);
            stepAt(2 * i + 1, second);
        }
        for (int t = steps; t < steps + 3; ++t) {
            stepAt(t, Lanes{});
            if (t % 2 == 0 && t >= 4)
                emit(t / 2 - 2);
        }
        s[0] = __builtin_shufflevector(sa, sa, 0, 1, 0, 1);
        s[1] = __builtin_shufflevector(sa, sa, 2, 3, 2, 3);
        s[2] = __builtin_shufflevector(sb, sb, 0, 1, 0, 1);
        s[3] = __builtin_shufflevector(sb, sb, 2, 3, 2, 3);
        fbHp = flushBelow(fbHp, 1e-15f);
    }

    // The tap weights and the output gain in every lane, for mixSkewed.
    struct Taps {
        Lanes m[5];
        Lanes out;
    };
    Taps taps() const
    {
        const auto all = [](float v) { return Lanes{v, v, v, v}; };
        return {{all(m[0]), all(m[1]), all(m[2]), all(m[3]), all(m[4])}, all(out)};
    }

    // stepPair's output of pair i after stagesSkewed: the tap mix of each
    // stage's outputs of the pair's two samples, read from their steps.
    [[gnu::always_inline]] static Lanes mixSkewed(const Taps& w, Lanes u, const Lanes* ya, const Lanes* yb, int i)
    {
        const int t = 2 * i;
        const Lanes y[4] = {__builtin_shufflevector(ya[t], ya[t + 1], 0, 1, 4, 5),
                            __builtin_shufflevector(ya[t + 1], ya[t + 2], 2, 3, 6, 7),
                            __builtin_shufflevector(yb[t + 2], yb[t + 3], 0, 1, 4, 5),
                            __builtin_shufflevector(yb[t + 3], yb[t + 4], 2, 3, 6, 7)};
        return w.out * (w.m[0] * u + w.m[1] * y[0] + w.m[2] * y[1] + w.m[3] * y[2] + w.m[4] * y[3]);
    }
};

// Runs body on the kernel of the state's flavour, with or without the feedback path.
template <int StageShape, bool FbHp, bool French, bool Germanium, class Body>
void withFeedback(LadderState& st, const Flavour& fl, const Reciprocals& r, Body&& body)
{
    if (!FbHp && st.k == 0.0f)
        body(Kernel<StageShape, FbHp, French, Germanium, false>(st, fl, r));
    else
        body(Kernel<StageShape, FbHp, French, Germanium, true>(st, fl, r));
}

template <class Body>
void withKernel(LadderState& st, Body&& body)
{
    const size_t row = size_t(std::clamp(st.variant, 0, 7));
    const Flavour& fl = kFlav[row];
    const Reciprocals& r = kRecip[row];
    if (st.variant == kFrench)
        withFeedback<1, false, true, false>(st, fl, r, body);
    else if (st.variant == kGermanium)
        withFeedback<2, false, false, true>(st, fl, r, body);
    else if (fl.stageShape == 1)
        withFeedback<1, false, false, false>(st, fl, r, body);
    else if (fl.stageShape == 2 && fl.fbHighpassHz > 0.0f)
        withFeedback<2, true, false, false>(st, fl, r, body);
    else if (fl.stageShape == 2)
        withFeedback<2, false, false, false>(st, fl, r, body);
    else
        withFeedback<0, false, false, false>(st, fl, r, body);
}

void flushState(LadderState& st)
{
    for (LadderChannel& ch : st.ch) {
        for (float& s : ch.s)
            s = flushTiny(s);
        ch.fbHp = flushTiny(ch.fbHp);
    }
}

} // namespace

void ladderInit(Slot&)
{
}

void ladderUpdate(Slot& slot, const Ctx& ctx)
{
    LadderState& st = slot.st.ladder;
    const TypeDef& def = *slot.def;
    const int variant = def.algo == 1 ? std::clamp(def.variant, 0, 7) : 0;
    const Flavour& fl = kFlav[variant];

    const bool lowPass = chooseTaps(def, ctx.poles, st.m);
    const float res = std::clamp(ctx.res, 0.0f, 1.0f);
    const float drive = std::clamp(ctx.drive, 0.0f, 1.0f);
    st.k = fl.resMax * (1.0f - std::pow(1.0f - res, 1.5f));
    const float driveGain = dbToGainPow(24.0f * drive);
    const double rate = ctx.rate;

    for (int c = 0; c < 2; ++c) {
        LadderChannel& ch = st.ch[c];
        double fc = ctx.freqHz[c];
        if (fl.followOct > 0.0f)
            fc *= std::exp2(double(fl.followOct) * std::clamp(1.5 * ch.peak, 0.0, 1.0));
        const double t = std::tan(std::numbers::pi * std::min(fc, 0.497 * rate) / rate);
        ch.g = float(t / (1.0 + t));
        ch.w = float(1.0 / (1.0 + t));
        ch.g4 = ch.g * ch.g * ch.g * ch.g;
        ch.norm = 1.0f / (1.0f + st.k * ch.g4);
        ch.inGainEff = fl.inGain * driveGain * (lowPass ? 1.0f + fl.resComp * st.k : 1.0f);
    }
    st.outGainEff = fl.outGain / (1.0f + 1.5f * drive);
    st.bias = (def.algo == 1 && variant == kGermanium) ? 0.1f + 0.3f * drive : 0.0f;
    if (fl.fbHighpassHz > 0.0f) {
        const double th = std::tan(std::numbers::pi * std::min(double(fl.fbHighpassHz), 0.497 * rate) / rate);
        st.fbHpCoef = float(th / (1.0 + th));
    }
    st.variant = variant;
}

void ladderRun(Slot& slot, float* left, float* right, int count)
{
    LadderState& st = slot.st.ladder;
    if (count <= 0) {
        flushState(st);
        return;
    }
    withKernel(st, [&](auto kern) {
        for (int at = 0; at < count; at += kGridSamples) {
            const int end = std::min(count, at + kGridSamples);
            for (int i = at; i < end; ++i) {
                const Lanes o = kern.step(Lanes{left[i], right[i], left[i], right[i]});
                left[i] = o[0];
                right[i] = o[1];
            }
            kern.flush();
        }
        kern.store(st);
    });
}

void ladderRunOversampled(Slot& slot, const HbCoefs& hb, float* left, float* right, int count)
{
    LadderState& st = slot.st.ladder;
    if (count <= 0) {
        flushState(st);
        return;
    }
    withKernel(st, [&](auto kern) {
        using Kern = decltype(kern);
        constexpr int kRun = Kern::kPairsMax; // whole grid steps
        HalfbandLanes up(slot.st.up, hb);
        HalfbandLanes down(slot.st.down, hb);
        // The down resampler's sample of a pair o from the ladder (lanes {0,
        // 1} and {2, 3}, swapped for the polyphase paths): lanes 0 and 1
        // hold halfbandFlush(0.5 (d[c] + d[2 + c])) of each channel.
        const auto downOf = [&](Lanes o) {
            const Lanes d = down.run(__builtin_shufflevector(o, o, 2, 3, 0, 1));
            return flushBelow(0.5f * (d + __builtin_shufflevector(d, d, 2, 3, 0, 1)), 1e-15f);
        };
        Lanes hi[kRun];
        for (int start = 0; start < count; start += kRun) {
            const int n = std::min(kRun, count - start);
            float* l = left + start;
            float* r = right + start;
            // The up resampler's pairs of doubled-rate samples ({0, 1} and
            // {2, 3}) and, without feedback, their driven inputs alongside.
            Lanes u[Kern::kSkews ? kRun : 1];
            LaneBits zero = {};
            for (int i = 0; i < n; ++i) {
                hi[i] = flushBelow(up.run(Lanes{l[i], r[i], l[i], r[i]}), 1e-15f);
                if constexpr (Kern::kSkews)
                    u[i] = kern.drivenInput(hi[i], zero);
            }
            if constexpr (Kern::kSkews) {
                if (!anyLane(zero)) {
                    Lanes ya[Kern::kStepsMax], yb[Kern::kStepsMax];
                    const typename Kern::Taps taps = kern.taps();
                    kern.stagesSkewed(
                        u, n, ya, yb, [&](int i) __attribute__((always_inline)) {
                            const Lanes y = downOf(Kern::mixSkewed(taps, u[i], ya, yb, i));
                            l[i] = y[0];
                            r[i] = y[1];
                        });
                    continue;
                }
            }
            for (int at = 0; at < n; at += kGridSamples) {
                const int end = std::min(n, at + kGridSamples);
                for (int i = at; i < end; ++i)
                    hi[i] = kern.stepPair(hi[i]);
                kern.flush();
            }
            for (int i = 0; i < n; ++i) {
                const Lanes y = downOf(hi[i]);
                l[i] = y[0];
                r[i] = y[1];
            }
        }
        kern.store(st);
        up.store(slot.st.up);
        down.store(slot.st.down);
    });
}

} // namespace vtl::filter
