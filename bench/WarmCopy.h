#pragma once
// The time of a plain copy of `bytes` bytes into memory already in use (the
// floor of any pass over a picture), measured on the spot: benchmarks report
// their time as a multiple of it, which holds up on a busy machine better
// than milliseconds do.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

inline double WarmCopyMs(std::size_t bytes) {
  std::vector<unsigned char> src(bytes, 1), dst(bytes, 2);
  std::memcpy(dst.data(), src.data(), bytes);
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + 3, times.end());
  return times[3];
}
