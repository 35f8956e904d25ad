// The VST3 entry point, around the framework's. The framework's controller
// passes a host's choice of program on only when it differs from the program
// the processor reports, so choosing the current program again after edits
// did nothing; and it reports the program parameter's default and value as
// the current program over the last, which is below 0 while no program is
// chosen. Here the host's controller is a thin one around the framework's:
// a program choice is passed on with the processor reporting no program, so
// every choice loads, and every normalised value a host reads lies in 0..1.
// As it takes a component's state, the framework's controller writes the
// current program into its program parameter, which chose a program when
// that number was none of its steps (a user preset's row, or none): there no
// program choice is passed on.
// The framework's controller asks the host to restart from inside
// setComponentState, where a host may hold a lock that its restartComponent
// takes again (it never returned), and held requests used to be made a
// little after a host's load from the plug-in's own thread, where they met
// hosts tearing the instance down. The framework's controller is given a
// handler around the host's: the values-changed request made inside a
// host's state call or program choice is dropped, since the host reads that
// call's outcome from the controller when the call returns; any other
// request made while such a call is in progress is held until the calls have
// ended; none is made once the controller lets go of the handler, and
// letting go never waits for another thread. The framework's component
// answers setState with success for any block it could read from the
// stream; the host's component is a thin one around it that answers
// kResultFalse for a block the processor refused (it keeps its patch). The
// framework's entry reports no value a state call changes, so a value an
// earlier call changed (a program choice) it would report later, stale; the
// component reports every value again once the framework's call returned. Every
// other interface the host asks for is the framework's own.
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

extern "C" Steinberg::IPluginFactory* PLUGIN_API vtl_framework_GetPluginFactory();

namespace {

using namespace Steinberg;

bool sameIid(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

Vst::ParamValue unitRange(Vst::ParamValue v)
{
    return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; // NaN gives 0
}

// The reference count of an object of ours: the last release deletes it,
// and its destructor lets go of what it holds.
template <typename Interface>
class Counted : public Interface {
public:
    uint32 PLUGIN_API addRef() override { return uint32(++refs_); }
    uint32 PLUGIN_API release() override
    {
        const int left = --refs_;
        if (left == 0)
            delete this;
        return uint32(left);
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<int> refs_{1};
};

// The host's component handler as the framework's controller sees it. Any
// interface but IComponentHandler is the host's own. A restart request made
// while a host state call or program choice is in progress is held, without
// its values-changed flag when the call is this controller's (the host reads
// that call's outcome from the controller itself), and made from the message
// thread once the calls have ended. Once detached it makes no call to the
// host's handler; detaching never waits: a call in progress on another
// thread finishes with the reference it took, and the host's handler is let
// go by whichever ends last, the detach or that call.
class Handler final : public Counted<Vst::IComponentHandler> {
public:
    explicit Handler(Vst::IComponentHandler* host) : host_(host) { host->addRef(); }
    ~Handler() override
    {
        if (host_ != nullptr)
            host_->release();
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameIid(iid, FUnknown::iid) || sameIid(iid, Vst::IComponentHandler::iid)) {
            addRef();
            *obj = static_cast<Vst::IComponentHandler*>(this);
            return kResultOk;
        }
        const HostCall call(*this);
        if (call.host == nullptr) {
            *obj = nullptr;
            return kNoInterface;
        }
        return call.host->queryInterface(iid, obj);
    }

    // The framework's controller calls these only while the handler is its own.
    tresult PLUGIN_API beginEdit(Vst::ParamID id) override
    {
        const HostCall call(*this);
        return call.host != nullptr ? call.host->beginEdit(id) : kResultFalse;
    }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        const HostCall call(*this);
        return call.host != nullptr ? call.host->performEdit(id, value) : kResultFalse;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override
    {
        const HostCall call(*this);
        return call.host != nullptr ? call.host->endEdit(id) : kResultFalse;
    }
    // Any thread.
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        int32 made = 0;
        bool check = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (detached_)
                return kResultFalse;
            if (inside_ > 0)
                flags &= ~Vst::kParamValuesChanged;
            if (inCall()) {
                check = held_ == 0 && flags != 0;
                held_ |= flags;
            } else {
                made = flags | std::exchange(held_, 0);
            }
        }
        if (check)
            checkLater();
        return made != 0 ? restartHost(made) : kResultOk;
    }

    // Around a host's state call or program choice.
    class StateCall {
    public:
        // Takes over a reference to `handler` (null: none).
        explicit StateCall(Handler* handler) : handler_(handler)
        {
            if (handler_ == nullptr)
                return;
            const std::lock_guard<std::mutex> lock(handler_->mutex_);
            ++handler_->inside_;
        }
        ~StateCall()
        {
            if (handler_ == nullptr)
                return;
            bool check = false;
            {
                const std::lock_guard<std::mutex> lock(handler_->mutex_);
                check = --handler_->inside_ == 0 && handler_->held_ != 0;
            }
            if (check)
                handler_->checkLater();
            handler_->release();
        }
        StateCall(const StateCall&) = delete;
        StateCall& operator=(const StateCall&) = delete;

    private:
        Handler* handler_;
    };

    // The controller no longer uses this handler (terminated, or given
    // another): held requests are dropped and no call to the host begins.
    void detach()
    {
        Vst::IComponentHandler* host = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            detached_ = true;
            held_ = 0;
            // A call in progress on another thread lets go when it ends.
            if (hostCalls_ == 0)
                host = std::exchange(host_, nullptr);
        }
        if (host != nullptr)
            host->release();
    }

private:
    // A call to the host's handler: `host` is null once detached.
    struct HostCall {
        explicit HostCall(Handler& h) : handler(h)
        {
            const std::lock_guard<std::mutex> lock(h.mutex_);
            if (!h.detached_ && h.host_ != nullptr) {
                host = h.host_;
                ++h.hostCalls_;
            }
        }
        ~HostCall()
        {
            if (host == nullptr)
                return;
            Vst::IComponentHandler* last = nullptr;
            {
                const std::lock_guard<std::mutex> lock(handler.mutex_);
                if (--handler.hostCalls_ == 0 && handler.detached_)
                    last = std::exchange(handler.host_, nullptr);
            }
            if (last != nullptr)
                last->release();
        }
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;

        Handler& handler;
        Vst::IComponentHandler* host = nullptr;
    };

    // Under mutex_: a host state call or program choice is in progress (on
    // any thread: a component's state restore does not pass this handler).
    bool inCall() const { return inside_ > 0 || vtl::plugin::VantileProcessor::stateCallsInProgress() > 0; }

    // The held requests are looked at on the message thread, after the call
    // in progress; the message carries a reference, so the handler outlives
    // it. Without a message thread they are dropped with the instance.
    void checkLater()
    {
        addRef();
        const std::shared_ptr<Handler> self(this, [](Handler* h) { h->release(); });
        juce::MessageManager::callAsync([self] { self->makeHeld(); });
    }

    // Message thread: makes the held requests unless a host call holds them
    // still (its end looks again) or the controller let go of the handler.
    void makeHeld()
    {
        int32 flags = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!detached_ && !inCall())
                flags = std::exchange(held_, 0);
        }
        if (flags != 0)
            restartHost(flags);
    }

    tresult restartHost(int32 flags)
    {
        const HostCall call(*this);
        return call.host != nullptr ? call.host->restartComponent(flags) : kResultFalse;
    }

    Vst::IComponentHandler* host_; // null once let go
    std::mutex mutex_;
    int hostCalls_ = 0; // calls to the host's handler in progress
    int inside_ = 0;    // state calls and program choices in progress
    int32 held_ = 0;    // restart flags held
    bool detached_ = false;
};

class Controller final : public Counted<Vst::IEditController> {
public:
    // Takes over the reference to `inner`.
    explicit Controller(Vst::IEditController* inner) : inner_(inner) {}
    ~Controller() override
    {
        if (handler_ != nullptr) {
            handler_->detach();
            handler_->release();
        }
        inner_->release();
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameIid(iid, FUnknown::iid) || sameIid(iid, IPluginBase::iid) || sameIid(iid, Vst::IEditController::iid)) {
            addRef();
            *obj = static_cast<Vst::IEditController*>(this);
            return kResultOk;
        }
        return inner_->queryInterface(iid, obj);
    }

    tresult PLUGIN_API initialize(FUnknown* context) override { return inner_->initialize(context); }
    tresult PLUGIN_API terminate() override
    {
        {
            const std::lock_guard<std::mutex> lock(handlerMutex_);
            if (handler_ != nullptr)
                handler_->detach();
        }
        return inner_->terminate();
    }
    tresult PLUGIN_API setComponentState(IBStream* state) override
    {
        const Handler::StateCall call(currentHandler());
        const vtl::plugin::VantileProcessor::StateSync sync;
        const tresult result = inner_->setComponentState(state);
        // The framework's controller has taken every parameter's value from
        // the processor, then answers with its base class's "not
        // implemented": a host reads the values only after a success.
        return result == kNotImplemented ? kResultOk : result;
    }
    tresult PLUGIN_API setState(IBStream* state) override
    {
        const Handler::StateCall call(currentHandler());
        return inner_->setState(state);
    }
    tresult PLUGIN_API getState(IBStream* state) override { return inner_->getState(state); }
    int32 PLUGIN_API getParameterCount() override { return inner_->getParameterCount(); }
    tresult PLUGIN_API getParameterInfo(int32 index, Vst::ParameterInfo& info) override
    {
        const tresult result = inner_->getParameterInfo(index, info);
        if (result == kResultOk)
            info.defaultNormalizedValue = unitRange(info.defaultNormalizedValue);
        return result;
    }
    tresult PLUGIN_API getParamStringByValue(Vst::ParamID id, Vst::ParamValue value, Vst::String128 text) override
    {
        return inner_->getParamStringByValue(id, value, text);
    }
    tresult PLUGIN_API getParamValueByString(Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value) override
    {
        return inner_->getParamValueByString(id, text, value);
    }
    Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue value) override
    {
        return inner_->normalizedParamToPlain(id, value);
    }
    Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID id, Vst::ParamValue plain) override
    {
        return unitRange(inner_->plainParamToNormalized(id, plain));
    }
    Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID id) override
    {
        return unitRange(inner_->getParamNormalized(id));
    }
    tresult PLUGIN_API setParamNormalized(Vst::ParamID id, Vst::ParamValue value) override
    {
        if (!isProgram(id))
            return inner_->setParamNormalized(id, value);
        const Handler::StateCall call(currentHandler());
        const vtl::plugin::VantileProcessor::HostProgramChoice choice;
        return inner_->setParamNormalized(id, value);
    }
    tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler* handler) override
    {
        Handler* made = handler != nullptr ? new Handler(handler) : nullptr;
        const tresult result = inner_->setComponentHandler(made);
        Handler* old = nullptr;
        {
            const std::lock_guard<std::mutex> lock(handlerMutex_);
            old = std::exchange(handler_, made);
        }
        if (old != nullptr) {
            old->detach();
            old->release();
        }
        return result;
    }
    IPlugView* PLUGIN_API createView(FIDString name) override { return inner_->createView(name); }

private:
    // The handler the framework's controller was given, with a reference for
    // the caller (null without one).
    Handler* currentHandler()
    {
        const std::lock_guard<std::mutex> lock(handlerMutex_);
        if (handler_ != nullptr)
            handler_->addRef();
        return handler_;
    }

    // The controller lists its parameters once it is connected to its
    // component; the program parameter is looked for until it is found.
    bool isProgram(Vst::ParamID id)
    {
        if (!programFound_) {
            const int32 n = inner_->getParameterCount();
            for (int32 i = n - 1; i >= 0 && !programFound_; --i) {
                Vst::ParameterInfo info{};
                if (inner_->getParameterInfo(i, info) == kResultOk
                    && (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0) {
                    program_ = info.id;
                    programFound_ = true;
                }
            }
        }
        return programFound_ && id == program_;
    }

    Vst::IEditController* inner_;
    std::mutex handlerMutex_;
    Handler* handler_ = nullptr; // ours, around the host's
    bool programFound_ = false;
    Vst::ParamID program_ = 0;
};

// A host's value reaches the processor as an input change, which the
// framework applies without noting it as reported. A value the framework
// noted earlier (a program choice or a state call made on a host thread, each
// noted until the next block) is then reported at the end of that block over
// the host's newer one, and the host takes it into its copy. So after each
// block, a parameter the host changed in it that the block also reports ends
// on the host's last value.
void reportHostValuesLast(Vst::ProcessData& data)
{
    Vst::IParameterChanges* in = data.inputParameterChanges;
    Vst::IParameterChanges* out = data.outputParameterChanges;
    if (in == nullptr || out == nullptr)
        return;
    const int32 reported = out->getParameterCount();
    for (int32 i = 0; i < in->getParameterCount(); ++i) {
        Vst::IParamValueQueue* set = in->getParameterData(i);
        int32 points = set != nullptr ? set->getPointCount() : 0;
        int32 offset = 0;
        Vst::ParamValue value = 0.0;
        if (points <= 0 || set->getPoint(points - 1, offset, value) != kResultOk)
            continue;
        for (int32 k = 0; k < reported; ++k) {
            Vst::IParamValueQueue* told = out->getParameterData(k);
            if (told == nullptr || told->getParameterId() != set->getParameterId())
                continue;
            int32 index = 0;
            told->addPoint(std::max(0, data.numSamples - 1), value, index);
            break;
        }
    }
}

class Component final : public Counted<Vst::IComponent> {
public:
    // Takes over the reference to `inner`.
    explicit Component(Vst::IComponent* inner) : inner_(inner), processor_(*this) {}
    ~Component() override { inner_->release(); }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameIid(iid, FUnknown::iid) || sameIid(iid, IPluginBase::iid) || sameIid(iid, Vst::IComponent::iid)) {
            addRef();
            *obj = static_cast<Vst::IComponent*>(this);
            return kResultOk;
        }
        if (sameIid(iid, Vst::IAudioProcessor::iid) && processor_.take()) {
            addRef();
            *obj = static_cast<Vst::IAudioProcessor*>(&processor_);
            return kResultOk;
        }
        return inner_->queryInterface(iid, obj);
    }

    tresult PLUGIN_API initialize(FUnknown* context) override { return inner_->initialize(context); }
    tresult PLUGIN_API terminate() override { return inner_->terminate(); }
    tresult PLUGIN_API getControllerClassId(TUID classId) override { return inner_->getControllerClassId(classId); }
    tresult PLUGIN_API setIoMode(Vst::IoMode mode) override { return inner_->setIoMode(mode); }
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override
    {
        return inner_->getBusCount(type, dir);
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return inner_->getBusInfo(type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return inner_->getRoutingInfo(inInfo, outInfo);
    }
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return inner_->activateBus(type, dir, index, state);
    }
    tresult PLUGIN_API setActive(TBool state) override { return inner_->setActive(state); }
    tresult PLUGIN_API setState(IBStream* state) override
    {
        const vtl::plugin::VantileProcessor::HostStateCall call;
        const tresult result = inner_->setState(state);
        if (result != kResultTrue)
            return result;
        if (call.refused())
            return kResultFalse;
        // Out of the framework's state call, so that its entry reports them.
        call.announce();
        return result;
    }
    tresult PLUGIN_API getState(IBStream* state) override { return inner_->getState(state); }

private:
    // The framework's audio processor, answered as part of this component.
    class Processor final : public Vst::IAudioProcessor {
    public:
        explicit Processor(Component& owner) : owner_(owner) {}
        ~Processor()
        {
            if (inner_ != nullptr)
                inner_->release();
        }

        // Takes the framework's processor once; false when it has none.
        bool take()
        {
            const std::lock_guard<std::mutex> lock(takeMutex_);
            if (inner_ == nullptr
                && owner_.inner_->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&inner_))
                    != kResultOk)
                inner_ = nullptr;
            return inner_ != nullptr;
        }

        tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
        {
            return owner_.queryInterface(iid, obj);
        }
        uint32 PLUGIN_API addRef() override { return owner_.addRef(); }
        uint32 PLUGIN_API release() override { return owner_.release(); }

        tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                              Vst::SpeakerArrangement* outputs, int32 numOuts) override
        {
            return inner_->setBusArrangements(inputs, numIns, outputs, numOuts);
        }
        tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
        {
            return inner_->getBusArrangement(dir, index, arr);
        }
        tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override
        {
            return inner_->canProcessSampleSize(symbolicSampleSize);
        }
        uint32 PLUGIN_API getLatencySamples() override { return inner_->getLatencySamples(); }
        tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override { return inner_->setupProcessing(setup); }
        tresult PLUGIN_API setProcessing(TBool state) override { return inner_->setProcessing(state); }
        tresult PLUGIN_API process(Vst::ProcessData& data) override
        {
            const tresult result = inner_->process(data);
            reportHostValuesLast(data);
            return result;
        }
        uint32 PLUGIN_API getTailSamples() override { return inner_->getTailSamples(); }

    private:
        Component& owner_;
        std::mutex takeMutex_;
        Vst::IAudioProcessor* inner_ = nullptr;
    };

    Vst::IComponent* inner_;
    Processor processor_;
};

class Factory final : public Counted<IPluginFactory3> {
public:
    // Takes over the reference to `inner`.
    explicit Factory(IPluginFactory3* inner) : inner_(inner) {}
    ~Factory() override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameIid(iid, FUnknown::iid) || sameIid(iid, IPluginFactory::iid) || sameIid(iid, IPluginFactory2::iid)
            || sameIid(iid, IPluginFactory3::iid)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return inner_->getFactoryInfo(info); }
    int32 PLUGIN_API countClasses() override { return inner_->countClasses(); }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        return inner_->getClassInfo(index, info);
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        return inner_->getClassInfo2(index, info);
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        return inner_->getClassInfoUnicode(index, info);
    }
    tresult PLUGIN_API setHostContext(FUnknown* context) override { return inner_->setHostContext(context); }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        const tresult result = inner_->createInstance(cid, iid, obj);
        const std::string category = categoryOf(cid);
        const bool controller = category == kVstComponentControllerClass;
        if (result != kResultOk || *obj == nullptr || (!controller && category != kVstAudioEffectClass))
            return result;
        TUID wanted;
        std::memcpy(wanted, iid, sizeof(TUID));
        const TUID& main = controller ? Vst::IEditController::iid : Vst::IComponent::iid;
        if (!sameIid(wanted, FUnknown::iid) && !sameIid(wanted, IPluginBase::iid) && !sameIid(wanted, main))
            return result;
        // Every interface asked for here points at the same object.
        auto* made = static_cast<FUnknown*>(*obj);
        void* inner = nullptr;
        if (made->queryInterface(main, &inner) != kResultOk || inner == nullptr)
            return result;
        made->release();
        FUnknown* ours = controller ? static_cast<FUnknown*>(new Controller(static_cast<Vst::IEditController*>(inner)))
                                    : static_cast<FUnknown*>(new Component(static_cast<Vst::IComponent*>(inner)));
        const tresult given = ours->queryInterface(wanted, obj);
        ours->release();
        return given;
    }

private:
    // The category of class `cid`; empty when there is none.
    std::string categoryOf(FIDString cid)
    {
        for (int32 i = 0; i < inner_->countClasses(); ++i) {
            PClassInfo info{};
            if (inner_->getClassInfo(i, &info) == kResultOk && std::memcmp(info.cid, cid, sizeof(TUID)) == 0)
                return std::string(info.category, strnlen(info.category, sizeof(info.category)));
        }
        return {};
    }

    IPluginFactory3* inner_;
};

Factory* factory = nullptr; // while a host holds it

Factory::~Factory()
{
    if (factory == this)
        factory = nullptr;
    inner_->release();
}

} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (factory != nullptr) {
        factory->addRef();
        return factory;
    }
    IPluginFactory* inner = vtl_framework_GetPluginFactory();
    void* third = nullptr;
    if (inner == nullptr || inner->queryInterface(IPluginFactory3::iid, &third) != kResultOk || third == nullptr)
        return inner;
    inner->release();
    factory = new Factory(static_cast<IPluginFactory3*>(third));
    return factory;
}
