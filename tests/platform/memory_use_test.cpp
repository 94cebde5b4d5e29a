// SPDX-License-Identifier: MIT
// The memory the decodes in flight may hold between them: a hold that would
// pass the budget waits for others to end, in the order they came; one alone
// always goes; a hold inside a hold and the UI thread's never wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "platform/memory_use.h"

using karumia::platform::DecodeMemory;
using namespace std::chrono_literals;

namespace {

// The page faults of this thread while a picture-sized array is made,
// written and freed, as a decoder's planes are; never optimised away.
std::uint8_t* volatile g_array = nullptr;
long faultsOfAnArray(std::size_t bytes)
{
    rusage before {}, after {};
    getrusage(RUSAGE_THREAD, &before);
    g_array = new std::uint8_t[bytes];
    std::memset(g_array, 1, bytes);
    delete[] g_array;
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_minflt - before.ru_minflt;
}

// Whether the future is ready within a short while.
template <typename T> bool readySoon(std::future<T>& f)
{
    return f.wait_for(300ms) == std::future_status::ready;
}

} // namespace

TEST(DecodeMemory, AHoldPastTheBudgetWaitsAndTheBiggestGoesAlone)
{
    DecodeMemory memory(100);
    std::optional<DecodeMemory::Hold> first = memory.reserve(60);
    EXPECT_EQ(memory.held(), 60);
    // 60 + 30 fits; 60 + 30 + 50 does not, nor does a hold past the whole budget.
    auto small = std::async(std::launch::async, [&] { return memory.reserve(30); });
    ASSERT_TRUE(readySoon(small));
    DecodeMemory::Hold second = small.get();
    EXPECT_EQ(memory.held(), 90);
    auto waiting = std::async(std::launch::async, [&] { return memory.reserve(50); });
    EXPECT_FALSE(readySoon(waiting));
    first.reset();
    ASSERT_TRUE(readySoon(waiting)) << "40 + 50 fits once the first is gone";
    DecodeMemory::Hold third = waiting.get();
    auto huge = std::async(std::launch::async, [&] { return memory.reserve(500); });
    EXPECT_FALSE(readySoon(huge));
    // A later small one waits behind it, in the order they came.
    auto later = std::async(std::launch::async, [&] { return memory.reserve(1); });
    EXPECT_FALSE(readySoon(later));
    second = DecodeMemory::Hold();
    third = DecodeMemory::Hold();
    ASSERT_TRUE(readySoon(huge)) << "alone it goes, whatever its size";
    EXPECT_FALSE(readySoon(later));
    huge.get();
    ASSERT_TRUE(readySoon(later));
    later.get();
    EXPECT_EQ(memory.held(), 0);
    EXPECT_EQ(memory.mostHeld(), 500);
}

TEST(DecodeMemory, AHoldInsideAHoldGoesAtOnce)
{
    DecodeMemory memory(100);
    std::optional<DecodeMemory::Hold> other;
    std::promise<void> held;
    std::promise<void> release;
    std::thread elsewhere([&] {
        DecodeMemory::Hold h = memory.reserve(80);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto nested = std::async(std::launch::async, [&] {
        DecodeMemory::Hold outer = memory.reserve(10);
        DecodeMemory::Hold inner = memory.reserve(50); // past the budget, yet at once
        return memory.held();
    });
    ASSERT_TRUE(readySoon(nested));
    EXPECT_EQ(nested.get(), 140);
    release.set_value();
    elsewhere.join();
    EXPECT_EQ(memory.held(), 0);
}

TEST(DecodeMemory, APicturesArrayIsKeptForTheNextDecodeAndGoesBackAfterTheLast)
{
    if (!karumia::platform::keepsBigBlocks())
        GTEST_SKIP() << "the sanitizers' allocator keeps its own blocks";
    constexpr std::size_t photo = 4032 * 3024 * 4; // 12 000 pages
    DecodeMemory memory(100);
    {
        const DecodeMemory::Hold hold = memory.reserve(10);
        EXPECT_GT(faultsOfAnArray(photo), 5000);
        EXPECT_LT(faultsOfAnArray(photo), 100) << "the same pages again";
        EXPECT_LT(faultsOfAnArray(photo - 4096), 100) << "a little smaller fits";
        EXPECT_GT(faultsOfAnArray(photo / 2), 2500) << "half the size is mapped for itself";
        EXPECT_LT(faultsOfAnArray(64 * 1024), 100) << "the allocator's, as before";
    }
    EXPECT_GT(faultsOfAnArray(photo), 5000) << "given back when the last hold ended";
}

TEST(DecodeMemory, ABudgetForEveryMachine)
{
    constexpr std::int64_t mb = 1024 * 1024;
    EXPECT_EQ(karumia::platform::decodeBudgetFor(2048 * mb), 256 * mb);
    EXPECT_EQ(karumia::platform::decodeBudgetFor(8192 * mb), 512 * mb);
    EXPECT_EQ(karumia::platform::decodeBudgetFor(65536 * mb), 768 * mb);
    EXPECT_GE(DecodeMemory::shared().budget(), 256 * mb);
}
