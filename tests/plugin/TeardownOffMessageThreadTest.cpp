// Instances made and destroyed on a host's thread while the framework's
// message thread runs beside it, as the LV2 wrapper on Linux does: the
// parameter tree's timer ticks on that message thread, so no tick may run
// while the tree fills its adapter table or goes. The macros change before
// each close, so the tree ticks every 20 ms with values to write back. The
// thread sanitizer's build instruments the framework and reports such a tick;
// in any build it may crash.
#include "common/WaitUntil.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#if JUCE_LINUX
namespace juce {
// The framework's Linux event loop step (juce_linux_Messaging.cpp), as its
// plug-in message thread runs it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace vtl::test {
namespace {

// The message thread of a plug-in whose host does not run the framework's
// loop: dispatches until stopped, then hands the role back.
class PluginMessageThread {
public:
    PluginMessageThread()
        : thread_([this] {
              juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
              started_.store(true);
              while (!stop_.load())
                  if (!juce::dispatchNextMessageOnSystemQueue(true))
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
        while (!started_.load())
            std::this_thread::yield();
    }
    ~PluginMessageThread()
    {
        stop_.store(true);
        thread_.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
    PluginMessageThread(const PluginMessageThread&) = delete;
    PluginMessageThread& operator=(const PluginMessageThread&) = delete;

private:
    std::atomic<bool> started_{false}, stop_{false};
    std::thread thread_;
};

// Whether the model's content is installed, asked on the message thread.
bool settled(plugin::PatchModel& model)
{
    std::atomic<int> answer{-1};
    juce::MessageManager::callAsync([&] { answer.store(model.contentSettled() ? 1 : 0); });
    while (answer.load() < 0)
        std::this_thread::yield();
    return answer.load() == 1;
}

TEST(TeardownOffMessageThread, NoTimerTickMeetsAnInstanceBeingBuiltOrClosed)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const PluginMessageThread messageThread;
    // The macros: values the tree writes back that ask for no new content.
    const auto setAll = [](plugin::VantileProcessor& p) {
        for (int m = 1; m <= 8; ++m)
            if (auto* parameter = p.parameters().getParameter("macro" + juce::String(m)))
                parameter->setValueNotifyingHost(parameter->getValue() > 0.5f ? 0.25f : 0.75f);
    };
    for (int round = 0; round < 48; ++round) {
        auto p = std::make_unique<plugin::VantileProcessor>(round % 2 == 0);
        p->prepareToPlay(48000.0, 256);
        setAll(*p);
        // Past the tree's first tick (100 ms): it ticks every 20 ms now.
        std::this_thread::sleep_for(std::chrono::milliseconds(110 + round % 23));
        // Its content in place (read where the model keeps it), so that the
        // close joins an idle content thread.
        ASSERT_TRUE(waitUntil([&] { return settled(p->model()); }));
        setAll(*p);
        p->releaseResources();
        p.reset();
    }
}

} // namespace
} // namespace vtl::test
#endif
