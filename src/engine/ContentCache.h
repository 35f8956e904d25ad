#pragma once

#include "engine/ContentSet.h"

#include <atomic>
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
// the same time. Never used by the audio thread.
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
    using UserFileLoader = std::function<UserFile(const std::string& path)>;

    // Where factory content comes from. An empty generator gives no content
    // for its kind (the slot stays empty).
    struct Generators {
        std::function<std::shared_ptr<const WavetableData>(int index)> wavetable;
        std::function<std::shared_ptr<const SampleData>(int index, double rate)> sample;
        std::function<std::shared_ptr<const NoiseData>(int index, double rate)> noise;
        std::function<std::shared_ptr<const OrganicsData>(int index, double rate)> organics;
        // The resynthesis analysis of a sample.
        std::function<std::shared_ptr<const ResynthData>(const SampleData& sample)> resynth;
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
    // returned without calling the loader again.
    template <typename T, typename Loader>
    std::shared_ptr<const T> get(const std::string& key, Loader&& loader)
    {
        std::shared_ptr<const void> found;
        if (lookup(key, typeTag<T>(), found))
            return std::static_pointer_cast<const T>(found);
        std::shared_ptr<const T> made = loader();
        insert(key, typeTag<T>(), made, made ? contentBytes(*made) : 0);
        return made;
    }

    std::shared_ptr<const WavetableData> wavetable(int index);
    std::shared_ptr<const SampleData> sample(int index, double rate);
    std::shared_ptr<const NoiseData> noise(int index, double rate);
    std::shared_ptr<const OrganicsData> organics(int index, double rate);
    // Null for an empty path or without a user-file loader.
    std::shared_ptr<const SampleData> userFile(const std::string& path);

    // All content a patch needs at `rate`. `values` is indexed by registry
    // index (ids missing from it count as absent). `stop`, when given, is
    // checked between content items; once it is set, the set gathered so far
    // is returned.
    ContentSet resolve(const std::vector<float>& values, const PatchData& patch, double rate,
                       const std::atomic<bool>* stop = nullptr);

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

    bool lookup(const std::string& key, const void* type, std::shared_ptr<const void>& out);
    void insert(const std::string& key, const void* type, std::shared_ptr<const void> content, uint64_t size);
    void evictLocked(const std::string* keep);

    const Generators generators_;
    mutable std::mutex mutex_;
    UserFileLoader userFileLoader_;
    std::map<std::string, Entry> entries_;
    uint64_t total_ = 0;
    uint64_t budget_ = kDefaultBudget;
    uint64_t tick_ = 0;
};

} // namespace vtl
