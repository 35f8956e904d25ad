#pragma once

#include "engine/ContentSet.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vtl {

struct NoiseData;
struct OrganicsData;
struct PatchData;
struct ResynthData;
struct SampleData;
struct WavetableData;

// Bytes a content object holds: its own size plus the used bytes of its data
// vectors (for a noise or a sampled instrument, those of the samples it plays
// too).
uint64_t contentBytes(const WavetableData& w);
uint64_t contentBytes(const SampleData& s);
uint64_t contentBytes(const NoiseData& n);
uint64_t contentBytes(const ResynthData& r);
uint64_t contentBytes(const OrganicsData& o);

// Immutable content by text key, generated or decoded once and shared, up to
// a byte budget. Eviction drops the least recently used entries that nobody
// else holds, so content in use is never dropped (the cache may then stay
// over budget). Thread-safe: a mutex guards the entries, and loaders run
// outside it, so the content thread and the message thread may resolve at
// the same time; a user file is loaded by one caller at a time, the others
// wait for its result. Never used by the audio thread.
class ContentCache {
public:
    static constexpr uint64_t kDefaultBudget = 0x20000000; // 512 MiB

    // What a user-file loader gave: the sample, or null and whether that
    // refusal lasts (a damaged file) or may not hold later (a load cancelled,
    // no memory for it now), so that the next resolve tries again.
    struct UserFile {
        UserFile(std::shared_ptr<const SampleData> s, bool lastingRefusal = true)
            : sample(std::move(s)), lasting(lastingRefusal)
        {
        }
        std::shared_ptr<const SampleData> sample;
        bool lasting;
    };
    // `stop` (never null) is set once no caller waits for the file any more;
    // the loader then gives up within milliseconds.
    using UserFileLoader = std::function<UserFile(const std::string& path, const std::atomic<bool>* stop)>;
    // A claim on user files (claim()); it ends when its last copy goes, and
    // must not outlive the cache.
    using Claim = std::shared_ptr<void>;

    // Where factory content comes from. An empty generator gives no content
    // for its kind (the slot stays empty).
    struct Generators {
        std::function<std::shared_ptr<const WavetableData>(int index)> wavetable;
        std::function<std::shared_ptr<const SampleData>(int index, double rate)> sample;
        std::function<std::shared_ptr<const NoiseData>(int index, double rate)> noise;
        std::function<std::shared_ptr<const OrganicsData>(int index, double rate)> organics;
        // The resynthesis analysis of a sample; null once `stop` (when not
        // null) is set.
        std::function<std::shared_ptr<const ResynthData>(const SampleData& sample, const std::atomic<bool>* stop)>
            resynth;
    };
    // The generators the system has: factory wavetables, samples, noises and
    // instruments, and the resynthesis analyser.
    static Generators factoryGenerators();

    ContentCache();
    explicit ContentCache(Generators generators);

    // The owner's decoder of user audio files; it does every check on the
    // path and returns null for a refused or unreadable file, which is kept
    // as null unless the refusal may not last. Without one, user files
    // resolve to null.
    void setUserFileLoader(UserFileLoader loader);

    // The content under `key`, calling `loader` (no arguments, returns a
    // shared pointer to const T) outside the lock on a miss. A stored null is
    // returned without calling the loader again. A null made once `stop`
    // (when given) is set is not stored: the loader was stopped, and the
    // next call runs it again.
    template <typename T, typename Loader>
    std::shared_ptr<const T> get(const std::string& key, Loader&& loader, const std::atomic<bool>* stop = nullptr)
    {
        std::shared_ptr<const void> found;
        if (lookup(key, typeTag<T>(), found))
            return std::static_pointer_cast<const T>(found);
        std::shared_ptr<const T> made = loader();
        if (made == nullptr && stop != nullptr && stop->load())
            return made;
        insert(key, typeTag<T>(), made, made ? contentBytes(*made) : 0);
        return made;
    }

    std::shared_ptr<const WavetableData> wavetable(int index);
    std::shared_ptr<const SampleData> sample(int index, double rate);
    std::shared_ptr<const NoiseData> noise(int index, double rate);
    std::shared_ptr<const OrganicsData> organics(int index, double rate);
    // Null for an empty path, without a user-file loader, or once `stop`
    // (when given) is set. A file that another caller is loading is not
    // loaded again: the call waits for that load and shares its result,
    // unless `stop` is set meanwhile. A load goes on while any caller running
    // or waiting for it, or any claim on its path, has not stopped.
    std::shared_ptr<const SampleData> userFile(const std::string& path, const std::atomic<bool>* stop = nullptr);

    // All content a patch needs at `rate`. `values` is indexed by registry
    // index (ids missing from it count as absent). `stop`, when given, is
    // checked between content items and given to userFile; once it is set,
    // the set gathered so far is returned.
    ContentSet resolve(const std::vector<float>& values, const PatchData& patch, double rate,
                       const std::atomic<bool>* stop = nullptr);

    // The user files a resolve with `stop` is about to ask for: a load of one
    // of them already in flight goes on while the claim lasts and `stop` is
    // not set, even when every caller running or waiting for it has stopped,
    // so that a call taking over from an earlier one does not load the file
    // again.
    Claim claim(std::vector<std::string> paths, const std::atomic<bool>* stop);
    // After setting a stop flag given to userFile, resolve or claim: waiting
    // callers whose flag is set return, and a load that nobody wants any more
    // is stopped.
    void stopsChanged();
    // The user files a patch names (oscillator, blend, noise, impulse-response
    // and sampler-layer paths), each once.
    static std::vector<std::string> userPaths(const PatchData& patch);
    // Callers waiting now for a user file that another caller loads.
    int waiting() const;

    // Stores the budget and evicts down to it.
    void setBudget(uint64_t bytes);
    // Drops every entry that nobody but the cache has held for `idle`
    // seconds, so that content a patch stopped using is given back instead of
    // filling the budget. `now` is a monotonic time in seconds; an entry
    // counts as held at the first call after it was used. Returns how many
    // entries went.
    size_t releaseIdle(double now, double idle);
    uint64_t budget() const;
    uint64_t bytes() const;
    size_t entries() const;
    bool contains(const std::string& key) const;
    // Drops every entry; content held elsewhere stays alive there.
    void clear();

    // Key of a rate: the whole number of hertz, truncated.
    static std::string rateKey(double rate);

private:
    struct Entry {
        std::shared_ptr<const void> content;
        const void* type = nullptr;
        uint64_t size = 0;
        uint64_t lastUse = 0;
        double heldAt = -1.0; // last releaseIdle time it was held; -1: used since
    };

    template <typename T>
    static const void* typeTag()
    {
        static const char tag = 0;
        return &tag;
    }

    // A user file being loaded.
    struct Loading {
        std::atomic<bool> stop{false};                 // given to the loader: nobody wants the file any more
        std::vector<const std::atomic<bool>*> callers; // the one loading and those waiting (null: never stops)
        bool done = false;
        std::shared_ptr<const SampleData> sample;
    };
    struct ClaimEntry {
        std::vector<std::string> paths;
        const std::atomic<bool>* stop;
    };

    bool lookup(const std::string& key, const void* type, std::shared_ptr<const void>& out);
    bool lookupLocked(const std::string& key, const void* type, std::shared_ptr<const void>& out);
    void insert(const std::string& key, const void* type, std::shared_ptr<const void> content, uint64_t size);
    void evictLocked(const std::string* keep);
    // Stops every load that no caller or claim wants any more, and wakes the
    // waiting callers.
    void stopAbandonedLocked();
    // Waits for `other` as one of its callers, until it is done or `stop` is
    // set.
    std::shared_ptr<const SampleData> waitFor(std::unique_lock<std::mutex>& lock, Loading& other,
                                              const std::atomic<bool>* stop);

    const Generators generators_;
    mutable std::mutex mutex_;
    UserFileLoader userFileLoader_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::shared_ptr<Loading>> loading_; // by path
    std::vector<ClaimEntry*> claims_;
    std::condition_variable loaded_; // a load ended, or a stop flag was set
    int waiting_ = 0;
    uint64_t total_ = 0;
    uint64_t budget_ = kDefaultBudget;
    uint64_t tick_ = 0;
};

} // namespace vtl
