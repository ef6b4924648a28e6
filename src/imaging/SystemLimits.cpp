#include "imaging/SystemLimits.h"

#include <QList>

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace imaging {
namespace {

// A value of a "name value" line (meminfo's "name: value kB", a cgroup's
// memory.stat) as a number; -1 when the name is not there.
qint64 NamedValue(const QByteArray& text, const QByteArray& name) {
  for (const QByteArray& line : text.split('\n')) {
    if (!line.startsWith(name)) continue;
    const QByteArray rest = line.mid(name.size());
    if (!rest.isEmpty() && rest[0] != ' ' && rest[0] != '\t') continue;  // a longer name
    bool ok = false;
    const qint64 value = rest.simplified().split(' ').value(0).toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
  }
  return -1;
}

QByteArray& KernelFilesRoot() {
  static QByteArray root;
  return root;
}

#if defined(__linux__)
// The whole of a small kernel file. Files under /proc and /sys report a
// size of 0, so they are read until read() says there is no more, never
// by their size.
QByteArray ReadKernelFile(const QByteArray& path) {
  QByteArray text;
  const QByteArray where = KernelFilesRoot() + path;
  const int fd = ::open(where.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || text.size() > (1 << 20)) break;
    text.append(buffer, qsizetype(n));
  }
  ::close(fd);
  return text;
}

bool IsDirectory(const QByteArray& path) { return ::access((KernelFilesRoot() + path).constData(), X_OK) == 0; }

// The folders of the cgroups this process sits in for `controller`, from its
// own group up to the hierarchy's root: each may set a limit of its own.
// Where the path of /proc/self/cgroup is not under the mount (a container
// that mounts its own group as the root), the mount itself is the group.
QList<QByteArray> CgroupFolders(const QByteArray& controller) {
  QList<QByteArray> folders;
  const QByteArray groups = ReadKernelFile("/proc/self/cgroup");
  for (const QByteArray& line : groups.split('\n')) {
    const QList<QByteArray> fields = line.split(':');
    if (fields.size() < 3) continue;
    QByteArray mount;
    if (fields[0] == "0" && fields[1].isEmpty()) {
      mount = IsDirectory("/sys/fs/cgroup/cgroup.controllers") ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified";
    } else if (fields[1].split(',').contains(controller)) {
      mount = "/sys/fs/cgroup/" + fields[1];
      if (!IsDirectory(mount)) mount = "/sys/fs/cgroup/" + controller;
    } else {
      continue;
    }
    QByteArray path = fields.mid(2).join(':');
    while (path.endsWith('/')) path.chop(1);
    if (!IsDirectory(mount + path)) path.clear();
    for (;;) {
      folders.append(mount + path);
      if (path.isEmpty()) break;
      path.truncate(std::max<qsizetype>(path.lastIndexOf('/'), 0));
    }
  }
  return folders;
}
#endif

}  // namespace

qint64 MemAvailableOf(const QByteArray& meminfo) {
  const qint64 kib = NamedValue(meminfo, "MemAvailable:");
  return kib < 0 ? -1 : kib * 1024;
}

qint64 CgroupMemoryRoom(const QByteArray& limitText, const QByteArray& usageText, const QByteArray& stat) {
  const QByteArray limitWord = limitText.trimmed();
  if (limitWord.isEmpty() || limitWord == "max") return -1;
  bool ok = false;
  const qint64 limit = limitWord.toLongLong(&ok);
  // cgroup v1 writes "no limit" as the largest page-aligned 64-bit number.
  if (!ok || limit <= 0 || limit >= (qint64(1) << 62)) return -1;
  const qint64 usage = usageText.trimmed().toLongLong(&ok);
  if (!ok || usage < 0) return -1;
  qint64 reclaimable = NamedValue(stat, "total_inactive_file");
  if (reclaimable < 0) reclaimable = NamedValue(stat, "inactive_file");
  const qint64 held = usage - std::clamp<qint64>(reclaimable, 0, usage);
  return std::max<qint64>(limit - held, 0);
}

int CgroupCpuQuota(const QByteArray& cpuMax) {
  const QList<QByteArray> words = cpuMax.simplified().split(' ');
  if (words.size() < 2 || words[0] == "max") return 0;
  bool quotaOk = false, periodOk = false;
  const qint64 quota = words[0].toLongLong(&quotaOk), period = words[1].toLongLong(&periodOk);
  if (!quotaOk || !periodOk || quota <= 0 || period <= 0) return 0;
  return int(std::min<qint64>((quota + period - 1) / period, 1 << 16));
}

qint64 SystemAvailableMemory() {
#if defined(__linux__)
  qint64 room = MemAvailableOf(ReadKernelFile("/proc/meminfo"));
  if (room < 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    room = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
  }
  const qint64 granted = CgroupMemoryRoomNow();
  if (granted >= 0) room = room > 0 ? std::min(room, granted) : granted;
  return room;
#else
  return 0;
#endif
}

qint64 CgroupMemoryRoomNow() {
#if defined(__linux__)
  qint64 least = -1;
  for (const QByteArray& folder : CgroupFolders("memory")) {
    qint64 granted = CgroupMemoryRoom(ReadKernelFile(folder + "/memory.max"), ReadKernelFile(folder + "/memory.current"),
                                      ReadKernelFile(folder + "/memory.stat"));
    if (granted < 0)
      granted = CgroupMemoryRoom(ReadKernelFile(folder + "/memory.limit_in_bytes"),
                                 ReadKernelFile(folder + "/memory.usage_in_bytes"),
                                 ReadKernelFile(folder + "/memory.stat"));
    if (granted >= 0) least = least >= 0 ? std::min(least, granted) : granted;
  }
  return least;
#else
  return -1;
#endif
}

namespace {
#if defined(__linux__)
// The quota does not change while the program runs (and reading it costs a
// few file reads); the affinity mask may, and costs one call.
int QuotaProcessors() {
  static const int quota = [] {
    int least = 0;
    for (const QByteArray& folder : CgroupFolders("cpu")) {
      int q = CgroupCpuQuota(ReadKernelFile(folder + "/cpu.max"));
      if (q == 0) {
        const QByteArray v1 = ReadKernelFile(folder + "/cpu.cfs_quota_us").trimmed() + ' ' +
                              ReadKernelFile(folder + "/cpu.cfs_period_us").trimmed();
        q = CgroupCpuQuota(v1);
      }
      if (q > 0) least = least > 0 ? std::min(least, q) : q;
    }
    return least;
  }();
  return quota;
}
#endif
}  // namespace

namespace detail {
void SetKernelFilesRoot(const QByteArray& root) { KernelFilesRoot() = root; }
}  // namespace detail

int UsableProcessors() {
  int count = int(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) count = std::max(1, CPU_COUNT(&mask));
  const int quota = QuotaProcessors();
  if (quota > 0) count = std::min(count, quota);
#endif
  return std::max(count, 1);
}

}  // namespace imaging
