// The helper that spreads whole-picture work over the cores: every index is
// done exactly once, whatever the number of threads asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "imaging/Parallel.h"

namespace {

TEST(RunParallel, EveryIndexOnceOnItsWorkersOnly) {
  const struct {
    int count, threads, maxWorkers;
  } cases[] = {{0, 4, 0}, {1, 4, 1}, {5, 1, 1}, {7, 3, 3}, {1000, 2, 2}, {3, 16, 3}, {10, 0, 1}, {10, -2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " tasks on " << c.threads << " threads");
    std::vector<std::atomic<int>> done(std::size_t(c.count));
    std::atomic<int> highestWorker{-1};
    imaging::RunParallel(c.count, c.threads, [&](int index, int worker) {
      done[std::size_t(index)].fetch_add(1);
      for (int seen = highestWorker.load(); worker > seen && !highestWorker.compare_exchange_weak(seen, worker);) {
      }
    });
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(done[std::size_t(i)].load(), 1) << "index " << i;
    EXPECT_LT(highestWorker.load(), c.maxWorkers);
  }
}

// A task that runs out of memory, on a helper thread or on the caller's,
// ends the run with that failure on the caller's thread (in a helper it
// would end the program).
TEST(RunParallel, AFailedTaskIsThrownOnTheCallersThread) {
  for (const int failing : {0, 5, 39}) {
    SCOPED_TRACE(testing::Message() << "task " << failing << " fails");
    bool thrown = false;
    try {
      imaging::RunParallel(40, 4, [&](int index, int) {
        if (index == failing) throw std::bad_alloc();
      });
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown);
  }
}

}  // namespace
