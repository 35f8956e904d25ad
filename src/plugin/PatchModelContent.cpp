// Content loading and snapshot publishing of the patch model.
#include "plugin/PatchModel.h"

#include "engine/PatchSnapshot.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "platform/ThisBinary.h"
#include "plugin/PatchModelLoader.h"
#include "plugin/SavedState.h"
#include "plugin/UserAudioBudget.h"
#include "plugin/UserSample.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <utility>

namespace vtl::plugin {

// Loader -------------------------------------------------------------------------

namespace {

// Refusals kept for the user at most; older ones are dropped.
constexpr size_t kMaxRefusals = 16;

} // namespace

struct PatchModel::Loader::Shared {
    std::atomic<bool> stop{false};
    ContentCache cache;

    std::mutex lock;
    std::condition_variable wake; // a request, or stop
    std::condition_variable left; // the thread is leaving
    // Guarded by lock.
    PatchModel* model = nullptr; // null once the model stopped waiting for the thread
    bool running = false;
    std::string key;
    std::vector<float> values;
    std::shared_ptr<const PatchData> patch;
    double sampleRate = 48000.0;
    // On the user files of the request: a load of one of them that an
    // earlier call started goes on for it.
    ContentCache::Claim claim;
    bool pending = false;
    bool ready = false;
    ContentSet result;
    std::string resultKey;
    std::vector<std::string> refusals;
    // Files refused for room in the budget, with the room each needs: not
    // loaded again while the budget has less room than that.
    std::map<std::string, uint64_t> roomRefused;

    // Whether `path` was refused for room that has not come since.
    bool stillNoRoom(const std::string& path)
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto it = roomRefused.find(path);
        if (it == roomRefused.end())
            return false;
        if (UserAudioBudget::process().room() < it->second)
            return true;
        roomRefused.erase(it);
        return false;
    }

    void noteRoom(const std::string& path, uint64_t needed)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (needed > 0)
            roomRefused[path] = needed;
        else
            roomRefused.erase(path);
    }

    void refuse(const std::string& path, const std::string& why)
    {
        const size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::lock_guard<std::mutex> guard(lock);
        if (refusals.size() >= kMaxRefusals)
            refusals.erase(refusals.begin());
        refusals.push_back(name + ": " + why);
    }
};

PatchModel::Loader::Loader(PatchModel& model) : shared_(std::make_shared<Shared>())
{
    shared_->model = &model;
    // The cache owns this function, and the shared part owns the cache.
    shared_->cache.setUserFileLoader([s = shared_.get()](const std::string& path, const std::atomic<bool>* stop) {
        // Refused again at once, without a decoder, while the room is short.
        if (s->stillNoRoom(path))
            return ContentCache::UserFile(nullptr, false);
        UserSampleLoad load = tryLoadUserSample(path, stop);
        s->noteRoom(path, load.roomNeeded);
        if (load.sample == nullptr && !stop->load())
            s->refuse(path, load.error);
        return ContentCache::UserFile(std::move(load.sample), load.lasting);
    });
}

PatchModel::Loader::~Loader()
{
    stop();
}

void PatchModel::Loader::post(std::string key, std::vector<float> values, std::shared_ptr<const PatchData> patch,
                              double sampleRate)
{
    const std::lock_guard<std::mutex> guard(shared_->lock);
    if (shared_->stop.load())
        return;
    shared_->key = std::move(key);
    shared_->values = std::move(values);
    shared_->claim = shared_->cache.claim(ContentCache::userPaths(*patch), &shared_->stop);
    shared_->patch = std::move(patch);
    shared_->sampleRate = sampleRate;
    shared_->pending = true;
    if (!thread_.joinable()) {
        shared_->running = true;
        thread_ = std::thread(run, shared_);
    }
    shared_->wake.notify_all();
}

bool PatchModel::Loader::takeResult(ContentSet& out, std::string& key)
{
    const std::lock_guard<std::mutex> guard(shared_->lock);
    if (!shared_->ready)
        return false;
    out = std::move(shared_->result);
    key = std::move(shared_->resultKey);
    shared_->result = ContentSet();
    shared_->ready = false;
    return true;
}

void PatchModel::Loader::stop()
{
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->stop.store(true);
    shared_->cache.stopsChanged();
    shared_->wake.notify_all();
    if (!thread_.joinable())
        return;
    // No kill: a killed thread could die holding a lock. Resolution checks
    // the stop flag between items, and a decode within milliseconds.
    const bool left = shared_->left.wait_for(guard, std::chrono::duration<double>(kStopWaitSeconds),
                                             [this] { return !shared_->running; });
    if (left) {
        guard.unlock();
        thread_.join();
        return;
    }
    shared_->model = nullptr;
    guard.unlock();
    thread_.detach();
    platform::keepThisBinaryLoaded();
}

ContentCache& PatchModel::Loader::cache()
{
    return shared_->cache;
}

std::vector<std::string> PatchModel::Loader::takeRefusals()
{
    const std::lock_guard<std::mutex> guard(shared_->lock);
    return std::exchange(shared_->refusals, {});
}

bool PatchModel::Loader::waitingForRoom() const
{
    const std::lock_guard<std::mutex> guard(shared_->lock);
    return !shared_->roomRefused.empty();
}

bool PatchModel::Loader::takeRoomAppeared()
{
    const std::lock_guard<std::mutex> guard(shared_->lock);
    if (shared_->roomRefused.empty())
        return false;
    const uint64_t room = UserAudioBudget::process().room();
    return std::erase_if(shared_->roomRefused, [room](const auto& file) { return file.second <= room; }) > 0;
}

bool PatchModel::Loader::forgetRoomRefusals()
{
    const std::lock_guard<std::mutex> guard(shared_->lock);
    const bool any = !shared_->roomRefused.empty();
    shared_->roomRefused.clear();
    return any;
}

void PatchModel::Loader::run(std::shared_ptr<Shared> shared)
{
    juce::Thread::setCurrentThreadName("Vantile content");
    Shared& s = *shared;
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        s.wake.wait(guard, [&s] { return s.pending || s.stop.load(); });
        if (s.stop.load())
            break;
        const std::string key = std::move(s.key);
        const std::vector<float> values = std::move(s.values);
        const std::shared_ptr<const PatchData> patch = std::move(s.patch);
        const double sampleRate = s.sampleRate;
        ContentCache::Claim claim = std::move(s.claim);
        s.pending = false;
        guard.unlock();
        ContentSet set = s.cache.resolve(values, *patch, sampleRate, &s.stop);
        claim.reset();
        guard.lock();
        if (s.stop.load())
            break;
        s.result = std::move(set);
        s.resultKey = key;
        s.ready = true;
        if (s.model != nullptr)
            s.model->triggerAsyncUpdate();
    }
    s.running = false;
    s.left.notify_all();
}

// Content key --------------------------------------------------------------------

std::string PatchModel::contentKey(const std::vector<float>& values, const PatchData& patch, double sampleRate)
{
    const ParamTable& table = params();
    auto number = [&](const std::string& id) -> long long {
        const int i = table.find(id);
        if (i < 0)
            return -1;
        const float v = size_t(i) < values.size() ? values[size_t(i)] : 0.0f;
        if (!std::isfinite(v))
            return 0;
        return (long long)std::trunc(std::clamp(double(v), -1e15, 1e15));
    };
    std::string key = std::to_string((long long)std::trunc(std::clamp(sampleRate, 0.0, 1e12)));
    auto add = [&key](const std::string& part) { key += part; };
    for (int k = 0; k < PatchData::kOscillators; ++k) {
        const std::string p = oscPrefix(k);
        const OscPatchData& rec = patch.osc[size_t(k)];
        add("|");
        add(std::to_string(number(p + "engine")));
        add(":");
        add(std::to_string(number(p + "source")));
        add(":");
        add(rec.path);
        add("#");
        add(std::to_string(rec.frames));
        add(":");
        add(rec.blend);
        add("s");
        add(std::to_string(rec.strike));
        if (patch.graph.find(graph::NodeKind::Source, k) != 0)
            add("n");
        add(std::to_string(number(p + "on")));
    }
    for (int n = 0; n < PatchData::kNoiseLayers; ++n) {
        add("|N");
        add(std::to_string(number("noise" + std::to_string(n + 1) + "_type")));
        add(patch.noise[size_t(n)].path);
    }
    for (const chop::LayerData& layer : patch.chop.layers) {
        add("|C");
        add(layer.samplePath);
        add("#");
        add(std::to_string(layer.factoryIndex));
    }
    for (int k = 0; k < PatchData::kFxSlots; ++k)
        if (!patch.fx[size_t(k)].ir.empty()) {
            add("|IR");
            add(std::to_string(k));
            add(patch.fx[size_t(k)].ir);
        }
    return key;
}

// Publishing -----------------------------------------------------------------------

ContentCache& PatchModel::cache()
{
    return loader_->cache();
}

std::vector<std::string> PatchModel::takeRefusedFiles()
{
    return loader_->takeRefusals();
}

bool PatchModel::filesWaitForRoom() const
{
    return loader_->waitingForRoom();
}

double PatchModel::sampleRate() const
{
    return rate_.load(std::memory_order_acquire);
}

void PatchModel::requestContent()
{
    std::vector<float> v = values();
    const double rate = sampleRate();
    std::string key = contentKey(v, *patch_, rate);
    if (key == requestedKey_)
        return;
    requestedKey_ = key;
    loader_->post(std::move(key), std::move(v), patch_, rate);
}

bool PatchModel::publishLocked(std::shared_ptr<const PatchData> patch, std::vector<float> values,
                               const ContentSet& content, const std::function<bool()>& wanted)
{
    std::unique_ptr<PatchSnapshot> snapshot = buildSnapshot(*patch, values, effectBuild_, pool_, content);
    if (snapshot == nullptr)
        return false;
    const int latency = graphLatency(*snapshot);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (wanted && !wanted())
        return false; // the snapshot goes after the lock
    sound_.values = std::move(values);
    sound_.patch = std::move(patch);
    sound_.content = content;
    latency_.store(latency, std::memory_order_release);
    // Published under the publishing mutex, so that snapshots from different
    // threads become current in the order they were built.
    exchange_.publish(std::move(snapshot));
    // While a declared load waits for its snapshot, the host values are its.
    if (declared_ == nullptr)
        valuesFrom_.store(exchange_.current()->sequence, std::memory_order_release);
    return true;
}

void PatchModel::buildAndPublish()
{
    std::vector<float> v = values();
    // What a host thread loaded sounds, or is about to, until it is adopted.
    const auto modelSounds = [this] { return hostLoad_ == nullptr && declared_ == nullptr; };
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!modelSounds())
            return;
    }
    const std::lock_guard<std::mutex> publishing(publishMutex_);
    publishLocked(patch_, std::move(v), content_, modelSounds);
}

uint64_t PatchModel::takeTurn(const std::function<void()>& park)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    park();
    return ++turns_;
}

void PatchModel::stopLoadsBefore(uint64_t turn)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [loadTurn, stop] : resolving_)
            if (loadTurn < turn)
                stop->store(true);
    }
    loader_->cache().stopsChanged();
}

std::shared_ptr<const PatchModel::HostValues> PatchModel::hostValues(const std::vector<float>& values) const
{
    auto taken = std::make_shared<HostValues>();
    taken->set.assign(hostParams_.size(), 0.0f);
    taken->read = taken->given = taken->set;
    for (size_t i = 0; i < hostParams_.size() && i < values.size(); ++i) {
        const auto* p = hostParams_[i];
        if (p == nullptr)
            continue;
        // A parameter set to a normalised value holds it in its own units
        // and reads it back through its range.
        taken->set[i] = p->convertTo0to1(values[i]);
        taken->read[i] = p->convertTo0to1(p->convertFrom0to1(taken->set[i]));
        taken->given[i] = p->convertFrom0to1(taken->read[i]);
    }
    return taken;
}

PatchModel::HostLoadOutcome PatchModel::declareHostLoad(HostLoad load, uint64_t turn)
{
    const ParamTable& table = params();
    PatchFile& file = load.file;
    file.values.resize(size_t(table.size()), 0.0f);
    for (size_t i = 0; i < file.values.size(); ++i)
        if (!std::isfinite(file.values[i]))
            file.values[i] = table.specs[i].def;
    const std::string name = file.name.empty() ? std::string("Init") : file.name;
    if (load.patch == nullptr) {
        file.patch.resolve(table);
        load.fits = stateFits(file.patch, name, effectBuild_, table);
        load.patch = std::make_shared<const PatchData>(std::move(file.patch));
        file.patch = PatchData();
    }
    if (!load.fits)
        return HostLoadOutcome::Refused;

    std::shared_ptr<const StateCopy> described;
    std::unique_ptr<HostLoad> replaced;
    ContentCache::Claim released;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (turn < latestTurn_)
            return HostLoadOutcome::Superseded;
        latestTurn_ = turn;
        // What an undo step goes back to: the patch that sounds, with the
        // values the host parameters hold before they take the new ones
        // (read below, given in their units when the model adopts the load).
        const bool keepsBefore = load.undoName.isNotEmpty() && !load.before;
        if (keepsBefore) {
            const std::shared_ptr<const StateCopy> copy = stateCopy();
            PatchFile before;
            before.name = copy->name;
            before.values = copy->values;
            load.before = std::move(before);
            load.beforePatch = sound_.patch != nullptr ? sound_.patch : patch_;
            load.beforeHost.assign(hostParams_.size(), 0.0f);
        }
        // The audio thread stops playing the host values before they change.
        valuesFrom_.store(std::numeric_limits<uint64_t>::max(), std::memory_order_release);
        std::vector<float> values = file.values;
        const HostValues* taken = load.hostValues.get();
        for (size_t i = 0; i < hostParams_.size() && i < values.size(); ++i) {
            auto* p = hostParams_[i];
            if (p == nullptr)
                continue;
            float now = p->getValue();
            if (keepsBefore)
                load.beforeHost[i] = now;
            const float norm = taken != nullptr ? taken->set[i] : p->convertTo0to1(file.values[i]);
            if (std::abs(now - norm) > 1e-7f) {
                p->setValueNotifyingHost(norm);
                now = p->getValue();
            }
            values[i] = taken != nullptr && now == taken->read[i] ? taken->given[i] : p->convertFrom0to1(now);
        }
        // A host that saves the state right after the call saves this load.
        described = std::make_shared<const StateCopy>(StateCopy{std::move(values), load.patch, name});
        {
            const juce::SpinLock::ScopedLockType stateLock(stateLock_);
            std::swap(stateCopy_, described);
            copyAwaitsAdoption_ = true;
        }
        // The claim is taken before an earlier declared load lets go of its own.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        ContentCache::Claim claim = loader_->cache().claim(ContentCache::userPaths(*load.patch), stop.get());
        replaced = std::move(declared_);
        released = std::move(declaredClaim_);
        dropDeclaredLocked();
        declaredStop_ = std::move(stop);
        declaredClaim_ = std::move(claim);
        resolving_.emplace_back(turn, declaredStop_);
        declared_ = std::make_unique<HostLoad>(std::move(load));
        declaredTurn_ = turn;
    }
    // Earlier loads stop, but for the files this one names: those go on for
    // it. What was replaced is freed here, outside the locks.
    stopLoadsBefore(turn);
    return HostLoadOutcome::Sounds;
}

void PatchModel::cancelHostLoads()
{
    std::unique_ptr<HostLoad> dropped;
    ContentCache::Claim released;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        latestTurn_ = ++turns_;
        dropped = std::move(declared_);
        released = std::move(declaredClaim_);
        dropDeclaredLocked();
    }
    stopLoadsBefore(std::numeric_limits<uint64_t>::max());
}

void PatchModel::dropDeclaredLocked()
{
    if (declaredStop_ != nullptr) {
        declaredStop_->store(true);
        std::erase_if(resolving_, [this](const auto& r) { return r.second == declaredStop_; });
    }
    declaredStop_.reset();
    declared_.reset();
}

PatchModel::HostLoadOutcome PatchModel::buildHostLoad(uint64_t turn)
{
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<const PatchData> patch;
    std::vector<float> values;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (declared_ == nullptr || declaredTurn_ != turn || turn != latestTurn_)
            return HostLoadOutcome::Superseded;
        patch = declared_->patch;
        values = declared_->file.values;
        stop = declaredStop_;
    }

    // The content first (seconds with large user files), for the values the
    // host parameters hold. Files refused for room are tried again.
    for (size_t i = 0; i < hostParams_.size() && i < values.size(); ++i)
        if (const auto* p = hostParams_[i])
            values[i] = p->convertFrom0to1(p->getValue());
    const double rate = sampleRate();
    std::string key = contentKey(values, *patch, rate);
    loader_->forgetRoomRefusals();
    ContentSet content = loader_->cache().resolve(values, *patch, rate, stop.get());

    // The snapshot is built under the publishing mutex alone, so that a host
    // call meanwhile takes the model's mutex at once; the load is taken over
    // and published only if no later load was accepted by then.
    const std::lock_guard<std::mutex> publishing(publishMutex_);
    // The host may have set values since the call: the snapshot plays what
    // its parameters hold now, and the model adopts that.
    for (size_t i = 0; i < hostParams_.size() && i < values.size(); ++i)
        if (const auto* p = hostParams_[i])
            values[i] = p->convertFrom0to1(p->getValue());
    std::unique_ptr<HostLoad> built;
    ContentCache::Claim released;
    const bool published = publishLocked(patch, values, content, [&] {
        if (declared_ == nullptr || declaredTurn_ != turn || turn != latestTurn_)
            return false;
        built = std::move(declared_);
        released = std::move(declaredClaim_);
        dropDeclaredLocked();
        built->file.values = values;
        built->content = content;
        built->contentKey = key;
        hostLoad_ = std::move(built);
        hostLoadWaiting_.store(true, std::memory_order_release);
        return true;
    });
    return published ? HostLoadOutcome::Sounds : HostLoadOutcome::Superseded;
}

std::shared_ptr<const PatchData> PatchModel::latestPatch() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (declared_ != nullptr)
        return declared_->patch;
    return sound_.patch != nullptr ? sound_.patch : patch_;
}

bool PatchModel::hostValuesDescribe(const PatchSnapshot* snapshot) const noexcept
{
    return snapshot == nullptr || snapshot->sequence >= valuesFrom_.load(std::memory_order_acquire);
}

std::shared_ptr<const PatchData> PatchModel::soundingPatch() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return sound_.patch != nullptr ? sound_.patch : patch_;
}

int PatchModel::currentLatency() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const PatchSnapshot* snapshot = exchange_.current();
    return snapshot != nullptr ? graphLatency(*snapshot) : -1;
}

void PatchModel::publish()
{
    requestContent();
    dirty_ = false;
    buildAndPublish();
}

void PatchModel::handleAsyncUpdate()
{
    ContentSet set;
    std::string key;
    if (!loader_->takeResult(set, key))
        return;
    // A result for a request that a newer one replaced (or a host load
    // brought its own content meanwhile) would not match the patch.
    if (key != requestedKey_)
        return;
    content_ = std::move(set);
    installedKey_ = std::move(key);
    dirty_ = false;
    buildAndPublish();
}

bool PatchModel::serveRepublish()
{
    if (!republishRequest_.exchange(false))
        return false;
    requestedKey_.clear();
    publish();
    return true;
}

void PatchModel::prepare(double sampleRate, int blockSize)
{
    prepareElsewhere(sampleRate, blockSize);
    serveRepublish();
}

void PatchModel::prepareElsewhere(double sampleRate, int blockSize)
{
    {
        const std::lock_guard<std::mutex> publishing(publishMutex_);
        pool_.prepare(sampleRate, blockSize);
        rate_.store(sampleRate, std::memory_order_release);
        std::shared_ptr<const PatchData> patch;
        std::vector<float> values;
        ContentSet content;
        bool declared = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            patch = sound_.patch;
            values = sound_.values;
            content = sound_.content;
            declared = declared_ != nullptr;
        }
        if (patch != nullptr) {
            // The host values may have moved since the last build, unless
            // they are those of a declared load that does not sound yet.
            for (size_t i = 0; i < hostParams_.size() && i < values.size() && !declared; ++i)
                if (const auto* p = hostParams_[i])
                    values[i] = p->convertFrom0to1(p->getValue());
            publishLocked(std::move(patch), std::move(values), content);
        }
    }
    exchange_.collectAll();
    raiseRepublish();
}

} // namespace vtl::plugin
