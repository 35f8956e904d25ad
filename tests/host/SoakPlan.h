#pragma once

// A hostile host's session, shared by the in-process and the LV2 soak: notes
// held while every block automates random parameters to random in-range
// values, then everything released and the message thread left to run. The
// heap in use (glibc's count, so it covers the plug-in loaded into this
// process) must come back to where it started.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace vtl::soak {

struct Options {
    double minutes = 0.0; // 0: the short form, a fixed number of blocks
    int blocks = 1500;    // of the short form
    int frames = 64;
    int changes = 64; // parameter changes per block
    int notes = 8;    // held through the short form
    double toleranceMb = 4.0;
    double settleSeconds = 30.0;

    // "--minutes M" picks the long form: random notes, automation and
    // program changes for M minutes. "--blocks N" sets the short form's length.
    bool parse(int argc, char** argv, int first)
    {
        for (int i = first; i < argc; ++i) {
            const bool more = i + 1 < argc;
            if (std::strcmp(argv[i], "--minutes") == 0 && more)
                minutes = std::atof(argv[++i]);
            else if (std::strcmp(argv[i], "--blocks") == 0 && more)
                blocks = std::atoi(argv[++i]);
            else
                return false;
        }
        return minutes >= 0.0 && blocks > 0;
    }
};

inline double heapMb()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// What a soak drives. Parameters are addressed 0..parameters()-1 with
// normalised values; MIDI and changes are queued for the next block.
class Target {
public:
    virtual ~Target() = default;
    virtual int parameters() = 0;
    virtual float parameter(int index) = 0;
    virtual void setParameter(int index, float normalised) = 0;
    virtual void midi(int offset, uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // Renders one block of noise input; the seconds spent in the plug-in, or
    // a negative number when the output was not finite.
    virtual double run(int frames) = 0;
    // Lets the message thread work for a while.
    virtual void idle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
    // Everything is released: what the host itself would drop goes now, and
    // the plug-in is returned to the state it started the session in.
    virtual void released() {}
    // What the plug-in holds by design that the heap check leaves out, with
    // the reason, one line each (printed with the report).
    virtual std::vector<std::string> leftOut() { return {}; }
    // What the last run() started, in words (empty: not known).
    virtual std::string lastWork() { return {}; }
    // Memory the plug-in holds in pages of its own, outside the heap, in MB
    // (0 when not known); the heap readings add it.
    virtual double pagesMb() { return 0.0; }
    // Memory the plug-in's recorders hold by design (the output capture keeps
    // the last minutes of output), in MB; negative when not known.
    virtual double recordedMb() { return -1.0; }
    // Seconds of output the recorders keep by design when recordedMb() is
    // not known (0: none).
    virtual double keptSeconds() { return 0.0; }
};

struct Report {
    int64_t blocks = 0;
    double startMb = 0.0, peakMb = 0.0, endMb = 0.0;
    // What the recorders held at start and end (negative: not known); the
    // heap check leaves it out.
    double startRecordedMb = -1.0, endRecordedMb = -1.0;
    double worstBlockSeconds = 0.0;
    double blockSeconds = 0.0; // the duration of one block of audio
    // The rendering thread's processor time per block (what other programs
    // of a shared machine take from it left out): sum, worst, blocks counted.
    double cpuSeconds = 0.0, worstCpuSeconds = 0.0;
    int64_t cpuBlocks = 0;
    int64_t worstCpuBlock = -1;
    std::string worstCpuWork;         // what that block started
    std::vector<std::string> leftOut; // what the heap check leaves out, and why
    bool finite = true;

    double recordedGrowthMb() const { return endRecordedMb >= 0.0 ? endRecordedMb - startRecordedMb : 0.0; }
    bool heapCameBack(const Options& o) const { return endMb - startMb - recordedGrowthMb() <= o.toleranceMb; }
    bool passed(const Options& o) const { return finite && heapCameBack(o); }

    void print(const char* name) const
    {
        std::printf("%s: %lld blocks, heap in use %.1f MB at start, %.1f MB peak, %.1f MB at the end; "
                    "worst block %.0f us (%.0f%% of its duration)\n",
                    name, static_cast<long long>(blocks), startMb, peakMb, endMb, 1e6 * worstBlockSeconds,
                    100.0 * worstBlockSeconds / blockSeconds);
        if (endRecordedMb >= 0.0)
            std::printf("%s: the recorders held %.1f MB at start and %.1f MB at the end (the output capture keeps "
                        "its last minutes; left out of the heap check)\n",
                        name, startRecordedMb, endRecordedMb);
        for (const std::string& line : leftOut)
            std::printf("%s: %s\n", name, line.c_str());
        const double average = cpuBlocks > 0 ? cpuSeconds / double(cpuBlocks) : 0.0;
        std::printf(
            "%s: processor time per block: average %.0f us, worst %.0f us (%.1fx the average) in block %lld%s%s\n",
            name, 1e6 * average, 1e6 * worstCpuSeconds, average > 0.0 ? worstCpuSeconds / average : 0.0,
            static_cast<long long>(worstCpuBlock), worstCpuWork.empty() ? "" : ": ", worstCpuWork.c_str());
    }
};

class Session {
public:
    Session(Target& target, const Options& options) : t_(target), o_(options) {}

    // The heap and the plug-in's own pages, in MB.
    double usedMb() { return heapMb() + t_.pagesMb(); }

    Report run()
    {
        Report r;
        r.blockSeconds = o_.frames / 48000.0;
        for (int b = 0; b < 50; ++b)
            block(r);
        t_.idle(1.0);
        for (int b = 0; b < 50; ++b)
            block(r);
        t_.idle(0.5);
        const bool longForm = o_.minutes > 0.0;
        // Recorders that keep their last minutes and whose size is not known
        // are filled first when the session could grow them beyond half the
        // tolerance (8 bytes a stereo frame), a minute of output at a time
        // until they are full (the heap stops growing), so that both readings
        // hold them whole.
        const double growthMb = 8.0 * o_.blocks * o_.frames / (1024.0 * 1024.0);
        if ((longForm || growthMb > 0.5 * o_.toleranceMb) && t_.recordedMb() < 0.0 && t_.keptSeconds() > 0.0) {
            const auto minute = int64_t(60.0 * 48000.0 / o_.frames);
            Report ignored;
            int64_t filled = 0;
            for (double last = usedMb();;) {
                for (int64_t b = 0; b < minute; ++b)
                    block(ignored);
                filled += minute;
                t_.idle(0.2);
                const double now = usedMb();
                const double seconds = double(filled) * o_.frames / 48000.0;
                if ((seconds > t_.keptSeconds() && now - last < 1.0) || seconds >= 3.0 * t_.keptSeconds())
                    break;
                last = now;
            }
            r.finite = r.finite && ignored.finite;
            r.leftOut.push_back("the recorders (they keep the last " + std::to_string(int(t_.keptSeconds()))
                                + " s of output by design) were filled before the start (" + std::to_string(filled)
                                + " blocks), so both readings hold them whole");
        }
        r.startMb = r.peakMb = usedMb();
        r.startRecordedMb = t_.recordedMb();
        r.worstBlockSeconds = 0.0;
        r.cpuSeconds = r.worstCpuSeconds = 0.0;
        r.cpuBlocks = 0;
        r.worstCpuBlock = -1;
        r.worstCpuWork.clear();

        const int count = t_.parameters();
        std::vector<float> initial(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            initial[size_t(i)] = t_.parameter(i);
        std::vector<bool> moved(size_t(count), false);

        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        for (int k = 0; k < o_.notes; ++k)
            press(0, uint8_t(48 + 5 * k));
        for (int64_t b = 0;; ++b) {
            if (longForm ? elapsed() >= 60.0 * o_.minutes : b >= o_.blocks)
                break;
            for (int c = 0; c < o_.changes; ++c) {
                const int i = int(next() % uint32_t(count));
                moved[size_t(i)] = true;
                t_.setParameter(i, float(next() % 100001) / 100000.0f);
            }
            if (longForm) {
                const uint32_t roll = next() % 1000;
                if (roll < 40)
                    press(int(next() % uint32_t(o_.frames)), uint8_t(24 + next() % 96));
                else if (roll < 80 && !held_.empty())
                    lift(int(next() % uint32_t(o_.frames)), held_[next() % held_.size()]);
                else if (roll < 82)
                    t_.midi(0, 0xC0, uint8_t(next() % 8), 0);
            }
            block(r);
            if (b % 64 == 0)
                r.peakMb = std::max(r.peakMb, usedMb());
        }

        // Release: every note off, the automation back where it started,
        // tails played out, then the message thread left to work.
        while (!held_.empty())
            lift(0, held_.back());
        t_.midi(0, 0xB0, 123, 0);
        for (int i = 0; i < count; ++i)
            if (moved[size_t(i)])
                t_.setParameter(i, initial[size_t(i)]);
        const int64_t tail = int64_t(2.0 / r.blockSeconds);
        for (int64_t b = 0; b < tail; ++b)
            block(r);
        t_.released();
        // The message thread gets up to settleSeconds to give memory back;
        // a few blocks between waits let the audio thread take the newest patch.
        const auto released = std::chrono::steady_clock::now();
        for (;;) {
            t_.idle(0.5);
            for (int b = 0; b < 8; ++b)
                block(r);
            r.endMb = usedMb();
            r.endRecordedMb = r.startRecordedMb >= 0.0 ? t_.recordedMb() : -1.0;
            r.peakMb = std::max(r.peakMb, r.endMb);
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
            if (r.heapCameBack(o_) || waited >= o_.settleSeconds)
                break;
        }
        for (std::string& line : t_.leftOut())
            r.leftOut.push_back(std::move(line));
        return r;
    }

private:
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    void press(int offset, uint8_t note)
    {
        t_.midi(offset, 0x90, note, 100);
        held_.push_back(note);
    }

    void lift(int offset, uint8_t note)
    {
        t_.midi(offset, 0x80, note, 0);
        held_.erase(std::find(held_.begin(), held_.end(), note));
    }

    static double threadSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }

    void block(Report& r)
    {
        const double c0 = threadSeconds();
        const double s = t_.run(o_.frames);
        const double cpu = threadSeconds() - c0;
        if (s < 0.0)
            r.finite = false;
        r.worstBlockSeconds = std::max(r.worstBlockSeconds, s);
        r.cpuSeconds += cpu;
        if (cpu > r.worstCpuSeconds) {
            r.worstCpuSeconds = cpu;
            r.worstCpuBlock = r.blocks;
            r.worstCpuWork = t_.lastWork();
        }
        ++r.cpuBlocks;
        ++r.blocks;
    }

    Target& t_;
    const Options o_;
    uint32_t state_ = 0x9E3779B9u;
    std::vector<uint8_t> held_;
};

} // namespace vtl::soak
