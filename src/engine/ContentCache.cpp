/*
 * Finds audio content by a text key and makes it only on a miss. Factory items go through get,
 * while userFile also records loads in flight so that concurrent callers share one result. The
 * entries, their byte total, the loads and the claims share one mutex, which is released while
 * content is made. Callers and claims together decide whether a load is still wanted; entries
 * leave by budget, by idle time or through clear.
 */
#include "engine/ContentCache.h"

#include "content/NoiseData.h"
#include "content/OrganicsData.h"
#include "content/ResynthData.h"
#include "content/SampleData.h"
#include "content/WavetableData.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vtl {

namespace {

template <typename V>
uint64_t vectorBytes(const V& v)
{
    return uint64_t(v.size()) * sizeof(typename V::value_type);
}

uint64_t sampleVectorBytes(const SampleData& s)
{
    return vectorBytes(s.left) + vectorBytes(s.right) + vectorBytes(s.markers);
}

// A null flag means a caller that never stops.
bool stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

} // namespace

uint64_t contentBytes(const WavetableData& w)
{
    uint64_t n = sizeof(WavetableData) + vectorBytes(w.harmonicAmp) + vectorBytes(w.harmonicPhase);
    for (const auto& level : w.levels)
        n += vectorBytes(level);
    return n;
}

uint64_t contentBytes(const SampleData& s)
{
    return sizeof(SampleData) + sampleVectorBytes(s);
}

uint64_t contentBytes(const NoiseData& n)
{
    return sizeof(NoiseData) + (n.sample ? sampleVectorBytes(*n.sample) : 0);
}

uint64_t contentBytes(const ResynthData& r)
{
    return sizeof(ResynthData) + vectorBytes(r.freqs) + vectorBytes(r.amps) + vectorBytes(r.noise);
}

uint64_t contentBytes(const OrganicsData& o)
{
    uint64_t n = sizeof(OrganicsData) + vectorBytes(o.params) + vectorBytes(o.zoneSamples) + vectorBytes(o.zoneRootKeys)
        + vectorBytes(o.zoneTopVelocities);
    // Empty zones are skipped, and a sample placed in two zones is counted twice.
    for (const auto& s : o.zoneSamples)
        if (s)
            n += sampleVectorBytes(*s);
    return n;
}

ContentCache::ContentCache(Generators generators) : generators_(std::move(generators))
{
}

void ContentCache::setUserFileLoader(UserFileLoader loader)
{
    std::lock_guard lock(mutex_);
    userFileLoader_ = std::move(loader);
}

std::string ContentCache::rateKey(double rate)
{
    const double t = std::trunc(rate);
    // The negated test also catches NaN and infinity, and it keeps the cast in range. Rates
    // 44100.2 and 44100.9 both give "44100", so whichever is made first serves both.
    if (!(std::fabs(t) < 1e15))
        return "0";
    return std::to_string(static_cast<long long>(t));
}

bool ContentCache::lookup(const std::string& key, const void* type, std::shared_ptr<const void>& out)
{
    std::lock_guard lock(mutex_);
    return lookupLocked(key, type, out);
}

bool ContentCache::lookupLocked(const std::string& key, const void* type, std::shared_ptr<const void>& out)
{
    auto it = entries_.find(key);
    // A key stored with another type counts as a miss, which keeps the callers' static casts
    // valid; the insert that follows replaces the entry.
    if (it == entries_.end() || it->second.type != type)
        return false;
    it->second.lastUse = ++tick_;
    // Restarts the idle clock: the next releaseIdle stamps the entry instead of dropping it.
    it->second.heldAt = -1.0;
    out = it->second.content;
    return true;
}

// Locals are destroyed in reverse order, so the old content must be declared before the lock for
// its release to happen outside it. Two callers that missed together both end up here, and the
// later result replaces the earlier one.
void ContentCache::insert(const std::string& key, const void* type, std::shared_ptr<const void> content, uint64_t size)
{
    std::shared_ptr<const void> replaced; // released after the lock
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key];
    total_ -= e.size; // 0 for a new entry
    replaced = std::move(e.content);
    e.content = std::move(content);
    e.type = type;
    e.size = size;
    e.lastUse = ++tick_;
    e.heldAt = -1.0;
    total_ += size;
    // The new entry is exempt, so a result larger than the whole budget still stays for the next
    // lookup.
    evictLocked(&key);
}

void ContentCache::evictLocked(const std::string* keep)
{
    // Each pass removes the least recently used free entry. With a budget of 100 and entries of 60
    // (in use), 30 and 40, oldest first, the 30 goes and the total of 100 ends the loop. A stored
    // null has size 0, so removing one frees no bytes and the search goes on.
    while (total_ > budget_) {
        auto victim = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (keep && it->first == *keep)
                continue;
            // Only the cache holds it: no copy can appear without this lock.
            const bool unused = !it->second.content || it->second.content.use_count() == 1;
            if (unused && (victim == entries_.end() || it->second.lastUse < victim->second.lastUse))
                victim = it;
        }
        if (victim == entries_.end())
            return;
        total_ -= victim->second.size;
        entries_.erase(victim);
    }
}

std::shared_ptr<const WavetableData> ContentCache::wavetable(int index)
{
    // Calling an empty std::function would throw, so a kind without a generator ends here.
    if (!generators_.wavetable)
        return nullptr;
    return get<WavetableData>("wt:" + std::to_string(index), [&] { return generators_.wavetable(index); });
}

std::shared_ptr<const SampleData> ContentCache::sample(int index, double rate)
{
    if (!generators_.sample)
        return nullptr;
    // Index 3 at 48000 Hz gives the key "smp:3@48000".
    return get<SampleData>("smp:" + std::to_string(index) + "@" + rateKey(rate),
                           [&] { return generators_.sample(index, rate); });
}

std::shared_ptr<const NoiseData> ContentCache::noise(int index, double rate)
{
    if (!generators_.noise)
        return nullptr;
    return get<NoiseData>("noise:" + std::to_string(index) + "@" + rateKey(rate),
                          [&] { return generators_.noise(index, rate); });
}

std::shared_ptr<const OrganicsData> ContentCache::organics(int index, double rate)
{
    if (!generators_.organics)
        return nullptr;
    return get<OrganicsData>("org:" + std::to_string(index) + "@" + rateKey(rate),
                             [&] { return generators_.organics(index, rate); });
}

std::shared_ptr<const SampleData> ContentCache::userFile(const std::string& path, const std::atomic<bool>* stop)
{
    if (path.empty())
        return nullptr;
    const std::string key = "file:" + path;
    // Held from the lookup until the load is registered, so two callers cannot both find the path
    // free and load it twice.
    std::unique_lock lock(mutex_);
    // Copied under the lock, so that setUserFileLoader can replace the member while this call is
    // using its loader.
    UserFileLoader loader = userFileLoader_;
    if (!loader)
        return nullptr;
    std::shared_ptr<Loading> mine;
    for (;;) {
        if (stopped(stop))
            return nullptr;
        std::shared_ptr<const void> found;
        if (lookupLocked(key, typeTag<SampleData>(), found))
            return std::static_pointer_cast<const SampleData>(found);
        const auto it = loading_.find(path);
        if (it == loading_.end())
            break;
        // Loaded by another caller. One that nobody wants any more is ending
        // without a result: this caller loads the file anew once it has.
        const std::shared_ptr<Loading> other = it->second;
        if (!other->stop.load())
            return waitFor(lock, *other, stop);
        // The shared pointer keeps `done` readable after the load has left the map. The loop then
        // starts over, as another caller may have registered a new load by that time.
        while (!other->done)
            loaded_.wait_for(lock, std::chrono::milliseconds(10));
    }
    mine = std::make_shared<Loading>();
    // The loading caller counts too; otherwise the next check for abandoned loads would find
    // nobody and stop this one.
    mine->callers.push_back(stop);
    loading_[path] = mine;
    lock.unlock();

    // Ends the load for those waiting, whatever the loader does.
    struct Done {
        ContentCache& cache;
        const std::string& path;
        Loading& loading;
        ~Done()
        {
            const std::lock_guard guard(cache.mutex_);
            loading.done = true;
            // Erasing by path removes this very load: while it is registered, later callers wait
            // instead of registering their own.
            cache.loading_.erase(path);
            cache.loaded_.notify_all();
        }
    } const done{*this, path, *mine};
    UserFile made = loader(path, &mine->stop);
    // Stored before `done` takes the path out of the map, so a caller arriving in between finds
    // the entry or the load. A refusal that may not last reaches the waiting callers but leaves no
    // entry.
    if (made.sample != nullptr || made.lasting)
        insert(key, typeTag<SampleData>(), made.sample, made.sample ? contentBytes(*made.sample) : 0);
    {
        // Set before the load is marked done, since waiting callers read the sample only after
        // that. If the loader throws, it stays null for them.
        const std::lock_guard guard(mutex_);
        mine->sample = made.sample;
    }
    return std::move(made.sample);
}

// Called with the lock held and returns with it held; only the waits release it. The caller's
// shared pointer keeps `other` alive meanwhile.
std::shared_ptr<const SampleData> ContentCache::waitFor(std::unique_lock<std::mutex>& lock, Loading& other,
                                                        const std::atomic<bool>* stop)
{
    other.callers.push_back(stop);
    ++waiting_;
    // Stop flags are plain atomics: they are looked at every few milliseconds
    // too, besides stopsChanged.
    while (!other.done && !stopped(stop))
        loaded_.wait_for(lock, std::chrono::milliseconds(10));
    --waiting_;
    // Several callers may pass the same flag or null. Equal pointers are interchangeable, so
    // removing the first match is enough.
    other.callers.erase(std::find(other.callers.begin(), other.callers.end(), stop));
    // Tested before giving up, so a finished result is returned even if `stop` was set at the same
    // moment.
    if (other.done)
        return other.sample;
    // This caller has just left the list and may have been the last one to want the file.
    stopAbandonedLocked();
    return nullptr;
}

ContentCache::Claim ContentCache::claim(std::vector<std::string> paths, const std::atomic<bool>* stop)
{
    // `stop` is read until the claim ends, so the flag must live at least as long.
    auto* entry = new ClaimEntry{std::move(paths), stop};
    {
        const std::lock_guard lock(mutex_);
        claims_.push_back(entry);
    }
    return Claim(entry, [this](ClaimEntry* e) {
        {
            const std::lock_guard lock(mutex_);
            // Taken off the list before the delete, because stopAbandonedLocked follows these raw
            // pointers.
            claims_.erase(std::find(claims_.begin(), claims_.end(), e));
            stopAbandonedLocked();
        }
        delete e;
    });
}

void ContentCache::stopsChanged()
{
    const std::lock_guard lock(mutex_);
    stopAbandonedLocked();
}

void ContentCache::stopAbandonedLocked()
{
    for (auto& [path, loading] : loading_) {
        bool wanted = false;
        for (const std::atomic<bool>* caller : loading->callers)
            wanted = wanted || !stopped(caller);
        for (const ClaimEntry* c : claims_)
            wanted =
                wanted || (!stopped(c->stop) && std::find(c->paths.begin(), c->paths.end(), path) != c->paths.end());
        // The flag is never cleared, so a stopped load cannot be taken up again.
        if (!wanted)
            loading->stop.store(true);
    }
    loaded_.notify_all();
}

int ContentCache::waiting() const
{
    const std::lock_guard lock(mutex_);
    return waiting_;
}

void ContentCache::setBudget(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    // Null exempts no entry, but content held elsewhere still stays.
    evictLocked(nullptr);
}

size_t ContentCache::releaseIdle(double now, double idle)
{
    std::vector<std::shared_ptr<const void>> dropped; // released after the lock
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        const bool held = e.content && e.content.use_count() > 1;
        // With idle = 30, an entry just used and no longer held is stamped at a call with now =
        // 100, kept at 120 and dropped at 130. `now` must not be negative, since a negative stamp
        // means used since the last call. A stored null never counts as held.
        if (held || e.heldAt < 0.0) {
            e.heldAt = now;
            ++it;
        } else if (now - e.heldAt >= idle) {
            total_ -= e.size;
            dropped.push_back(std::move(e.content));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    return dropped.size();
}

uint64_t ContentCache::budget() const
{
    std::lock_guard lock(mutex_);
    return budget_;
}

uint64_t ContentCache::bytes() const
{
    std::lock_guard lock(mutex_);
    return total_;
}

size_t ContentCache::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool ContentCache::contains(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return entries_.count(key) != 0;
}

// Loads in flight are left alone and may still add their entries afterwards.
void ContentCache::clear()
{
    std::map<std::string, Entry> dropped; // released after the lock
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
    total_ = 0;
}

} // namespace vtl
