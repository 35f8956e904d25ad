// The LV2 entry points, around the framework's. Hosts that list a plug-in's
// parameters (its patch:writable properties) learn their values only from
// patch:Set messages on the control output: they ask with a patch:Get when
// they open their controls, and listen for changes. The framework sends a
// patch:Set only when a value changes after instantiation and ignores
// patch:Get, so such hosts showed 0 for every parameter. Here a patch:Get is
// answered with the current value of the property it names, or of every
// parameter when it names none, and a restored state or program is announced
// in full. Replies that do not fit one run's output continue in the next runs.
//
// The host's handle is an Instance around the framework's; the state
// interface and the editor's instance access are handed the framework's own.
// Neither this code nor the framework's sees the control input before it is
// checked against its bounds (Lv2InputCheck.h), and the framework's never
// sees its MIDI, which the processor takes from here (Lv2Midi.h).
#include "app/Lv2InputCheck.h"
#include "app/Lv2Midi.h"
#include "app/PluginEntry.h"
#include "plugin/VantileProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The framework's copy of the LV2 headers comes first on the include path,
// not as a system header; its iteration macros declare with parentheses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

extern "C" const LV2_Descriptor* vtl_framework_lv2_descriptor(uint32_t index);
extern "C" const LV2UI_Descriptor* vtl_framework_lv2ui_descriptor(uint32_t index);

namespace {

const LV2_Descriptor& framework()
{
    return *vtl_framework_lv2_descriptor(0);
}

// The framework's port layout: the audio inputs, the audio outputs, then the
// control input and the control output sequences.
struct Instance {
    LV2_Handle inner = nullptr;
    uint32_t controlIn = 0, controlOut = 0;
    const LV2_Atom_Sequence* in = nullptr;
    LV2_Atom_Sequence* out = nullptr;

    LV2_URID_Map map{};
    vtl::app::Lv2AtomTypes types;
    // Room for a checked copy of the control input, as large as the port;
    // the copy the framework sees, without MIDI, is made there too.
    std::vector<uint64_t> inputCopy;
    vtl::plugin::VantileProcessor* processor = nullptr;
    LV2_URID midiEvent = 0;
    std::vector<vtl::plugin::ShortMidi> midi; // of one run
    LV2_URID atomObject = 0, atomBlank = 0, atomUrid = 0, patchGet = 0, patchSet = 0, patchProperty = 0, patchValue = 0;
    std::vector<juce::RangedAudioParameter*> params;
    std::vector<LV2_URID> urids; // of params, by index

    // Set by any thread: announce every parameter from the next run on.
    std::atomic<bool> announceAll{false};
    // Audio thread: the next parameter of a pending full announcement, or
    // params.size() when none is pending.
    size_t next = 0;
};

LV2_URID mapUri(const LV2_URID_Map& map, const char* uri)
{
    return map.map(map.handle, uri);
}

const void* findFeature(const LV2_Feature* const* features, const char* uri)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// The size of the control ports' buffers: the host's sequence size when it
// gives one, and at least the minimum the plug-in's description asks for
// (the framework's: 72 bytes a parameter and 8 kB). A host's size beyond
// 4 MB is taken as 4 MB: a checked copy then keeps the events that fit.
size_t portBytes(const LV2_URID_Map& map, const LV2_Feature* const* features, size_t parameters)
{
    constexpr int32_t kMostBytes = 4 << 20;
    size_t bytes = parameters * 72 + 8192;
    const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    const LV2_URID key = mapUri(map, LV2_BUF_SIZE__sequenceSize), intType = mapUri(map, LV2_ATOM__Int);
    for (auto o = options; o != nullptr && o->key != 0; ++o)
        if (o->key == key && o->type == intType && o->size == sizeof(int32_t) && o->value != nullptr)
            bytes = std::max(bytes, size_t(std::clamp(*static_cast<const int32_t*>(o->value), 0, kMostBytes)));
    return bytes;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    LV2_Handle inner = framework().instantiate(descriptor, rate, bundle, features);
    juce::AudioProcessor* processor = vtl::app::takeCreatedProcessor();
    if (inner == nullptr || map == nullptr || processor == nullptr) {
        if (inner != nullptr)
            framework().cleanup(inner);
        return nullptr;
    }
    auto* self = new Instance;
    self->inner = inner;
    self->controlIn = uint32_t(processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels());
    self->controlOut = self->controlIn + 1;
    self->map = *map;
    self->atomObject = mapUri(*map, LV2_ATOM__Object);
    self->atomBlank = mapUri(*map, LV2_ATOM__Blank);
    self->atomUrid = mapUri(*map, LV2_ATOM__URID);
    self->types = {mapUri(*map, LV2_ATOM__Sequence), self->atomObject, self->atomBlank, self->atomUrid};
    self->patchGet = mapUri(*map, LV2_PATCH__Get);
    self->patchSet = mapUri(*map, LV2_PATCH__Set);
    self->patchProperty = mapUri(*map, LV2_PATCH__property);
    self->patchValue = mapUri(*map, LV2_PATCH__value);
    // The framework names each parameter <plug-in URI>:<escaped parameter id>.
    for (auto* p : processor->getParameters()) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        const juce::String uri =
            juce::String(JucePlugin_LV2URI) + ":" + juce::URL::addEscapeChars(ranged->getParameterID(), true);
        self->params.push_back(ranged);
        self->urids.push_back(mapUri(*map, uri.toRawUTF8()));
    }
    self->next = self->params.size();
    self->inputCopy.assign((portBytes(*map, features, processor->getParameters().size()) + 7) / 8, 0);
    self->processor = dynamic_cast<vtl::plugin::VantileProcessor*>(processor);
    self->midiEvent = mapUri(*map, LV2_MIDI__MidiEvent);
    self->midi.resize(size_t(vtl::app::lv2MidiRoomFor(self->inputCopy.size() * 8)));
    return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    auto* self = static_cast<Instance*>(handle);
    if (port == self->controlIn)
        self->in = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == self->controlOut)
        self->out = static_cast<LV2_Atom_Sequence*>(data);
    framework().connect_port(self->inner, port, data);
}

// Appends patch:Set messages to the output sequence the framework wrote,
// at `time`, while they fit in `capacity` bytes of body.
class Appender {
public:
    Appender(Instance& self, uint32_t capacity, int64_t time) : self_(self), time_(time)
    {
        auto* body = reinterpret_cast<uint8_t*>(&self.out->body);
        const uint32_t used = self.out->atom.size;
        lv2_atom_forge_init(&forge_, &self.map);
        lv2_atom_forge_set_buffer(&forge_, body + used, capacity > used ? capacity - used : 0);
    }

    // False, writing nothing, when the message does not fit.
    bool set(size_t index)
    {
        // A frame time, an object header and two properties, each padded.
        constexpr uint32_t kSize = 8 + 16 + 2 * 24;
        if (forge_.offset + kSize > forge_.size)
            return false;
        const juce::RangedAudioParameter& p = *self_.params[index];
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&forge_, time_);
        lv2_atom_forge_object(&forge_, &frame, 0, self_.patchSet);
        lv2_atom_forge_key(&forge_, self_.patchProperty);
        lv2_atom_forge_urid(&forge_, self_.urids[index]);
        lv2_atom_forge_key(&forge_, self_.patchValue);
        lv2_atom_forge_float(&forge_, p.convertFrom0to1(p.getValue()));
        lv2_atom_forge_pop(&forge_, &frame);
        return true;
    }

    ~Appender() { self_.out->atom.size += forge_.offset; }

private:
    Instance& self_;
    LV2_Atom_Forge forge_{};
    int64_t time_;
};

void run(LV2_Handle handle, uint32_t frames)
{
    auto* self = static_cast<Instance*>(handle);
    // What does not fit the input's bounds is left out, here and for the
    // framework; its MIDI goes to the processor beside the framework.
    const LV2_Atom_Sequence* in =
        vtl::app::checkedInput(self->in, self->types, self->inputCopy.data(), self->inputCopy.size() * 8);
    int midiCount = 0;
    if (self->processor != nullptr) {
        const vtl::app::Lv2MidiRoom room{self->inputCopy.data(), self->inputCopy.size() * 8, self->midi.data(),
                                         int(self->midi.size())};
        in = vtl::app::takeMidi(in, self->midiEvent, room, midiCount);
    }
    framework().connect_port(self->inner, self->controlIn, const_cast<LV2_Atom_Sequence*>(in));

    // Requests of this run: a patch:Get of one property, or of all of them.
    size_t single[8];
    size_t singles = 0;
    if (in != nullptr) {
        for (const LV2_Atom_Event* event = lv2_atom_sequence_begin(&in->body);
             !lv2_atom_sequence_is_end(&in->body, in->atom.size, event); event = lv2_atom_sequence_next(event)) {
            const LV2_Atom& atom = event->body;
            if (atom.type != self->atomObject && atom.type != self->atomBlank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&atom);
            if (object->body.otype != self->patchGet)
                continue;
            const LV2_Atom* property = nullptr;
            lv2_atom_object_get(object, self->patchProperty, &property, 0);
            if (property == nullptr || property->type != self->atomUrid) {
                self->next = 0;
                continue;
            }
            const LV2_URID urid = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
            for (size_t i = 0; i < self->urids.size(); ++i)
                if (self->urids[i] == urid) {
                    if (singles < std::size(single))
                        single[singles++] = i;
                    else
                        self->next = 0;
                }
        }
    }
    if (self->announceAll.exchange(false, std::memory_order_acquire))
        self->next = 0;

    // The host sets the output's size to its capacity before each run.
    const uint32_t capacity = self->out != nullptr ? self->out->atom.size : 0;
    if (self->processor != nullptr)
        self->processor->setEntryMidi(self->midi.data(), midiCount);
    framework().run(self->inner, frames);
    if (self->processor != nullptr)
        self->processor->setEntryMidi(nullptr, 0);
    if (self->out == nullptr || (singles == 0 && self->next >= self->params.size()))
        return;

    // After the framework's own events, which are in time order. Its output
    // is cut short when a host gives less room than the description asks
    // for; nothing is added to an event it left unfinished.
    int64_t last = 0;
    const auto* end = reinterpret_cast<const uint8_t*>(&self->out->body) + self->out->atom.size;
    for (const LV2_Atom_Event* event = lv2_atom_sequence_begin(&self->out->body);
         !lv2_atom_sequence_is_end(&self->out->body, self->out->atom.size, event);
         event = lv2_atom_sequence_next(event)) {
        if (reinterpret_cast<const uint8_t*>(event + 1) > end
            || reinterpret_cast<const uint8_t*>(event + 1) + event->body.size > end)
            return;
        last = std::max<int64_t>(last, event->time.frames);
    }
    Appender append(*self, capacity, last);
    for (size_t k = 0; k < singles; ++k)
        if (!append.set(single[k]) && self->next > single[k])
            self->next = single[k]; // a full pass from there covers it
    while (self->next < self->params.size() && append.set(self->next))
        ++self->next;
}

void cleanup(LV2_Handle handle)
{
    auto* self = static_cast<Instance*>(handle);
    framework().cleanup(self->inner);
    delete self;
}

// The framework prepares its processor once, when it makes it, and does
// nothing on activation; a host activates to start from a fresh instance's
// state (before an export, say), as a VST3 host does through setActive.
void activate(LV2_Handle handle)
{
    auto* self = static_cast<Instance*>(handle);
    framework().activate(self->inner);
    if (self->processor != nullptr)
        self->processor->prepareToPlay(self->processor->getSampleRate(), self->processor->getBlockSize());
}

void deactivate(LV2_Handle handle)
{
    auto* self = static_cast<Instance*>(handle);
    framework().deactivate(self->inner);
    if (self->processor != nullptr)
        self->processor->releaseResources();
}

const LV2_State_Interface* frameworkState()
{
    return static_cast<const LV2_State_Interface*>(framework().extension_data(LV2_STATE__interface));
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                      const LV2_Feature* const* features)
{
    return frameworkState()->save(static_cast<Instance*>(handle)->inner, store, state, flags, features);
}

// A restored state or a preset's program changes every value at once. The
// framework reports success for any block it finds; one the processor
// refused (it keeps its patch) is reported as an error.
LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t flags, const LV2_Feature* const* features)
{
    auto* self = static_cast<Instance*>(handle);
    const vtl::plugin::VantileProcessor::HostStateCall call;
    const LV2_State_Status status = frameworkState()->restore(self->inner, retrieve, state, flags, features);
    self->announceAll.store(true, std::memory_order_release);
    return status == LV2_STATE_SUCCESS && call.refused() ? LV2_STATE_ERR_UNKNOWN : status;
}

const void* extensionData(const char* uri)
{
    static const LV2_State_Interface state{save, restore};
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return frameworkState() != nullptr ? &state : nullptr;
    return framework().extension_data(uri);
}

// The editor reaches the processor through the framework's own handle.
LV2UI_Handle instantiateUi(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundle,
                           LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> copies;
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        copies.push_back(**f);
    for (LV2_Feature& f : copies)
        if (std::strcmp(f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr)
            f.data = static_cast<Instance*>(f.data)->inner;
    std::vector<const LV2_Feature*> list;
    for (const LV2_Feature& f : copies)
        list.push_back(&f);
    list.push_back(nullptr);
    return vtl_framework_lv2ui_descriptor(0)->instantiate(descriptor, pluginUri, bundle, write, controller, widget,
                                                          list.data());
}

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0 || vtl_framework_lv2_descriptor(0) == nullptr)
        return nullptr;
    static const LV2_Descriptor descriptor{framework().URI, instantiate, connectPort,  activate, run,
                                           deactivate,      cleanup,     extensionData};
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    const LV2UI_Descriptor* inner = vtl_framework_lv2ui_descriptor(index);
    if (index != 0 || inner == nullptr)
        return nullptr;
    static const LV2UI_Descriptor descriptor{inner->URI, instantiateUi, inner->cleanup, inner->port_event,
                                             inner->extension_data};
    return &descriptor;
}
