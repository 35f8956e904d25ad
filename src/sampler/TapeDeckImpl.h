#pragma once

#include "platform/ZeroedBlock.h"
#include "sampler/DeckParams.h"
#include "sampler/TapeDeck.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vtl::deck {

// Frames per chunk of the deck's memory.
constexpr int32_t kChunk = TapeDeck::kChunkFrames;

// Stores a chunk sample that a reader may be copying at the same time.
inline void putSample(float& slot, float v) noexcept
{
    std::atomic_ref<float>(slot).store(v, std::memory_order_relaxed);
}

// The deck's state. Memory: a pool of chunks (4096 planar stereo frames)
// that the message thread allocates ahead and never frees while the Impl
// lives, 22 buffers made of chunk lists, the loop slot, the undo stack and
// the take list. The audio thread hands chunks and buffers around through
// its own free lists; what a reader may copy meanwhile (chunk samples, chunk
// lists, the loop slot, the take list) is atomic and guarded by sequence
// counters that are odd while the audio thread changes it.
struct TapeDeck::Impl {
    // The deck's parameters (sampler/DeckParams.h).
    using Param = DeckParam;
    static constexpr int kParams = kNumDeckParams;
    enum class Got { Chunk, Soft, Hard }; // a chunk, none yet, none at all

    struct Buf {
        std::unique_ptr<std::atomic<int32_t>[]> chunks; // K chunk indices, -1 where none
        std::atomic<int32_t> length{0};
        std::atomic<double> tempo{0.0};
        std::atomic<double> beats{0.0}; // 0 when not tied to bars
    };

    struct Pass {
        bool running = false;
        bool overdub = false;
        bool free = false;   // a free-length first recording
        uint32_t serial = 0; // counts the passes begun
        int32_t position = 0;
        int32_t length = 0;
        int32_t offset = 0; // into the loop, for an overdub
        int32_t mix = -1;
        int32_t dry = -1;
        double beats = 0.0;
        double start = 0.0; // quarter notes
        double tempo = 120.0;
    };

    Impl(double sampleRate, double seconds, const ParamTable& table);

    // Sizes.
    double rate = 48000.0;
    int32_t chunkCount = 8;  // N
    int32_t longest = 0;     // L, frames
    int32_t perBuffer = 1;   // K
    int32_t oneSecond = 1;   // chunks
    int32_t fourSeconds = 1; // chunks

    // Transport, audio thread.
    std::vector<float> fallback;
    std::array<int32_t, kParams> index{};
    float prevRec = -1.0f, prevPlay = -1.0f, prevStop = -1.0f;
    int32_t loopLength = 0;
    double loopBeats = 0.0;
    double playPos = 0.0;
    bool playing = false;
    float gain = 0.0f;
    bool tapeStop = false;
    float stopLevel = 1.0f;
    float speed = 1.0f; // smoothed
    double anchor = 0.0;
    int32_t countIn = -1;
    double target = 0.0; // where the counted-in recording starts
    Pass pass;
    std::array<float, 4> z{}; // degrade filter: two stages per channel
    int32_t clickLeft = 0;
    int32_t clickLength = 1;
    float clickPhase = 0.0f;
    float clickStep = 0.0f;
    float level = 0.0f; // input level

    // Requests from other threads.
    std::atomic<bool> recordRequest{false}, playRequest{false}, stopRequest{false};
    std::atomic<bool> undoRequest{false}, wipeRequest{false};
    std::atomic<int32_t> clearRequest{-1};

    // Display values, one atomic each.
    std::atomic<int32_t> shownState{0}, shownTakes{0}, shownUndo{0}, shownCount{0};
    std::atomic<float> shownPlayhead{0.0f}, shownLevel{0.0f}, shownSpeed{1.0f};
    std::atomic<double> shownSeconds{0.0};
    std::atomic<int32_t> shownChoice{3}, shownMsMode{0};
    std::atomic<float> shownMs{1000.0f};

    // Memory.
    std::unique_ptr<std::atomic<float*>[]> table; // N chunk pointers
    std::vector<platform::ZeroedBlock> storage;   // the chunks, a block per allocation; message thread only
    std::atomic<int32_t> allocated{0};
    int32_t adopted = 0; // audio thread
    std::atomic<int32_t> adoptedShown{0};
    std::atomic<int32_t> freeShown{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> recordArmed{false};
    std::atomic<int64_t> dropped{0};
    std::atomic<int32_t> expected{0};
    std::vector<int32_t> freeChunks; // capacity N
    int32_t freeCount = 0;
    std::array<Buf, kBuffers> bufs;
    std::array<int32_t, kBuffers> freeBufs{};
    int32_t freeBufCount = 0;
    // Readers check a counter again with a read-modify-write of 0, which
    // orders their copy before it; hence mutable.
    mutable std::array<std::atomic<int32_t>, kBuffers> bufSeq{};
    mutable std::atomic<int32_t> takeSeq{0};
    mutable std::atomic<int32_t> loopSeq{0};
    std::atomic<int32_t> loopBuf{-1};
    std::array<int32_t, kUndoLevels> undo{}; // oldest first
    int32_t undoCount = 0;
    std::array<std::atomic<int32_t>, kTakes> takes{}; // oldest first
    std::atomic<int32_t> takeCount{0};
    std::atomic<int32_t> session{1};

    // Message thread (TapeDeckMemory.cpp).
    int allocateAhead(bool armed);
    // Copies buffer b's frames under its counter and `guard`, which must
    // still read `seen`; false when a change got in the way.
    bool copyBuffer(int32_t b, std::atomic<int32_t>& guard, int32_t seen, std::vector<float>& left,
                    std::vector<float>& right) const;
    // The take list entry for `take` (negative: the newest), or -1.
    int32_t takeBuffer(int take) const noexcept;

    // Audio thread (TapeDeckMemory.cpp).
    void adopt() noexcept;
    Got acquire(int32_t b, int32_t frame) noexcept;
    void releaseBuffer(int32_t b) noexcept;
    int32_t popBuffer() noexcept;
    bool beginPass(bool overdub, int32_t length, double beats, double start, double tempo) noexcept;
    void abortPass() noexcept;
    void finishPass() noexcept;
    void commitTake(int32_t b, int32_t length) noexcept;
    bool reclaim() noexcept;
    void undoLoop() noexcept;
    void clearTake(int32_t i) noexcept;
    void wipe() noexcept;
    // Frame f of buffer b; 0 where its chunk is missing.
    void frame(int32_t b, int32_t f, float& l, float& r) const noexcept;
    // The chunk holding frame f of buffer b (left half, then right); null
    // where it is missing.
    float* chunkOf(int32_t b, int32_t f) const noexcept;

    // Audio thread (TapeDeckTransport.cpp).
    void run(const float* values, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n,
             const HostTime& time) noexcept;
    float param(const float* values, int p) const noexcept;
    void publishEnd(bool fixedLength, int32_t loopFrames, bool overdubOn) noexcept;

    // What one run() call works with: the host clock, the knob values and what follows from them.
    struct Block {
        double r = 48000.0; // sample rate
        double tempo = 120.0;
        double Q = 1.0;    // frames per quarter
        double beat = 1.0; // quarters per beat
        double bar = 4.0;  // quarters per bar
        double F = 1.0;    // frames per beat
        double pos = 0.0;  // quarters at the block's first frame
        double barStart = 0.0;
        bool hostPlaying = false;
        int numerator = 4;
        // Length.
        int choice = 0;
        double o = 0.0; // loop length in quarters; -1 free, 0 none
        double ms = 10.0;
        bool msMode = false;
        int32_t loopFrames = 0;
        bool freeLength = false;
        double passBeats = 0.0;
        // Feedback, degrade (coefficient a, gain h), speed, level and switches.
        float f = 0.0f;
        float d = 0.0f;
        float a = 1.0f;
        float h = 1.0f;
        bool steps = true;
        float v = 1.0f; // speed
        float g = 1.0f; // level
        bool countInOn = false;
        bool syncOn = false;
        bool metro = false;
        bool overdubOn = false;
        // Block constants: speed glide, gain and stop steps, wrap length, click length.
        float c = 0.0f;
        float gainStep = 0.0f;
        float stopStep = 0.0f;
        double W = 1.0;
        bool synced = false;
        int32_t clickFrames = 1;
    };
    struct Presses {
        bool rec = false;
        bool play = false;
        bool stop = false;
    };
    // The running pass's chunks at chunk number `chunk` of pass `serial`.
    struct HeldChunks {
        int32_t chunk = -1;
        uint32_t serial = 0;
        float* mix = nullptr;
        float* dry = nullptr;
        const float* old = nullptr;
    };

    // The steps of run(), in order (the per-frame ones are file-local in TapeDeckTransport.cpp); the inline
    // ones are defined there.
    void readClock(const HostTime& time, Block& b) const noexcept;
    Presses readPresses(const float* values) noexcept;
    void serveRequests() noexcept;
    void readKnobs(const float* values, Block& b) const noexcept;
    void showKnobs(const Block& b) noexcept;
    void pressStop() noexcept;
    void pressPlay() noexcept;
    void pressRecord(const Block& b) noexcept;
    void blockConstants(Block& b) noexcept;
    inline void startClick(const Block& b, double hz) noexcept;
    inline void holdPassChunks(HeldChunks& held, int32_t at, Got& mixGot, Got& dryGot) noexcept;
    inline void overdubFrame(const Block& b, const float* oldChunk, int32_t in, float l, float rr, float& mixL,
                             float& mixR, float& outL, float& outR) noexcept;
    inline float playRate(const Block& b) noexcept;
    inline void readFour(int32_t loop, int32_t first, float* fl, float* fr) const noexcept;
    inline void clickFrame(float& outL, float& outR) noexcept;
};

} // namespace vtl::deck
