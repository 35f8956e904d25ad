// A stand-in for the decoder program that decodes nothing: its input file is
// the plan of what it writes. The plan is pairs of numbers, "RECORDS PAUSE":
// that many Frames records of 32,768 mono frames of 0.25 (131 kB each), then
// a pause of PAUSE seconds. The Format record of a mono sample at 48 kHz comes
// first, the End record last. The arguments the loader gives a decoder are
// ignored. No interpreter starts, so it writes its first records as soon as a
// process runs.
#include "platform/AudioDecode.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using namespace vtl::platform::decoded;

constexpr int64_t kRecordFrames = kMaxBody / sizeof(float);

bool writeRecord(Kind kind, const void* body, uint32_t bytes)
{
    const RecordHead head{kind, bytes};
    return writeAll(1, &head, sizeof head) && writeAll(1, body, bytes);
}

void pause(double seconds)
{
    timespec left{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

int main()
{
    std::vector<std::pair<long, double>> plan;
    long records = 0;
    double seconds = 0.0;
    while (std::scanf("%ld %lf", &records, &seconds) == 2)
        plan.emplace_back(std::max(0L, records), std::max(0.0, seconds));
    int64_t frames = 0;
    for (const auto& step : plan)
        frames += step.first * kRecordFrames;

    const Format format{1, 0, 48000.0, std::max(frames, kRecordFrames)};
    if (!writeRecord(Kind::Format, &format, sizeof format))
        return 1;
    const std::vector<float> block(size_t(kRecordFrames), 0.25f);
    for (const auto& [count, pauseSeconds] : plan) {
        for (long r = 0; r < count; ++r)
            if (!writeRecord(Kind::Frames, block.data(), kMaxBody))
                return 1;
        pause(pauseSeconds);
    }
    const End end{Code::Decoded, 0, 48000.0, frames};
    return writeRecord(Kind::End, &end, sizeof end) ? 0 : 1;
}
