/*
 * Loads a user's audio file into a SampleData, or says why it cannot. decodeChecked opens and
 * checks the file, then has it decoded by a separate program or, for some formats, in this
 * process; both ways send the same stream of records to Assembler::feed. A Format record takes a
 * share of the UserAudioBudget and creates the sample, Frames records fill it, and an End or Crash
 * record closes the stream, after which result gives the sample or the error. Each load has its
 * own Assembler, so loads share only the program path and the budget.
 */
#include "plugin/UserSample.h"

#include "content/LateFree.h"
#include "content/SampleData.h"
#include "core/PeakLimit.h"
#include "platform/Clock.h"
#include "platform/ProgramRun.h"
#include "platform/ThisBinary.h"
#include "plugin/UserAudioBudget.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace vtl::plugin {

namespace {

namespace decoded = platform::decoded;

// Largest absolute sample value accepted; 256 itself passes, anything above it is replaced by 0
// and counted as repaired.
constexpr float kMaxLevel = 256.0f;
// Address space the decoder may take beyond what it starts with, plus the
// file's size.
constexpr uint64_t kDecodeMemory = 512ull << 20;
constexpr const char* kDecoderName = "vantile-decoder";

std::mutex programLock;
std::string programPath; // guarded by programLock; empty for the default

// Returns a copy, so a load under way keeps its path when setDecoderProgram changes it. An empty
// result makes decodeChecked decode in this process.
std::string decoderProgram()
{
    {
        const std::lock_guard<std::mutex> lock(programLock);
        if (!programPath.empty())
            return programPath;
    }
    return platform::besideThisBinary(kDecoderName);
}

// The rate comes as raw bytes from the decoder's End record, so it may be infinite or NaN.
std::string rateText(double rate)
{
    return std::isfinite(rate) ? juce::String(rate, 0).toStdString() + " Hz" : "not a number";
}

// A message from the decoder, with anything unprintable left out.
std::string printable(const unsigned char* text, size_t size)
{
    std::string s;
    // Keeps 0x20 to 0x7E only, so line breaks and the bytes of non-ASCII characters vanish: "a\nb"
    // gives "ab".
    for (size_t i = 0; i < size; ++i)
        if (text[i] >= 0x20 && text[i] < 0x7F)
            s += char(text[i]);
    return s;
}

// Builds the sample from the decoder's records as they come, checking them
// against the limits again (the decoder ran on hostile input) and setting
// values out of range to 0.
class Assembler {
public:
    Assembler(const platform::DecodeLimits& limits, int64_t fileBytes, const std::atomic<bool>* stop)
        : limits_(limits), fileBytes_(fileBytes), stop_(stop)
    {
    }

    // Takes the next bytes of the records; false once they are damaged or
    // cancelled (error() says which).
    bool feed(const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size > 0 && error_.empty() && !ended_) {
            // Bytes still missing from the head or, once that is complete and body_ is known, from
            // the whole record. Reads may split a record anywhere, so record_ carries the partial
            // one from one call to the next.
            const size_t need = (record_.size() < sizeof(decoded::RecordHead) ? sizeof(decoded::RecordHead)
                                                                              : sizeof(decoded::RecordHead) + body_)
                - record_.size();
            const size_t n = std::min(need, size);
            record_.insert(record_.end(), p, p + n);
            p += n;
            size -= n;
            if (record_.size() == sizeof(decoded::RecordHead)) {
                decoded::RecordHead head;
                std::memcpy(&head, record_.data(), sizeof head);
                // Tested before body_ is set, so that record_ never grows beyond one head and
                // kMaxBody bytes.
                if (head.bytes > decoded::kMaxBody)
                    return fail("the decoder gave damaged output for the file");
                body_ = head.bytes;
            }
            // Not an else of the step above: a record with an empty body is complete as soon as
            // its head is.
            if (record_.size() == sizeof(decoded::RecordHead) + body_) {
                handleRecord();
                record_.clear();
                body_ = 0;
            }
        }
        return error_.empty();
    }

    // Seconds of decoding the frames so far allow, plus those spent waiting
    // for room in the budget.
    double allowance() const
    {
        // One million stereo frames are 8 MB of floats and so allow 8 times
        // stuckSecondsPerDecodedMegabyte. The deadline thus moves on while frames arrive, and a
        // decoder that sends nothing runs into it.
        return limits_.stuckSecondsPerDecodedMegabyte * double(frames_) * double(channels_) * sizeof(float) / 1e6
            + waited_;
    }

    // The load, once the records ended; `signal` is what ended the decoder
    // (0 when it exited or ran in this process, -1 unknown).
    UserSampleLoad result(int signal)
    {
        // The order of the checks matters: an error found by feed comes first, because feeding
        // then stopped early and the missing End record would otherwise read as a crash.
        UserSampleLoad out;
        out.repairedSamples = repaired_;
        if (!error_.empty()) {
            out.error = error_;
            out.lasting = lasting_;
            out.roomNeeded = roomNeeded_;
            return out;
        }
        // A signal counts as a crash even after an End record; -1 does not. The signal named in a
        // Crash record is preferred to the one that ended the process.
        if (!ended_ || crashed_ || signal > 0) {
            const int s = crashSignal_ > 0 ? crashSignal_ : signal;
            out.error = "the decoder crashed on the file" + (s > 0 ? " (signal " + std::to_string(s) + ")" : "")
                + ": it is damaged or not what its name says";
            return out;
        }
        switch (end_.code) {
        case decoded::Code::Decoded: break;
        case decoded::Code::NoDecoder: out.error = "no audio format this system reads accepts the file"; return out;
        case decoded::Code::BadRate:
            out.error = "the file's sample rate (" + rateText(end_.rate) + ") lies outside 1000 to 768000 Hz";
            return out;
        case decoded::Code::Empty: out.error = "the file holds no audio"; return out;
        case decoded::Code::Refused: out.error = message_; return out;
        case decoded::Code::Cancelled:
            out.error = "loading was cancelled";
            out.lasting = false;
            return out;
        default: out.error = "the file could not be decoded"; return out;
        }
        // The End record must agree with the frames received, which shows that none were lost. A
        // null sample_ means that End came without a Format record.
        if (sample_ == nullptr || end_.frames != frames_ || frames_ <= 0) {
            out.error = "the decoder gave damaged output for the file";
            return out;
        }
        // The lists were reserved for the largest possible length. Shrinking may copy the samples,
        // so it is done only when less than half is used: of 1000000 reserved, 400000 frames
        // shrink and 600000 stay. The unused right list of a mono file has capacity 0 and is
        // skipped.
        for (std::vector<float>* list : {&sample_->left, &sample_->right})
            if (list->size() < list->capacity() / 2)
                list->shrink_to_fit();
        sample_->numFrames = int32_t(frames_);
        // The share was taken for maxFrames_; from here on it covers the frames received and no
        // longer counts as in flight, which lets waiting loads go on.
        share_->settle(uint64_t(frames_) * uint64_t(channels_) * sizeof(float));
        const double peak = limitPeak({&sample_->left, &sample_->right}, kUserSamplePeak);
        sample_->peak = float(std::min(peak, double(kUserSamplePeak)));
        // A peak of twice kUserSamplePeak gives a gain of 0.5; one at or below it gives 1.
        out.gain = peak > kUserSamplePeak ? float(kUserSamplePeak / peak) : 1.0f;
        out.sample = std::move(sample_);
        return out;
    }

    // Must be called before the first feed, because format() copies both strings into the sample
    // when it creates it.
    void name(const std::string& path, const std::string& name)
    {
        path_ = path;
        name_ = name;
    }

private:
    // Sets only the text: whoever needs another lasting_ or roomNeeded_ sets it beside the call.
    // feed takes no more records once error_ is set, so the first error stands.
    bool fail(const std::string& why)
    {
        error_ = why;
        return false;
    }

    // Valid only until record_ changes, and not aligned for any type, which is why the readers
    // copy out of it with memcpy.
    const unsigned char* body() const { return record_.data() + sizeof(decoded::RecordHead); }

    void handleRecord()
    {
        decoded::RecordHead head;
        std::memcpy(&head, record_.data(), sizeof head);
        switch (head.kind) {
        case decoded::Kind::Format: format(); break;
        case decoded::Kind::Frames: framesRecord(); break;
        case decoded::Kind::End:
            // The body may be longer than End: what follows it is the decoder's message, which
            // result reports for Code::Refused.
            if (body_ < sizeof end_) {
                fail("the decoder gave damaged output for the file");
                break;
            }
            std::memcpy(&end_, body(), sizeof end_);
            message_ = printable(body() + sizeof end_, body_ - sizeof end_);
            ended_ = true;
            break;
        case decoded::Kind::Crash: {
            decoded::Crash c{};
            // A short body is accepted, and what it lacks stays 0; with a signal of 0, result
            // falls back to the one it is given.
            std::memcpy(&c, body(), std::min(sizeof c, body_));
            crashed_ = true;
            crashSignal_ = c.signal;
            ended_ = true;
            break;
        }
        default: fail("the decoder gave damaged output for the file"); break;
        }
    }

    void format()
    {
        decoded::Format f{};
        // A second Format record is refused: it would replace a sample that already holds frames.
        if (sample_ != nullptr || body_ != sizeof f) {
            fail("the decoder gave damaged output for the file");
            return;
        }
        std::memcpy(&f, body(), sizeof f);
        // A NaN rate fails both comparisons. The frame limit is worked out again here from the
        // file's own size, and it must hold before the byte count below is computed and memory
        // reserved.
        const bool sane = (f.channels == 1 || f.channels == 2) && f.rate >= limits_.minRate && f.rate <= limits_.maxRate
            && f.maxFrames > 0 && f.maxFrames <= platform::decodedFrameLimit(limits_, f.rate, f.channels, fileBytes_);
        if (!sane) {
            fail("the decoder gave damaged output for the file");
            return;
        }
        // The share of the budget goes with the sample.
        std::string why;
        UserAudioBudget::Refusal refusal{};
        const uint64_t bytes = uint64_t(f.maxFrames) * uint64_t(f.channels) * sizeof(float);
        // May block until other loads free room. The time goes into waited_, which allowance()
        // adds to the deadline, so the decoder is not timed out for a wait that is not its own.
        share_ = UserAudioBudget::process().take(bytes, stop_, why, refusal, waited_);
        if (share_ == nullptr) {
            // Only a file larger than the whole budget is refused for good; after a cancel or for
            // lack of room, a later try may succeed.
            lasting_ = refusal == UserAudioBudget::Refusal::TooLarge;
            // Lets the caller compare the need with the budget's room() before it tries again.
            roomNeeded_ = refusal == UserAudioBudget::Refusal::NoRoom ? bytes : 0;
            fail(why);
            return;
        }
        channels_ = f.channels;
        maxFrames_ = f.maxFrames;
        // The budget's share goes with the sample.
        sample_ =
            std::shared_ptr<SampleData>(new SampleData(), [share = share_](SampleData* s) { deleteSample(s, share); });
        sample_->name = name_;
        sample_->category = "User";
        sample_->path = path_;
        sample_->sampleRate = f.rate;
        sample_->numChannels = f.channels;
        // Address space only: pages are taken as frames arrive.
        sample_->left.reserve(size_t(f.maxFrames));
        if (f.channels == 2)
            sample_->right.reserve(size_t(f.maxFrames));
    }

    void framesRecord()
    {
        const size_t frameBytes = size_t(channels_) * sizeof(float);
        // The null test must come first: without a sample channels_ is 0, and the remainder would
        // divide by zero. Comparing with the frames left, instead of adding to frames_, cannot
        // overflow.
        if (sample_ == nullptr || body_ % frameBytes != 0 || int64_t(body_ / frameBytes) > maxFrames_ - frames_) {
            fail("the decoder gave damaged output for the file");
            return;
        }
        // Looked at once per record, so that a cancel also takes effect when decoding runs in this
        // process.
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            fail("loading was cancelled");
            lasting_ = false;
            return;
        }
        const size_t n = body_ / frameBytes;
        std::vector<float>* dest[2] = {&sample_->left, &sample_->right};
        // Stays within the capacity reserved in format(), so earlier frames are not moved.
        for (int c = 0; c < channels_; ++c)
            dest[c]->resize(size_t(frames_) + n);
        const unsigned char* src = body();
        // Frames arrive interleaved and are split by channel: L0 R0 L1 R1 puts L0 L1 in left and
        // R0 R1 in right.
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) {
                float v;
                std::memcpy(&v, src, sizeof v);
                src += sizeof v;
                if (!(std::abs(v) <= kMaxLevel)) { // NaN fails too
                    v = 0.0f;
                    // Counts single values, not frames: a stereo frame with both values bad adds
                    // 2.
                    ++repaired_;
                }
                (*dest[c])[size_t(frames_) + i] = v;
            }
        frames_ += int64_t(n);
    }

    const platform::DecodeLimits limits_;
    const int64_t fileBytes_;
    const std::atomic<bool>* stop_;
    std::string path_, name_;
    // The record being gathered, head and body, cleared after each one is handled.
    std::vector<unsigned char> record_;
    size_t body_ = 0;
    // Set before sample_, whose deleter holds a second reference, so the bytes stay counted after
    // this object is gone.
    std::shared_ptr<UserAudioBudget::Share> share_;
    std::shared_ptr<SampleData> sample_;
    double waited_ = 0.0;
    int channels_ = 0;
    int64_t maxFrames_ = 0;
    int64_t frames_ = 0;
    int64_t repaired_ = 0;
    decoded::End end_{};
    std::string message_;
    bool ended_ = false;
    bool lasting_ = true;     // of the error
    uint64_t roomNeeded_ = 0; // of a refusal for room
    bool crashed_ = false;
    int crashSignal_ = 0;
    std::string error_;
};

// Owns the descriptor and closes it on every return path; a copy would close it twice. A failed
// open leaves a negative fd, which is skipped.
struct FileCloser {
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            close(fd);
    }
};

UserSampleLoad refused(const std::string& why, bool lasting = true)
{
    UserSampleLoad out;
    out.error = why;
    out.lasting = lasting;
    return out;
}

UserSampleLoad decodeChecked(const std::string& path, const std::atomic<bool>* stop,
                             const platform::DecodeLimits& limits)
{
    // A relative path would depend on the current directory of the host process.
    if (path.empty() || !juce::File::isAbsolutePath(path))
        return refused("the path is not an absolute file path");
    if (stop != nullptr && stop->load())
        return refused("loading was cancelled", false);
    // Opened before it is looked at, without waiting (a FIFO would block),
    // so that what is checked is what is decoded.
    const FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    // errno is read only when open failed. A missing file gets the same message as a path that is
    // not a regular file.
    if (file.fd < 0 || fstat(file.fd, &st) != 0)
        return refused(file.fd < 0 && errno != ENOENT ? "the file cannot be opened" : "the path is not a regular file");
    if (!S_ISREG(st.st_mode))
        return refused("the path is not a regular file");
    const int64_t fileBytes = int64_t(st.st_size);
    if (fileBytes <= 0)
        return refused("the file is empty");

    // Serves only for the extension and the display name; the content is read through the
    // descriptor opened above.
    const juce::File named(juce::String(juce::CharPointer_UTF8(path.c_str())));
    // The decoder gets the extension without its dot and in lower case: "Kick.WAV" gives "wav".
    const std::string extension = named.getFileExtension().trimCharactersAtStart(".").toLowerCase().toStdString();
    Assembler sample(limits, fileBytes, stop);
    sample.name(path, named.getFileNameWithoutExtension().toStdString());

    // Time allowed before any frame arrives; a larger file gets more.
    const double seconds = limits.stuckSecondsBase + limits.stuckSecondsPerFileMegabyte * double(fileBytes) / 1e6;
    // The decoder's own limit of processor time: what all its frames may take.
    const double cpuSeconds = seconds + limits.stuckSecondsPerDecodedMegabyte * double(limits.maxBytes) / 1e6;
    platform::ProgramRun decoder;
    const std::string program = decoderProgram();
    // The order is fixed by the decoder program. The cast cuts fractions off, so 2 is added to
    // keep its limit above the computed time: 12.7 seconds become 14.
    const std::vector<std::string> args = {
        extension, std::to_string(getpid()), std::to_string(uint64_t(cpuSeconds) + 2),
        std::to_string(kDecodeMemory + uint64_t(fileBytes)), std::to_string(limits.maxBytes)};
    // An empty path or a failed start is no error yet: control goes on to decoding in this
    // process.
    if (!program.empty() && decoder.start(program, args, file.fd)) {
        const double started = platform::clockSeconds();
        std::vector<unsigned char> buffer(1 << 16);
        for (;;) {
            size_t got = 0;
            // Worked out anew before each read, since feed may have added frames or waiting time.
            const double deadline = started + seconds + sample.allowance();
            const auto r = decoder.read(buffer.data(), buffer.size(), got, stop, deadline);
            if (r == platform::ProgramRun::Read::Data) {
                // Damaged or cancelled records end the reading; result below then reports the
                // error that feed kept.
                if (!sample.feed(buffer.data(), got))
                    break;
                continue;
            }
            if (r == platform::ProgramRun::Read::Stopped) {
                decoder.kill();
                return refused("loading was cancelled", false);
            }
            if (r == platform::ProgramRun::Read::TimedOut) {
                decoder.kill();
                // Names the time allowed up to this deadline, with fractions cut off, not the time
                // measured.
                return refused("decoding the file took longer than " + std::to_string(int(deadline - started))
                               + " seconds");
            }
            break;
        }
        // finish runs first and gives the signal, if any, that ended the program, so that result
        // can tell a crash from a normal end.
        return sample.result(decoder.finish(1.0));
    }

    // No decoder program here: only formats whose decoding is safe on
    // damaged files are decoded in this process.
    if (!platform::decodesSafelyInProcess(extension))
        return refused("the decoder program cannot be started here, and only WAV and AIFF files are decoded "
                       "without it");
    // The outcome is taken from the records alone, as with the program; a false from feed tells
    // the decoder to stop.
    platform::decodeAudioFile(file.fd, extension, limits, stop,
                              [&](const void* data, size_t size) { return sample.feed(data, size); });
    return sample.result(0);
}

} // namespace

UserSampleLoad tryLoadUserSample(const std::string& path, const std::atomic<bool>* stop,
                                 const platform::DecodeLimits& limits)
{
    // Decoding allocates; a file that exhausts memory gives no sample instead
    // of ending the process.
    try {
        return decodeChecked(path, stop, limits);
    } catch (const std::bad_alloc&) {
        // Not lasting, since memory may be free again at a later try.
        return refused("there is not enough memory for the file", false);
    }
}

UserSampleLoad tryLoadUserSample(const std::string& path, const std::atomic<bool>* stop)
{
    return tryLoadUserSample(path, stop, platform::DecodeLimits());
}

// For callers that need no reason: null stands for every kind of failure, cancelling included.
std::shared_ptr<const SampleData> loadUserSample(const std::string& path, const std::atomic<bool>* stop)
{
    return tryLoadUserSample(path, stop).sample;
}

// An empty path restores the default beside this binary. Loads that have already looked up their
// program are not affected.
void setDecoderProgram(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(programLock);
    programPath = path;
}

} // namespace vtl::plugin
