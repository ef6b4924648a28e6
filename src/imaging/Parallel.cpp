#include "imaging/Parallel.h"

#include "imaging/SystemLimits.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging {

int ThreadsFor(long long pixels, int limit) {
  if (pixels < (1LL << 16)) return 1;
  return std::clamp(UsableProcessors(), 1, std::max(limit, 1));
}

void RunParallel(int count, int threads, const std::function<void(int, int)>& task) {
  if (count <= 0) return;
  threads = std::clamp(threads, 1, count);
  std::atomic<int> next{0};
  // A task that fails (above all for want of memory: a band's buffer, a
  // row's scratch) ends the whole run: the others take no further index,
  // and the first failure is thrown again here, on the caller's thread,
  // once every helper has ended. Left in a helper it would end the program.
  std::mutex failing;
  std::exception_ptr failure;
  auto work = [&](int worker) {
    try {
      for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i, worker);
    } catch (...) {
      next.store(count, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(failing);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(std::size_t(threads - 1));
    for (int w = 1; w < threads; ++w) helpers.emplace_back(work, w);
  } catch (...) {
    // No more threads to be had (a process limit, no memory): the ones
    // running and this one share the rest.
  }
  work(0);
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace imaging
