/*
 * Keeps the patch being edited: parameter values, an immutable shared PatchData, the undo history
 * and a state copy for other readers. Undoable edits become actions run by record(), which call
 * back into applyValue, installPatch or applyFile; edits without a step call these directly.
 * poll() brings in changes made by the host and publishes what was marked dirty. A patch that a
 * host thread has built waits in hostLoad_ until adoptHostLoad takes it in. Edits do that first,
 * so that they start from the newest patch and not from one about to be replaced.
 */
#include "plugin/PatchModel.h"

#include "core/Numeric.h"
#include "engine/PatchSnapshot.h"
#include "patch/ParamRegistry.h"
#include "plugin/PatchEdits.h"
#include "plugin/PatchModelLoader.h"
#include "plugin/SavedState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vtl::plugin {

// Undoable actions -------------------------------------------------------------

class PatchModel::ParamAction : public juce::UndoableAction {
public:
    // The undo manager calls perform() when the action is recorded, so recording is also what
    // applies the value.
    ParamAction(PatchModel& model, int index, float oldValue, float newValue)
        : model_(model), index_(index), old_(oldValue), new_(newValue)
    {
    }
    bool perform() override
    {
        model_.applyValue(index_, new_);
        return true;
    }
    bool undo() override
    {
        model_.applyValue(index_, old_);
        return true;
    }
    // The undo manager adds up these units to decide when old steps are dropped; a parameter step
    // weighs a tenth of a patch or file step.
    int getSizeInUnits() override { return 1; }

private:
    PatchModel& model_;
    const int index_;
    const float old_;
    const float new_;
};

class PatchModel::PatchAction : public juce::UndoableAction {
public:
    // Both patches are shared and immutable, so a step holds two pointers instead of two copies.
    PatchAction(PatchModel& model, std::shared_ptr<const PatchData> before, std::shared_ptr<const PatchData> after)
        : model_(model), before_(std::move(before)), after_(std::move(after))
    {
    }
    bool perform() override
    {
        model_.installPatch(after_);
        return true;
    }
    bool undo() override
    {
        model_.installPatch(before_);
        return true;
    }
    int getSizeInUnits() override { return 10; }

private:
    PatchModel& model_;
    const std::shared_ptr<const PatchData> before_;
    const std::shared_ptr<const PatchData> after_;
};

// With `adopt`, the first perform installs what a host thread already made
// sound instead of loading the file again.
class PatchModel::FileAction : public juce::UndoableAction {
public:
    FileAction(PatchModel& model, PatchFile before, PatchFile after, bool exact,
               std::unique_ptr<HostLoad> adopt = nullptr)
        : model_(model), before_(std::move(before)), after_(std::move(after)), exact_(exact), adopt_(std::move(adopt))
    {
    }
    bool perform() override
    {
        // Moving the load out leaves adopt_ null, so a later redo takes the other branch and
        // applies the whole file.
        if (const std::unique_ptr<HostLoad> load = std::move(adopt_))
            model_.adoptFile(*load);
        else
            model_.applyFile(after_, exact_);
        return true;
    }
    bool undo() override
    {
        model_.applyFile(before_, exact_);
        return true;
    }
    int getSizeInUnits() override { return 10; }

private:
    PatchModel& model_;
    const PatchFile before_;
    const PatchFile after_;
    const bool exact_;
    std::unique_ptr<HostLoad> adopt_;
};

// Construction -------------------------------------------------------------------

PatchModel::PatchModel(bool effectBuild, std::vector<juce::RangedAudioParameter*> hostParams)
    : effectBuild_(effectBuild), hostParams_(std::move(hostParams))
{
    const ParamTable& table = params();
    // Afterwards a registry index is valid in hostParams_ too; null marks a parameter the host
    // does not have, whose value lives only in values_.
    hostParams_.resize(size_t(table.size()), nullptr);
    values_ = table.defaults();
    // mirror_ holds the host value last taken in; poll() finds changes by comparing with it.
    mirror_ = values_;
    PatchData data = PatchData::makeDefault(effectBuild);
    // Resolved before it is shared, because the patch is const from then on.
    data.resolve(table);
    patch_ = std::make_shared<const PatchData>(std::move(data));

    rebuildParams_ = snapshotParams(table);
    for (int k = 0; k < int(fxKindParams_.size()); ++k) {
        char id[16];
        std::snprintf(id, sizeof id, "fx%02d_kind", k + 1);
        const int i = table.find(id);
        // A kind parameter the host does not show gets -1, which the edits take as a slot without
        // one.
        fxKindParams_[size_t(k)] = i >= 0 && table.specs[size_t(i)].hostVisible ? i : -1;
    }

    loader_ = std::make_unique<Loader>(*this);
    refreshStateCopy();
}

PatchModel::~PatchModel()
{
    cancelPendingUpdate();
    // No turn number lies above this limit, so it covers the loads of every turn.
    stopLoadsBefore(std::numeric_limits<uint64_t>::max());
    loader_->stop();
    // Repeated because an update may have been triggered between the first cancel and the loader's
    // stop.
    cancelPendingUpdate();
    loader_.reset();
}

// Values ---------------------------------------------------------------------------

float PatchModel::value(int index) const
{
    if (index < 0 || size_t(index) >= values_.size())
        return 0.0f;
    // The host parameter is the authority, so this can be ahead of values_ until the next poll().
    if (const auto* p = hostParams_[size_t(index)])
        return p->convertFrom0to1(p->getValue());
    return values_[size_t(index)];
}

std::vector<float> PatchModel::values() const
{
    std::vector<float> out(values_.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = value(int(i));
    return out;
}

bool PatchModel::isRebuildParam(int index) const
{
    return std::find(rebuildParams_.begin(), rebuildParams_.end(), index) != rebuildParams_.end();
}

bool PatchModel::isFxKindParam(int index) const
{
    return std::find(fxKindParams_.begin(), fxKindParams_.end(), int32_t(index)) != fxKindParams_.end();
}

// Compares against values_, not the live host values, so callers must store the new kind there
// first, as applyValue and poll do.
void PatchModel::followFxKinds()
{
    // Never a step of its own: undoing the kind parameter syncs the slot back.
    if (edits::fxKindsDiffer(*patch_, values_, fxKindParams_))
        editPatch(
            "Effect kind", [this](PatchData& d) { edits::syncFxKinds(d, values_, fxKindParams_); }, false);
}

void PatchModel::applyValue(int index, float v)
{
    adoptHostLoad();
    if (index < 0 || size_t(index) >= values_.size())
        return;
    const ParamSpec& spec = params().specs[size_t(index)];
    // A NaN would reach the host and every snapshot; it takes the default.
    if (std::isnan(v))
        v = spec.def;
    v = clampUnordered(v, spec.min, spec.max);
    if (auto* p = hostParams_[size_t(index)]) {
        // The value is read back after the round trip through 0..1, because the parameter may snap
        // it. Keeping the result in both arrays stops poll() from reporting the same change again.
        p->setValueNotifyingHost(p->convertTo0to1(v));
        const float plain = p->convertFrom0to1(p->getValue());
        values_[size_t(index)] = mirror_[size_t(index)] = plain;
        if (isRebuildParam(index))
            dirty_ = true;
        // The mirror now holds the value, so poll() will not see this change.
        if (isFxKindParam(index))
            followFxKinds();
    } else {
        // No host parameter carries this value, so any such change marks the patch dirty and the
        // next poll() publishes it.
        values_[size_t(index)] = mirror_[size_t(index)] = v;
        dirty_ = true;
    }
    refreshStateCopy();
    const float now = value(index);
    tell([&](Listener& l) { l.paramChanged(index, now); });
}

void PatchModel::setValue(int index, float v, bool undoable, const juce::String& name)
{
    adoptHostLoad();
    if (index < 0 || size_t(index) >= values_.size())
        return;
    // During a gesture single changes are applied without a step; endGesture records one step from
    // the start value to the last.
    const bool inGesture =
        std::any_of(openGestures_.begin(), openGestures_.end(), [index](const Gesture& g) { return g.index == index; });
    if (inGesture || !undoable) {
        applyValue(index, v);
        return;
    }
    // Inside an edit group an unnamed step leaves the group's name alone.
    juce::String label = name;
    if (label.isEmpty() && groupDepth_ == 0)
        label = juce::CharPointer_UTF8(params().specs[size_t(index)].name.c_str());
    // The old value is read before the action runs. `v` is stored as given and limited by
    // applyValue on each perform.
    record(std::make_unique<ParamAction>(*this, index, value(index), v), label);
}

void PatchModel::beginGesture(int index)
{
    adoptHostLoad();
    if (index < 0 || size_t(index) >= values_.size())
        return;
    // A second begin for the same parameter is ignored, which keeps the first start value and
    // sends the host only one begin.
    for (const Gesture& g : openGestures_)
        if (g.index == index)
            return;
    openGestures_.push_back({index, value(index)});
    if (auto* p = hostParams_[size_t(index)])
        p->beginChangeGesture();
}

void PatchModel::endGesture(int index)
{
    adoptHostLoad();
    const auto it = std::find_if(openGestures_.begin(), openGestures_.end(),
                                 [index](const Gesture& g) { return g.index == index; });
    if (it == openGestures_.end())
        return;
    // Copied out because erasing the entry below ends its life.
    const float start = it->startValue;
    const float end = value(index);
    openGestures_.erase(it);
    if (auto* p = hostParams_[size_t(index)])
        p->endChangeGesture();
    // A gesture that ends where it started leaves no step.
    if (start != end)
        record(std::make_unique<ParamAction>(*this, index, start, end),
               juce::String(juce::CharPointer_UTF8(params().specs[size_t(index)].name.c_str())));
}

void PatchModel::endAllGestures()
{
    // Each call removes the entry it was given, which is what ends this loop.
    while (!openGestures_.empty())
        endGesture(openGestures_.back().index);
}

// Undo -------------------------------------------------------------------------------

void PatchModel::record(std::unique_ptr<juce::UndoableAction> action, const juce::String& name)
{
    adoptHostLoad();
    // Outside a group each action opens its own transaction. Inside one it joins the transaction
    // from beginGroup, so a single undo reverts them together.
    if (groupDepth_ == 0)
        undoManager_.beginNewTransaction(name);
    // While this is above 0, adoptHostLoad installs a waiting load without recording another step
    // inside this one.
    ++recording_;
    // The undo manager takes ownership of the raw pointer.
    const bool performed = undoManager_.perform(action.release());
    --recording_;
    // In a group a named step renames the whole transaction, which is why setValue leaves its
    // label empty there.
    if (performed && name.isNotEmpty())
        undoManager_.setCurrentTransactionName(name);
    tell([](Listener& l) { l.historyChanged(); });
}

void PatchModel::beginGroup(const juce::String& name)
{
    // A nested group joins the outer one, and its name is not used.
    if (groupDepth_ == 0)
        undoManager_.beginNewTransaction(name);
    ++groupDepth_;
}

void PatchModel::endGroup()
{
    // Depth 2 becomes 1 and 1 becomes 0; an unmatched call stays at 0 instead of going negative.
    groupDepth_ = groupDepth_ >= 2 ? groupDepth_ - 1 : 0;
}

void PatchModel::undo()
{
    // Adopted first, so that undo takes back a recorded host load and not the step before it.
    adoptHostLoad();
    undoManager_.undo();
    tell([](Listener& l) { l.historyChanged(); });
}

void PatchModel::redo()
{
    adoptHostLoad();
    undoManager_.redo();
    tell([](Listener& l) { l.historyChanged(); });
}

void PatchModel::clearHistory()
{
    undoManager_.clearUndoHistory();
    tell([](Listener& l) { l.historyChanged(); });
}

// Whole patch ----------------------------------------------------------------------------

void PatchModel::notifyPatch()
{
    tell([](Listener& l) { l.patchChanged(); });
}

void PatchModel::installPatch(std::shared_ptr<const PatchData> data)
{
    // The state copy and the published patch are brought up to date before listeners hear of the
    // change, so they can read either from their callback.
    patch_ = std::move(data);
    refreshStateCopy();
    publish();
    notifyPatch();
}

bool PatchModel::editPatch(const juce::String& name, const std::function<void(PatchData&)>& edit, bool undoable)
{
    adoptHostLoad();
    // The edit works on a private copy, so the patch held by undo steps and state copies never
    // changes under them.
    auto copy = std::make_shared<PatchData>(*patch_);
    edit(*copy);
    copy->resolve(params());
    // A patch that would not fit the saved state is refused whole: patch_ is untouched and no step
    // is recorded.
    if (!fitsState(*copy))
        return false;
    if (undoable)
        record(std::make_unique<PatchAction>(*this, patch_, std::move(copy)), name);
    else
        installPatch(std::move(copy));
    return true;
}

bool PatchModel::fitsState(const PatchData& data) const
{
    return stateFits(data, name_.toStdString(), effectBuild_, params());
}

PatchFile PatchModel::currentFile() const
{
    PatchFile f;
    f.name = name_.toStdString();
    // Reads the live host values, so automation that poll() has not seen yet is included.
    f.values = values();
    f.patch = *patch_;
    return f;
}

bool PatchModel::loadFile(const PatchFile& file, const juce::String& name, bool undoable, bool exact)
{
    adoptHostLoad();
    PatchFile f = file;
    f.values.resize(size_t(params().size()), 0.0f);
    {
        // What applyFile would install, routes included.
        PatchData data = f.patch;
        // A locked matrix keeps the present routes on an ordinary load; an exact load takes the
        // file's.
        if (patch_->lockMatrix && !exact)
            data.routes = patch_->routes;
        data.resolve(params());
        // Tested before anything is recorded, so a refused file leaves patch and history alone. An
        // empty name is measured as "Init" because applyFile will store that.
        if (!stateFits(data, f.name.empty() ? std::string("Init") : f.name, effectBuild_, params()))
            return false;
    }
    if (undoable)
        record(std::make_unique<FileAction>(*this, currentFile(), std::move(f), exact), name);
    else
        applyFile(f, exact);
    return true;
}

void PatchModel::applyFile(const PatchFile& file, bool exact)
{
    // Both are declared outside the locked scope, so the dropped load and its claim are destroyed
    // without mutex_ held.
    std::unique_ptr<HostLoad> dropped;
    ContentCache::Claim released;
    {
        // Every host load still loading is superseded from here.
        const std::lock_guard<std::mutex> lock(mutex_);
        // The new turn number outranks those given out before; stopLoadsBefore uses it further
        // down to end the older loads.
        installTurn_ = latestTurn_ = ++turns_;
        if (onLoadTurn)
            onLoadTurn();
        if (declared_ != nullptr) {
            dropped = std::move(declared_);
            released = std::move(declaredClaim_);
            dropDeclaredLocked();
            // The state copy described the dropped load; this file replaces it.
            const juce::SpinLock::ScopedLockType stateLock(stateLock_);
            // If a finished load still waits, the state copy keeps describing that one until it is
            // adopted. stateLock_ is taken inside mutex_ here and in adoptHostLoad; the reverse
            // order could deadlock.
            copyAwaitsAdoption_ = hostLoad_ != nullptr;
        }
    }
    // One that sounded before is taken in first.
    adoptHostLoad();
    const ParamTable& table = params();
    // The shortest of the three lengths bounds the loop; parameters beyond it keep their present
    // values.
    const size_t n = std::min({size_t(table.size()), file.values.size(), values_.size()});
    for (size_t i = 0; i < n; ++i) {
        float v = file.values[i];
        if (!std::isfinite(v))
            v = table.specs[i].def;
        if (auto* p = hostParams_[i]) {
            const float norm = p->convertTo0to1(v);
            // The small tolerance spares the host a notification for values that differ only by
            // conversion rounding.
            if (std::abs(p->getValue() - norm) > 1e-7f)
                p->setValueNotifyingHost(norm);
        }
        values_[i] = mirror_[i] = v;
    }

    PatchData data = file.patch;
    // The file's patch brings its own flag, so the lock is set again; otherwise loading a file
    // could silently unlock the matrix.
    if (patch_->lockMatrix && !exact) {
        data.routes = patch_->routes;
        data.lockMatrix = true;
    }
    data.resolve(table);
    patch_ = std::make_shared<const PatchData>(std::move(data));
    name_ = file.name.empty() ? juce::String("Init") : juce::String(juce::CharPointer_UTF8(file.name.c_str()));

    refreshStateCopy();
    // Files refused for room are asked for again, even when the content
    // would not change (the same preset chosen again).
    if (loader_->forgetRoomRefusals())
        requestedKey_.clear();
    publish();
    // Once the content thread claims this patch's files.
    stopLoadsBefore(installTurn_);
    tellLoaded();
}

void PatchModel::tellLoaded()
{
    tell([](Listener& l) {
        l.presetChanged();
        l.patchChanged();
    });
    // Any value may have changed with the patch, so every index is reported, each with the value
    // read at that moment.
    for (int i = 0; i < int(values_.size()); ++i) {
        const float now = value(i);
        tell([&](Listener& l) { l.paramChanged(i, now); });
    }
}

// Takes in a patch that a host thread has already made sound, and returns true only if there was
// one. The atomic flag keeps the usual case, nothing waiting, cheap enough to test at the start of
// an edit. Methods used during the adoption call this again; adopting_ makes those calls return at
// once.
bool PatchModel::adoptHostLoad()
{
    // A load built while another is being adopted waits for it: adopted
    // inside it (by the undo step it records, say), it would be overwritten.
    if (adopting_ || !hostLoadWaiting_.load(std::memory_order_acquire))
        return false;
    adopting_ = true;
    // Resets the flag on every way out, including the early return when no load is found.
    const struct Adopting {
        bool& flag;
        ~Adopting() { flag = false; }
    } adopting{adopting_};
    std::unique_ptr<HostLoad> load;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The load is taken and the flag cleared under one lock, so a load handed over afterwards
        // sets the flag again and is not missed.
        load = std::move(hostLoad_);
        hostLoadWaiting_.store(false, std::memory_order_release);
        // A load declared since describes the state until it is adopted too.
        const juce::SpinLock::ScopedLockType stateLock(stateLock_);
        copyAwaitsAdoption_ = declared_ != nullptr;
    }
    if (load == nullptr)
        return false;
    // Moved out now because the load itself may be given away to the undo action below.
    const std::function<void()> adopted = std::move(load->adopted);
    // Inside an undo step (a host load that sounded while it was being made)
    // the load is installed without a step of its own.
    if (recording_ > 0 || undoManager_.isPerformingUndoRedo()) {
        adoptFile(*load);
    } else {
        // Cleared before the load is installed, so a step recorded for it becomes the first of the
        // new history.
        if (load->clearsHistory)
            clearHistory();
        if (load->undoName.isEmpty()) {
            adoptFile(*load);
        } else {
            // Undo needs the state from before the load, but the host parameters may already hold
            // the new values. What the load saved therefore takes precedence over currentFile(),
            // and its host values, stored as 0..1, are converted to plain ones.
            PatchFile before = load->before ? *load->before : currentFile();
            if (load->beforePatch != nullptr)
                before.patch = *load->beforePatch;
            for (size_t i = 0; i < load->beforeHost.size() && i < before.values.size(); ++i)
                if (const auto* p = hostParams_[i])
                    before.values[i] = p->convertFrom0to1(load->beforeHost[i]);
            PatchFile after = load->file;
            after.patch = *load->patch;
            // Copied because `load` is moved away in the same call that needs the name.
            const juce::String name = load->undoName;
            record(std::make_unique<FileAction>(*this, std::move(before), std::move(after), false, std::move(load)),
                   name);
        }
    }
    // adopting_ is still set here, so a callback that calls into the model cannot start another
    // adoption.
    if (adopted)
        adopted();
    return true;
}

bool PatchModel::hostLoadWaiting() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Also counts a declared load that is not finished, which the atomic flag does not cover.
    return hostLoad_ != nullptr || declared_ != nullptr;
}

// Brings the model in line with a load that already sounds. Unlike applyFile it neither writes the
// host parameters nor publishes; doing so would repeat what the host thread has done.
void PatchModel::adoptFile(const HostLoad& load)
{
    const size_t n = std::min(load.file.values.size(), values_.size());
    for (size_t i = 0; i < n; ++i)
        values_[i] = mirror_[i] = load.file.values[i];
    patch_ = load.patch;
    name_ =
        load.file.name.empty() ? juce::String("Init") : juce::String(juce::CharPointer_UTF8(load.file.name.c_str()));
    content_ = load.content;
    // Both keys are set to the load's content, so it counts as requested and installed.
    installedKey_ = requestedKey_ = load.contentKey;
    dirty_ = false;
    refreshStateCopy();
    // A preparation for another rate since the load asks for content anew.
    requestContent();
    tellLoaded();
}

// Patch edits ---------------------------------------------------------------------------

int PatchModel::addRoute(const ModRoute& route)
{
    adoptHostLoad();
    // Counted after the adoption; otherwise editPatch could adopt a load in between, and the two
    // counts would belong to different patches.
    const int before = int(patch_->routes.size());
    editPatch(
        "Add modulation", [&](PatchData& d) { edits::addRoute(d, route, params()); }, true);
    return edits::addedRouteIndex(before, int(patch_->routes.size()));
}

void PatchModel::setRoute(int i, const ModRoute& route)
{
    adoptHostLoad();
    // Checked after the adoption, since the patch taken in may have fewer routes.
    if (edits::routeIndexValid(*patch_, i))
        editPatch(
            "Edit modulation", [&](PatchData& d) { edits::setRoute(d, i, route, params()); }, true);
}

void PatchModel::removeRoute(int i)
{
    adoptHostLoad();
    if (edits::routeIndexValid(*patch_, i))
        editPatch(
            "Remove modulation", [i](PatchData& d) { edits::removeRoute(d, i); }, true);
}

void PatchModel::removeRoutesTo(int param)
{
    editPatch(
        "Remove all modulators", [param](PatchData& d) { edits::removeRoutesTo(d, param); }, true);
}

void PatchModel::addMidiLink(int cc, int param)
{
    if (edits::midiLinkArgsValid(cc, param, params()))
        editPatch(
            "MIDI Learn", [=](PatchData& d) { edits::addMidiLink(d, cc, param, params()); }, true);
}

void PatchModel::removeMidiLink(int param)
{
    if (edits::removeMidiLinkArgsValid(param, params()))
        editPatch(
            "Remove MIDI link", [param](PatchData& d) { edits::removeMidiLink(d, param, params()); }, true);
}

void PatchModel::selectLfoSlot(int lfo, int slot)
{
    adoptHostLoad();
    if (!edits::lfoSlotArgsValid(lfo, slot))
        return;
    // Read before the slot changes: these are the switches the old slot has to remember, and the
    // values the new slot's switches are compared with.
    const std::vector<float> v = values();
    const int switches = edits::lfoSwitches(v, lfo);
    // The group makes the slot change and the restored switches one undo step.
    beginGroup(edits::lfoSlotGroupName(lfo, slot));
    editPatch(
        "LFO slot", [=](PatchData& d) { edits::selectLfoSlot(d, lfo, slot, switches); }, true);
    // Reads patch_ again because the edit above replaced it, and its current slot is now the new
    // one.
    for (const auto& [i, x] : edits::lfoSlotRestore(*patch_, lfo, v))
        setValue(i, x, true, {});
    endGroup();
}

flow::DiceResult PatchModel::rollDice(const flow::DiceSettings& settings, unsigned int seed)
{
    adoptHostLoad();
    // The roll works on a copy of the whole patch and comes in through loadFile, so values,
    // effects and routes form one step.
    PatchFile f = currentFile();
    Rng rng(seed);
    // Must precede applyDice, which reads the rolled kinds from f.values.
    flow::DiceResult result = flow::rollDice(settings, params(), f.values, rng);
    edits::applyDice(f.patch, f.values, result, params());
    loadFile(f, "Dice", true);
    return result;
}

void PatchModel::poll()
{
    adoptHostLoad();
    // The host values are a declared load's until it is built and adopted.
    if (hostLoadWaiting())
        return;
    bool changed = false;
    bool kindTouched = false;
    for (size_t i = 0; i < hostParams_.size() && i < values_.size(); ++i) {
        const auto* p = hostParams_[i];
        if (p == nullptr)
            continue;
        const float v = p->convertFrom0to1(p->getValue());
        // A change made through applyValue is already in the mirror and is skipped, so its
        // listeners are not told twice.
        if (v == mirror_[i])
            continue;
        mirror_[i] = values_[i] = v;
        if (isRebuildParam(int(i)))
            dirty_ = true;
        if (isFxKindParam(int(i)))
            kindTouched = true;
        tell([&](Listener& l) { l.paramChanged(int(i), v); });
        changed = true;
    }
    // Host automation is not part of the undo history.
    if (kindTouched)
        followFxKinds();
    // The name is compared as well, because it can differ from the copy without any value having
    // changed.
    if (changed || stateCopy()->name != name_.toStdString())
        refreshStateCopy();
    // One publish covers all parameters that changed in this pass.
    if (dirty_)
        publish();
    // Files refused for room are asked for again once it is there.
    if (loader_->takeRoomAppeared()) {
        requestedKey_.clear();
        requestContent();
    }
}

void PatchModel::addListener(Listener* l)
{
    // Null and repeated registrations are ignored, so a listener hears each change once.
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void PatchModel::removeListener(Listener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

// State copy ------------------------------------------------------------------------------

void PatchModel::refreshStateCopy()
{
    adoptHostLoad();
    // Built in full before the spin lock is taken, so a thread in stateCopy() waits only for a
    // pointer swap.
    auto copy = std::make_shared<const StateCopy>(StateCopy{values(), patch_, name_.toStdString()});
    {
        // A host thread may have made a load sound since the adoption above:
        // its values may already be in `copy`, its patch and name are not.
        const juce::SpinLock::ScopedLockType lock(stateLock_);
        // While a host load awaits adoption, the stored copy already describes it; swapping now
        // would put the older patch and name back.
        if (!copyAwaitsAdoption_)
            std::swap(stateCopy_, copy);
    }
    // The copy replaced, or the one not taken, is released here, outside the lock.
}

std::shared_ptr<const PatchModel::StateCopy> PatchModel::stateCopy() const
{
    const juce::SpinLock::ScopedLockType lock(stateLock_);
    // The caller shares ownership, so its copy stays valid after a newer one has taken its place.
    return stateCopy_;
}

} // namespace vtl::plugin
