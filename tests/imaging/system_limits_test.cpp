// What the process may use of the machine: memory as the kernel would grant
// it (page cache counted as free, cgroup limits respected) and the
// processors it may run on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "imaging/Decode.h"
#include "imaging/Parallel.h"
#include "imaging/SystemLimits.h"
#include "test_support.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

TEST(SystemLimits, ReadsMemAvailableNotMemFree) {
  const struct {
    const char* text;
    qint64 bytes;
  } cases[] = {
      {"MemTotal:       24678068 kB\nMemFree:          812000 kB\nMemAvailable:   17500000 kB\nBuffers: 1 kB\n",
       qint64(17500000) * 1024},
      {"MemTotal: 100 kB\nMemAvailable: 0 kB\n", 0},
      {"MemTotal: 100 kB\nMemFree: 50 kB\n", -1},  // kernels before 3.14
      {"MemAvailableX: 5 kB\n", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(imaging::MemAvailableOf(c.text), c.bytes) << c.text;
}

TEST(SystemLimits, CgroupRoomIsTheLimitLessWhatCannotBeReclaimed) {
  const struct {
    const char *limit, *usage, *stat;
    qint64 room;
  } cases[] = {
      {"max\n", "123456\n", "", -1},                                  // v2, no limit
      {"9223372036854771712\n", "9631444992\n", "", -1},              // v1, no limit
      {"1073741824\n", "629145600\n", "", 1073741824 - 629145600},    // nothing reclaimable said
      {"1073741824\n", "629145600\n", "anon 1\ninactive_file 209715200\nactive_file 5\n",
       1073741824 - 629145600 + 209715200},                            // v2 stat
      {"1073741824\n", "629145600\n", "cache 1\ninactive_file 5\ntotal_inactive_file 209715200\n",
       1073741824 - 629145600 + 209715200},                            // v1 stat: the hierarchy's total
      {"1000\n", "5000\n", "", 0},                                     // over its limit already
      {"", "5000\n", "", -1},                                          // no such file
      {"1000\n", "", "", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imaging::CgroupMemoryRoom(c.limit, c.usage, c.stat), c.room) << c.limit << " / " << c.usage;
}

TEST(SystemLimits, CpuQuotaInWholeProcessors) {
  const struct {
    const char* text;
    int processors;
  } cases[] = {{"max 100000\n", 0}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
               {"-1 100000", 0},   {"", 0},               {"100000", 0}};
  for (const auto& c : cases) EXPECT_EQ(imaging::CgroupCpuQuota(c.text), c.processors) << c.text;
}

// A machine of the test's own making: its /proc/meminfo and, when given, a
// cgroup v1 memory limit, under a folder the memory figures are read from.
class FakeKernel {
 public:
  FakeKernel() { imaging::detail::SetKernelFilesRoot(QFile::encodeName(dir_.file("root"))); }
  ~FakeKernel() { imaging::detail::SetKernelFilesRoot({}); }

  void Set(qint64 memFree, qint64 memAvailable, qint64 cgroupLimit = -1) {
    Write("proc/meminfo", "MemTotal:       24678068 kB\nMemFree:        " + QByteArray::number(memFree / 1024) +
                              " kB\nMemAvailable:   " + QByteArray::number(memAvailable / 1024) +
                              " kB\nBuffers:          1000 kB\n");
    Write("proc/self/cgroup", "4:memory:/\n1:cpu:/\n0::/\n");
    Write("sys/fs/cgroup/memory/memory.limit_in_bytes",
          cgroupLimit < 0 ? "9223372036854771712\n" : QByteArray::number(cgroupLimit) + "\n");
    Write("sys/fs/cgroup/memory/memory.usage_in_bytes", "0\n");
  }

 private:
  void Write(const QString& name, const QByteArray& text) {
    const QString path = dir_.file("root/" + name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  testing_support::TempDir dir_;
};

// A picture whose working set is more than MemFree but well within
// MemAvailable (the page cache holds the difference) opens; what is
// admitted follows MemAvailable and a cgroup's limit, never MemFree.
TEST(SystemLimits, PictureNeedingMoreThanMemFreeButLessThanMemAvailableOpens) {
  testing_support::TempDir dir;
  const QString path = dir.file("photo.png");
  QImage photo(2000, 1500, QImage::Format_RGB32);
  photo.fill(qRgb(30, 90, 160));
  {
    QImageWriter writer(path, "png");
    writer.setCompression(1);
    ASSERT_TRUE(writer.write(photo)) << writer.errorString().toStdString();
  }
  // What the check reserves.
  const qint64 need = qint64(double(photo.width()) * photo.height() * 4 * imaging::kEditingMemoryFactor);
  photo = QImage();
  const struct {
    const char* machine;
    qint64 memFree, memAvailable, cgroupLimit;
    bool opens;
  } cases[] = {
      {"page cache holds most of it", need / 4, need * 3, -1, true},
      {"MemAvailable too small", need / 4, need / 2, -1, false},
      {"the cgroup grants less than MemAvailable", need * 4, need * 8, need / 2, false},
      {"the cgroup grants enough", need / 4, need * 3, need * 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    FakeKernel kernel;
    kernel.Set(c.memFree, c.memAvailable, c.cgroupLimit);
    const qint64 expectedRoom = c.cgroupLimit < 0 ? c.memAvailable : std::min(c.memAvailable, c.cgroupLimit);
    EXPECT_NEAR(double(imaging::AvailableMemory()), double(expectedRoom), 1024.0);
    const imaging::DecodedImage decoded = imaging::DecodeFile(path);
    EXPECT_EQ(!decoded.image.isNull(), c.opens);
    EXPECT_EQ(decoded.tooLarge, !c.opens);
  }
}

// The real /proc/meminfo, after a file has been written and read so that
// the page cache holds it: the figure is MemAvailable (or a cgroup's room
// when that is less), which counts that cache; MemFree does not.
TEST(SystemLimits, RealMemoryFigureIsMemAvailable) {
  QFile probe("/proc/meminfo");
  if (!probe.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /proc/meminfo";
  probe.close();
  testing_support::TempDir dir;
  {
    QFile cache(dir.file("cache.bin"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    const QByteArray block(int(4 * kMiB), 'x');
    for (int i = 0; i < 16; ++i) ASSERT_EQ(cache.write(block), block.size());
    cache.close();
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    while (!cache.read(4 * kMiB).isEmpty()) {
    }
  }
  // The file as the test reads it (all of it, whatever size it reports).
  const auto figures = [] {
    QFile file("/proc/meminfo");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const auto kib = [&](const char* name) {
      const qsizetype at = text.indexOf(name);
      return at < 0 ? -1 : text.mid(at + qsizetype(qstrlen(name))).simplified().split(' ').value(0).toLongLong() * 1024;
    };
    return std::pair{kib("MemFree:"), kib("MemAvailable:")};
  };
  const auto before = figures();
  const qint64 figure = imaging::AvailableMemory();
  const auto after = figures();
  ASSERT_GT(before.second, 0);
  const qint64 cgroup = imaging::CgroupMemoryRoomNow();
  // Other processes allocate meanwhile: allow them 256 MiB either way.
  const qint64 slack = 256 * kMiB;
  qint64 low = std::min(before.second, after.second) - slack, high = std::max(before.second, after.second) + slack;
  if (cgroup >= 0) {
    low = std::min(low, cgroup - slack);
    high = std::min(high, cgroup + slack);
  }
  EXPECT_GE(figure, low);
  EXPECT_LE(figure, high);
  const qint64 memFree = std::max(before.first, after.first);
  if (std::min(before.second, after.second) > memFree + 2 * slack && (cgroup < 0 || cgroup > memFree + 2 * slack)) {
    EXPECT_GT(figure, memFree) << "MemFree taken for what can be had";
  }
}

TEST(SystemLimits, ThreadsFollowTheAffinityMask) {
#if defined(__linux__)
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  EXPECT_LE(imaging::UsableProcessors(), allowed);
  EXPECT_LE(imaging::ThreadsFor(qint64(1) << 24), allowed);
  if (allowed < 2) GTEST_SKIP() << "one processor only";
  // One processor of those allowed, as `taskset -c N` gives.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int onOne = imaging::UsableProcessors(), threadsOnOne = imaging::ThreadsFor(qint64(1) << 24);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(onOne, 1);
  EXPECT_EQ(threadsOnOne, 1);
#else
  GTEST_SKIP() << "Linux only";
#endif
}

}  // namespace
