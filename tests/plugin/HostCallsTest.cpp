#include "plugin/HostCalls.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#if __APPLE__
#include <mach/mach.h>
#include <mach/mach_time.h>
#include <mach/thread_policy.h>
#endif

#include <atomic>
#include <string>
#include <thread>

namespace {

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
// place and loads after it.
TEST(HostCalls, ParkedCallsApplyStateFirst)
{
    struct Case {
        const char* ops; // S<c>: state "<c>", P<d>: program d, N: state of negative size
        const char* log;
    };
    const Case cases[] = {
        {"SAP3", "state:A program:3 "}, {"P3SA", "state:A "}, {"SASB", "state:B "},
        {"P3P4", "program:4 "},         {"N", "state: "},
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

    calls.clear(calls.pending());
    calls.parkProgram(3);
    calls.apply([](const juce::MemoryBlock&) {}, [&](int) { calls.parkProgram(7); });
    EXPECT_EQ(calls.pendingProgram(), 7);
}

// Clearing the calls a host thread applied keeps every call parked since:
// a newer state, and a program chosen again, even under the same number;
// the applied state goes unless a newer one replaced it.
TEST(HostCalls, ClearingAppliedCallsKeepsNewerOnes)
{
    struct Case {
        const char* after; // calls parked after the applied ones were read: S<c> state, P<d> program
        const char* log;   // what is left to apply
    };
    const Case cases[] = {
        {"", ""}, {"SB", "state:B "}, {"P3", "program:3 "}, {"P4", "program:4 "}, {"SBP5", "state:B program:5 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        HostCalls calls;
        calls.parkState("A", 1);
        calls.parkProgram(3);
        const HostCalls::Pending applied = calls.pending();
        EXPECT_TRUE(applied.same(calls.pending()));
        for (const char* op = c.after; *op != 0; ++op) {
            if (*op == 'S')
                calls.parkState(++op, 1);
            else if (*op == 'P')
                calls.parkProgram(*++op - '0');
        }
        EXPECT_EQ(applied.same(calls.pending()), *c.after == 0);
        calls.clear(applied);
        EXPECT_EQ(applyAll(calls), c.log);
    }
}

TEST(HostCalls, WhoAppliesOnTheCallingThread)
{
    struct Case {
        bool offline;
        bool realtimePolicy;
        bool applies;
    };
    const Case cases[] = {
        {false, false, true},
        {false, true, false},
        {true, true, true},
        {true, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vtl::plugin::appliesOnCaller(c.offline, c.realtimePolicy), c.applies)
            << c.offline << c.realtimePolicy;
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

#if __APPLE__
// A thread under the time-constraint policy, as the system's audio threads run.
TEST(HostCalls, TimeConstraintThreadsHaveARealtimePolicy)
{
    bool set = false;
    bool seen = false;
    std::thread t([&] {
        mach_timebase_info_data_t timebase{};
        mach_timebase_info(&timebase);
        const double ticksPerMs = 1e6 * double(timebase.denom) / double(timebase.numer);
        thread_time_constraint_policy_data_t policy{};
        policy.period = 0;
        policy.computation = uint32_t(2 * ticksPerMs);
        policy.constraint = uint32_t(10 * ticksPerMs);
        policy.preemptible = FALSE;
        set = thread_policy_set(pthread_mach_thread_np(pthread_self()), THREAD_TIME_CONSTRAINT_POLICY,
                                reinterpret_cast<thread_policy_t>(&policy), THREAD_TIME_CONSTRAINT_POLICY_COUNT)
            == KERN_SUCCESS;
        seen = vtl::plugin::callerHasRealtimePolicy();
    });
    t.join();
    if (!set)
        GTEST_SKIP() << "this system does not allow time-constraint threads";
    EXPECT_TRUE(seen);
}
#endif

} // namespace
