// SPDX-License-Identifier: MIT
// Work on a worker that its owner may leave: the result when it is there, an
// abandon that never waits, the count the program's end asks, and a ceiling
// that counts the processor time of decoding, never the wait for a read.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/background_job.h"
#include "support/gate.h"

using karumia::common::BackgroundJob;
using karumia::common::backgroundWorkRunning;
using karumia::common::JobContext;
using karumia::common::waitForBackgroundWork;
using karumia::testsupport::Gate;
using namespace std::chrono_literals;

TEST(BackgroundJob, GivesItsResultOrDropsItWithoutWaiting)
{
    ASSERT_TRUE(waitForBackgroundWork(5s));
    {
        BackgroundJob<std::string> job([](JobContext&) { return std::string("picture"); });
        ASSERT_TRUE(job.waitFor(5s));
        EXPECT_EQ(job.take(), "picture");
        EXPECT_FALSE(job.valid());
    }
    // A read that does not answer: the owner lets go at once, the end sees it
    // still running until it returns, and its result goes nowhere.
    auto gate = std::make_shared<Gate>();
    auto sawAbandoned = std::make_shared<std::atomic<bool>>(false);
    {
        BackgroundJob<std::string> job([gate, sawAbandoned](JobContext& context) {
            gate->pass();
            *sawAbandoned = context.abandoned();
            return std::string("late");
        });
        gate->waitUntilArrived();
        EXPECT_FALSE(job.finished());
        EXPECT_FALSE(job.waitFor(10ms));
        EXPECT_EQ(backgroundWorkRunning(), 1);
        job.abandon();
        EXPECT_FALSE(job.valid());
        EXPECT_EQ(job.take(), "");
    }
    EXPECT_EQ(backgroundWorkRunning(), 1);
    gate->open();
    EXPECT_TRUE(waitForBackgroundWork(5s));
    EXPECT_TRUE(*sawAbandoned);
    {
        // A handle that goes abandons too; a failing work gives the empty result.
        BackgroundJob<std::string> thrown(
            [](JobContext&) -> std::string { throw std::runtime_error("damaged"); });
        ASSERT_TRUE(thrown.waitFor(5s));
        EXPECT_EQ(thrown.take(), "");
    }
}

// Two owners of one job (the preview and the viewer of one load): one letting
// go leaves the other its result; the work is abandoned once both have.
TEST(BackgroundJob, ASharedJobIsAbandonedOnlyWhenEveryHandleLetsGo)
{
    ASSERT_TRUE(waitForBackgroundWork(5s));
    auto gate = std::make_shared<Gate>();
    auto sawAbandoned = std::make_shared<std::atomic<bool>>(false);
    {
        BackgroundJob<std::string> first([gate, sawAbandoned](JobContext& context) {
            gate->pass();
            *sawAbandoned = context.abandoned();
            return std::string("picture");
        });
        BackgroundJob<std::string> second = first.share();
        gate->waitUntilArrived();
        first.abandon();
        gate->open();
        ASSERT_TRUE(second.waitFor(5s));
        EXPECT_EQ(second.take(), "picture");
    }
    ASSERT_TRUE(waitForBackgroundWork(5s));
    EXPECT_FALSE(*sawAbandoned);
    {
        // Both take it: each gets the whole result.
        BackgroundJob<std::string> first([](JobContext&) { return std::string("picture"); });
        BackgroundJob<std::string> second = first.share();
        ASSERT_TRUE(first.waitFor(5s));
        EXPECT_EQ(first.take(), "picture");
        EXPECT_EQ(second.take(), "picture");
    }
    auto held = std::make_shared<Gate>();
    {
        BackgroundJob<std::string> first([held, sawAbandoned](JobContext& context) {
            held->pass();
            *sawAbandoned = context.abandoned();
            return std::string("late");
        });
        BackgroundJob<std::string> second = first.share();
        held->waitUntilArrived();
        first.abandon();
        second.abandon();
        held->open();
    }
    ASSERT_TRUE(waitForBackgroundWork(5s));
    EXPECT_TRUE(*sawAbandoned);
}

TEST(BackgroundJob, TheCeilingCountsDecodingTimeAloneNotTheWaitForTheRead)
{
    auto gate = std::make_shared<Gate>();
    // 300 ms of waiting "for the storage" (asleep) before and after the decoding
    // begins: no processor time, so never over a 50 ms ceiling.
    BackgroundJob<int> waiting(
        [gate](JobContext& context) {
            std::this_thread::sleep_for(150ms);
            context.beginBoundedWork();
            std::this_thread::sleep_for(150ms);
            gate->pass();
            return 1;
        },
        50ms);
    // A runaway decode: spins until abandoned.
    BackgroundJob<int> runaway(
        [](JobContext& context) {
            context.beginBoundedWork();
            volatile unsigned spin = 0;
            while (!context.abandoned())
                spin = spin + 1;
            return 2;
        },
        50ms);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!runaway.overCeiling() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(runaway.overCeiling());
    runaway.abandon();
    gate->waitUntilArrived();
    EXPECT_FALSE(waiting.overCeiling());
    gate->open();
    ASSERT_TRUE(waiting.waitFor(5s));
    EXPECT_FALSE(waiting.overCeiling()) << "a finished job is never over";
    EXPECT_EQ(waiting.take(), 1);
    EXPECT_TRUE(waitForBackgroundWork(5s));
}
