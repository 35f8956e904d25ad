#pragma once

// A minimal VST3 host on the SDK's interfaces as the framework ships them:
// a bundle's module, its audio component and edit controller made from the
// factory, initialised and connected to each other as hosts do, memory
// streams for states, and a component handler of the host's own that records
// each restart request with the host call it arrived in.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vtl::vst3host {

using namespace Steinberg;

inline bool sameIid(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// The host's own objects live in their owner and are never deleted through
// release(); the count only answers the plug-in.
template <typename Interface>
class Counted : public Interface {
public:
    uint32 PLUGIN_API addRef() override { return uint32(++refs_); }
    uint32 PLUGIN_API release() override { return uint32(--refs_); }

private:
    std::atomic<int> refs_{1};
};

// queryInterface of an object of the host's with one interface.
template <typename Interface>
tresult answerQuery(Interface* self, const TUID iid, void** obj)
{
    if (sameIid(iid, FUnknown::iid) || sameIid(iid, Interface::iid)) {
        self->addRef();
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// A growable byte stream.
class Stream final : public Counted<IBStream> {
public:
    Stream() = default;
    explicit Stream(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        return answerQuery<IBStream>(this, iid, obj);
    }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = size_t(std::clamp<int64>(int64(bytes_.size()) - at_, 0, std::max<int32>(numBytes, 0)));
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += int64(n);
        if (numBytesRead != nullptr)
            *numBytesRead = int32(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const size_t n = size_t(std::max<int32>(numBytes, 0));
        if (bytes_.size() < size_t(at_) + n)
            bytes_.resize(size_t(at_) + n);
        std::memcpy(bytes_.data() + at_, buffer, n);
        at_ += int64(n);
        if (numBytesWritten != nullptr)
            *numBytesWritten = int32(n);
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? at_ : int64(bytes_.size());
        at_ = std::clamp<int64>(base + pos, 0, int64(bytes_.size()));
        if (result != nullptr)
            *result = at_;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos != nullptr)
            *pos = at_;
        return kResultOk;
    }

    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
    int64 at_ = 0;
};

class HostApplication final : public Counted<Vst::IHostApplication> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        return answerQuery<Vst::IHostApplication>(this, iid, obj);
    }

    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        const char* text = "vtl test host";
        for (size_t i = 0; i <= std::strlen(text); ++i)
            name[i] = Vst::TChar(text[i]);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

// A component handler of the host's: edits are answered, restart requests
// are the subclass's.
class HostHandler : public Counted<Vst::IComponentHandler> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        return answerQuery<Vst::IComponentHandler>(this, iid, obj);
    }
    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
};

// The host call a restart request arrived in.
enum class InCall { None, ComponentSetState, ControllerSetComponentState, ControllerSetState, ProgramChoice };

// Records every restart request with the host call in progress when it
// arrived on the host's thread (None when it came on another thread), and
// whether a host call was in progress on any thread.
class RecordingHandler final : public HostHandler {
public:
    struct Restart {
        int32 flags;
        InCall during;
        bool hostThread; // made on the thread that runs the host's calls
        bool anyCall;    // a host call was in progress on some thread
    };

    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        const bool host = std::this_thread::get_id() == hostThread_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            restarts_.push_back({flags, host ? during_.load() : InCall::None, host, callsInProgress_.load() > 0});
        }
        if (!host) {
            ++restartsInProgress_;
            std::this_thread::sleep_for(restartTime_.load());
            --restartsInProgress_;
        }
        return kResultOk;
    }

    // A restart request made on another thread takes this long to return.
    void setRestartTime(std::chrono::milliseconds t) { restartTime_ = t; }
    // Restart requests made on another thread that have not returned yet.
    int restartsInProgress() const { return restartsInProgress_; }

    // Runs `call` on this thread as the host call `what`.
    template <typename F>
    auto during(InCall what, F&& call)
    {
        hostThread_ = std::this_thread::get_id();
        during_ = what;
        ++callsInProgress_;
        auto result = call();
        --callsInProgress_;
        during_ = InCall::None;
        return result;
    }

    std::vector<Restart> restarts() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return restarts_;
    }
    // Waits up to `seconds` for a restart with all of `flags` that arrived
    // outside the host's calls; true once there is one.
    bool waitForRestart(int32 flags, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (const Restart& r : restarts())
                if (r.during == InCall::None && (r.flags & flags) == flags)
                    return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        restarts_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Restart> restarts_;
    std::atomic<InCall> during_{InCall::None};
    std::atomic<int> callsInProgress_{0};
    std::thread::id hostThread_;
    std::atomic<std::chrono::milliseconds> restartTime_{std::chrono::milliseconds(0)};
    std::atomic<int> restartsInProgress_{0};
};

// A bundle's module, opened and entered; its factory while it is open.
class Module {
public:
    explicit Module(const std::string& bundle)
    {
        const std::string name = bundle.substr(bundle.find_last_of('/') + 1);
        const std::string binary =
            bundle + "/Contents/x86_64-linux/" + name.substr(0, name.size() - std::strlen(".vst3")) + ".so";
        handle_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            return;
        using Entry = bool (*)(void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle_, "ModuleEntry"));
        auto get = reinterpret_cast<GetFactory>(dlsym(handle_, "GetPluginFactory"));
        entered_ = entry != nullptr && entry(handle_);
        if (entered_ && get != nullptr)
            factory_ = get();
    }
    ~Module()
    {
        if (factory_ != nullptr)
            factory_->release();
        if (entered_)
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit")))
                exit();
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    IPluginFactory* factory() const { return factory_; }

    // The class id of the first class of `category`; false when none.
    bool findClass(const char* category, TUID out) const
    {
        for (int32 i = 0; factory_ != nullptr && i < factory_->countClasses(); ++i) {
            PClassInfo info{};
            if (factory_->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, category) == 0) {
                std::memcpy(out, info.cid, sizeof(TUID));
                return true;
            }
        }
        return false;
    }

private:
    void* handle_ = nullptr;
    bool entered_ = false;
    IPluginFactory* factory_ = nullptr;
};

// The component and the edit controller of the module's first effect,
// initialised and connected, with `handler` given to the controller.
class Plugin {
public:
    Plugin(Module& module, Vst::IComponentHandler& handler)
    {
        TUID componentId{}, controllerId{};
        if (!module.findClass(kVstAudioEffectClass, componentId)
            || !module.findClass(kVstComponentControllerClass, controllerId))
            return;
        void* made = nullptr;
        if (module.factory()->createInstance(componentId, Vst::IComponent::iid, &made) != kResultOk)
            return;
        component_ = static_cast<Vst::IComponent*>(made);
        made = nullptr;
        if (module.factory()->createInstance(controllerId, Vst::IEditController::iid, &made) != kResultOk)
            return;
        controller_ = static_cast<Vst::IEditController*>(made);
        if (component_->initialize(&app_) != kResultOk || controller_->initialize(&app_) != kResultOk)
            return;
        component_->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint_));
        controller_->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint_));
        if (componentPoint_ == nullptr || controllerPoint_ == nullptr)
            return;
        componentPoint_->connect(controllerPoint_);
        controllerPoint_->connect(componentPoint_);
        controller_->setComponentHandler(&handler);
        ready_ = true;
    }
    ~Plugin()
    {
        stopProcessing();
        if (controller_ != nullptr)
            controller_->setComponentHandler(nullptr);
        if (componentPoint_ != nullptr && controllerPoint_ != nullptr) {
            componentPoint_->disconnect(controllerPoint_);
            controllerPoint_->disconnect(componentPoint_);
        }
        for (Vst::IConnectionPoint* p : {componentPoint_, controllerPoint_})
            if (p != nullptr)
                p->release();
        if (controller_ != nullptr) {
            controller_->terminate();
            controller_->release();
        }
        if (component_ != nullptr) {
            component_->terminate();
            component_->release();
        }
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool ready() const { return ready_; }
    Vst::IComponent& component() { return *component_; }
    // Set up for real-time blocks of `block` frames at 48 kHz, activated and
    // processing; the processor stays the instance's until stopProcessing.
    Vst::IAudioProcessor* startProcessing(int block)
    {
        if (processor_ == nullptr
            && component_->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor_))
                != kResultOk)
            return nullptr;
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, block, 48000.0};
        processor_->setupProcessing(setup);
        component_->setActive(true);
        processor_->setProcessing(true);
        return processor_;
    }
    void stopProcessing()
    {
        if (processor_ == nullptr)
            return;
        processor_->setProcessing(false);
        component_->setActive(false);
        processor_->release();
        processor_ = nullptr;
    }
    Vst::IEditController& controller() { return *controller_; }

    // The id of the controller's first parameter flagged `flag`, or of the
    // one titled `title` when `flag` is 0; kNoParamId when none is.
    Vst::ParamID findParameter(int32 flag, const char* title = "")
    {
        for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
            Vst::ParameterInfo info{};
            if (controller_->getParameterInfo(i, info) != kResultOk)
                continue;
            std::string name;
            for (const Vst::TChar* c = info.title; *c != 0; ++c)
                name += char(*c);
            if (flag != 0 ? (info.flags & flag) != 0 : name == title)
                return info.id;
        }
        return Vst::kNoParamId;
    }

private:
    HostApplication app_;
    Vst::IComponent* component_ = nullptr;
    Vst::IEditController* controller_ = nullptr;
    Vst::IConnectionPoint* componentPoint_ = nullptr;
    Vst::IConnectionPoint* controllerPoint_ = nullptr;
    Vst::IAudioProcessor* processor_ = nullptr;
    bool ready_ = false;
};

inline std::string text(const Vst::String128 s)
{
    std::string out;
    for (const Vst::TChar* c = s; *c != 0; ++c)
        out += char(*c);
    return out;
}

// Stereo 32-bit blocks of `frames` through one input and one output bus,
// with a process context of `rate`: fill `in`, process `data`, read `out`.
struct StereoBlocks {
    StereoBlocks(int frames, double rate, Vst::ProcessModes mode)
    {
        for (auto* side : {&in, &out})
            for (auto& channel : *side)
                channel.assign(size_t(frames), 0.0f);
        for (size_t c = 0; c < 2; ++c) {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        inputBus.numChannels = outputBus.numChannels = 2;
        inputBus.channelBuffers32 = inputs;
        outputBus.channelBuffers32 = outputs;
        context.sampleRate = rate;
        data.processMode = mode;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.processContext = &context;
    }
    StereoBlocks(const StereoBlocks&) = delete;
    StereoBlocks& operator=(const StereoBlocks&) = delete;

    std::array<std::vector<float>, 2> in, out;
    float* inputs[2] = {};
    float* outputs[2] = {};
    Vst::AudioBusBuffers inputBus, outputBus;
    Vst::ProcessContext context{};
    Vst::ProcessData data;
};

// The program parameter's normalised value for the program named `name`, or -1.
inline double programValue(Vst::IEditController& controller, Vst::ParamID program, const std::string& name)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        if (controller.getParameterInfo(i, info) != kResultOk || info.id != program)
            continue;
        for (int32 k = 0; k <= info.stepCount; ++k) {
            const double value = info.stepCount > 0 ? double(k) / info.stepCount : 0.0;
            Vst::String128 shown{};
            if (controller.getParamStringByValue(program, value, shown) == kResultOk && text(shown) == name)
                return value;
        }
    }
    return -1.0;
}

} // namespace vtl::vst3host
