/*
 * Gathers the parameter changes of one block and reads them back by index. A writer asks the list
 * for a parameter's queue and adds points to it; a reader walks the indices below the count or
 * takes just the final values. A queue pointer keeps its meaning only until the list is cleared,
 * as the next block may give that queue to another parameter. Nothing here locks.
 */
#pragma once

// Parameter change lists as a VST3 host hands them to process(): a fixed
// pool of queues, each holding the points of one parameter; reused block
// after block without allocating once grown.
#include "Vst3Host.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <deque>
#include <utility>
#include <vector>

namespace vtl::vst3host {

class ParamQueue final : public Counted<Vst::IParamValueQueue> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        return answerQuery<Vst::IParamValueQueue>(this, iid, obj);
    }
    Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return int32(points_.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= int32(points_.size()))
            return kResultFalse;
        offset = points_[size_t(index)].first;
        value = points_[size_t(index)].second;
        return kResultOk;
    }
    // Points stay in call order and are not sorted by offset, so callers add them in time order.
    tresult PLUGIN_API addPoint(int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = int32(points_.size());
        points_.emplace_back(offset, value);
        return kResultOk;
    }

    void reset(Vst::ParamID id)
    {
        id_ = id;
        // Dropping the points keeps the vector's capacity for later blocks.
        points_.clear();
    }

private:
    Vst::ParamID id_ = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points_;
};

class ParamChanges final : public Counted<Vst::IParameterChanges> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        return answerQuery<Vst::IParameterChanges>(this, iid, obj);
    }
    int32 PLUGIN_API getParameterCount() override { return used_; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < used_ ? &queues_[size_t(index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, int32& index) override
    {
        // A repeated id gets its existing queue, so two edits of one parameter become two points
        // there.
        for (int32 i = 0; i < used_; ++i)
            if (queues_[size_t(i)].getParameterId() == id) {
                index = i;
                return &queues_[size_t(i)];
            }
        if (size_t(used_) == queues_.size())
            queues_.emplace_back();
        index = used_++;
        queues_[size_t(index)].reset(id);
        return &queues_[size_t(index)];
    }

    // Old points stay until a queue is claimed again: with three queues used, the next new id
    // resets queue 0, while 1 and 2 stay hidden by the count.
    void clear() { used_ = 0; }
    // The last value of each parameter in the list.
    template <typename F>
    void forEachLast(F&& f)
    {
        for (int32 i = 0; i < used_; ++i) {
            ParamQueue& q = queues_[size_t(i)];
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            // Last means last added, whatever its offset; a queue without points is skipped.
            if (q.getPointCount() > 0 && q.getPoint(q.getPointCount() - 1, offset, value) == kResultOk)
                f(q.getParameterId(), value);
        }
    }

private:
    std::deque<ParamQueue> queues_; // stable addresses as it grows
    int32 used_ = 0;
};

} // namespace vtl::vst3host
