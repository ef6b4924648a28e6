#pragma once
// Spreading whole-picture work over the processor's cores.
#include <functional>

namespace imaging {

// How many threads a step over `pixels` pixels is worth, at most `limit`:
// one for small pictures (a thread costs tens of microseconds to start),
// else one per processor this process may run on (its affinity mask and
// CPU quota: on two allowed processors, fifteen threads only take turns).
int ThreadsFor(long long pixels, int limit = 16);

// Runs task(index, worker) for every index in 0 .. count-1 on up to
// `threads` threads, this one among them, and returns when all are done.
// Indexes are handed out one by one, so a core busy with something else
// holds up no one; `worker` (0 .. threads-1) names the thread, for buffers
// of its own. A thread that cannot be started leaves its share to the
// others: the work is done all the same. A task that throws (std::bad_alloc)
// stops the rest, and the exception is thrown from here once all threads
// have ended.
void RunParallel(int count, int threads, const std::function<void(int index, int worker)>& task);

}  // namespace imaging
