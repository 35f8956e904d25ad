#include "plugin/HostCalls.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using vtl::plugin::CallerThread;
using vtl::plugin::HostCalls;

// Applies what is parked and tells what was applied, in order.
std::string applyAll(HostCalls& calls)
{
    std::string log;
    calls.apply([&](const juce::MemoryBlock& b) { log += "state:" + b.toString().toStdString() + " "; },
                [&](int p) { log += "program:" + std::to_string(p) + " "; });
    return log;
}

// A new state drops a parked program; a program leaves a parked state in
// place and loads after it; a call on the message thread drops both.
TEST(HostCalls, ParkedCallsApplyStateFirst)
{
    struct Case {
        const char* ops; // S<c>: state "<c>", P<d>: program d, N: state of negative size, D: drop all
        const char* log;
    };
    const Case cases[] = {
        {"SAP3", "state:A program:3 "}, {"P3SA", "state:A "}, {"SASB", "state:B "},
        {"P3P4", "program:4 "},         {"SAP3D", ""},        {"N", "state: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        HostCalls calls;
        for (const char* op = c.ops; *op != 0; ++op) {
            if (*op == 'S')
                calls.parkState(++op, 1);
            else if (*op == 'P')
                calls.parkProgram(*++op - '0');
            else if (*op == 'N')
                calls.parkState("x", -3);
            else if (*op == 'D')
                calls.dropAll();
        }
        EXPECT_EQ(applyAll(calls), c.log);
        EXPECT_EQ(calls.pending().state, nullptr);
        EXPECT_EQ(calls.pendingProgram(), -1);
    }
}

// A call that arrives while the message thread applies the previous one stays pending.
TEST(HostCalls, CallsArrivingDuringApplyStayPending)
{
    HostCalls calls;
    calls.parkState("A", 1);
    calls.apply([&](const juce::MemoryBlock&) { calls.parkState("B", 1); }, [](int) {});
    const HostCalls::Pending p = calls.pending();
    ASSERT_NE(p.state, nullptr);
    EXPECT_EQ(p.state->toString(), "B");

    calls.dropAll();
    calls.parkProgram(3);
    calls.apply([](const juce::MemoryBlock&) {}, [&](int) { calls.parkProgram(7); });
    EXPECT_EQ(calls.pendingProgram(), 7);
}

TEST(HostCalls, WhoMayWait)
{
    struct Case {
        CallerThread caller;
        bool offline;
        bool realtimePolicy;
        bool mayWait;
    };
    const Case cases[] = {
        {CallerThread::Realtime, true, false, false}, {CallerThread::Offline, false, true, true},
        {CallerThread::Unknown, false, true, false},  {CallerThread::Unknown, true, true, true},
        {CallerThread::Unknown, false, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vtl::plugin::mayWaitForMessageThread(c.caller, c.offline, c.realtimePolicy), c.mayWait)
            << int(c.caller) << c.offline << c.realtimePolicy;
}

TEST(HostCalls, RealtimePolicyOfTheCallingThread)
{
    EXPECT_FALSE(vtl::plugin::callerHasRealtimePolicy());
    bool set = false;
    bool seen = false;
    std::thread t([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        set = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        seen = vtl::plugin::callerHasRealtimePolicy();
    });
    t.join();
    if (!set)
        GTEST_SKIP() << "this system does not allow SCHED_FIFO threads";
    EXPECT_TRUE(seen);
}

TEST(HostCalls, CallWithoutMessageManagerReturnsAtOnce)
{
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    std::atomic<bool> ran{false};
    EXPECT_FALSE(vtl::plugin::callOnMessageThread([&] { ran = true; }, -1.0));
    EXPECT_FALSE(ran);
}

// From a worker, the call runs on the message thread and the worker waits for
// it; when the message thread is busy the worker gives up after its wait and
// the call runs later.
TEST(HostCalls, WorkerWaitsForMessageThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager* mm = juce::MessageManager::getInstance();
    ASSERT_TRUE(mm->isThisTheMessageThread());

    bool here = false;
    EXPECT_TRUE(vtl::plugin::callOnMessageThread([&] { here = true; }, 0.0));
    EXPECT_TRUE(here) << "on the message thread the call runs at once";

    std::atomic<bool> ranOnMessageThread{false};
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        result = vtl::plugin::callOnMessageThread(
            [&] { ranOnMessageThread = juce::MessageManager::existsAndIsCurrentThread(); }, 10000.0);
        done = true;
    });
    while (!done)
        mm->runDispatchLoopUntil(5);
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(ranOnMessageThread);

    std::atomic<bool> late{false};
    std::thread busy([&] { result = vtl::plugin::callOnMessageThread([&] { late = true; }, 20.0); });
    busy.join(); // the message thread dispatches nothing meanwhile
    EXPECT_FALSE(result);
    EXPECT_FALSE(late);
    for (int i = 0; i < 1000 && !late; ++i)
        mm->runDispatchLoopUntil(5);
    EXPECT_TRUE(late);
}

} // namespace
