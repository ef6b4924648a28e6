#pragma once
// What this process may really use of the machine: memory and processors.
//
// The machine's totals are the wrong figures in two common cases: the page
// cache fills what the kernel calls free memory (yet gives it back at once),
// and a container or `taskset` grants the process a share of the machine
// (a cgroup's memory limit and CPU quota, a CPU affinity mask). Pictures are
// admitted by the memory figure and the kernels size their thread pools by
// the processor figure, so both read what the kernel says of this process.
//
// The parsers take the files' text, so that they can be tried on any text.
#include <QByteArray>
#include <QtGlobal>

namespace imaging {

// MemAvailable of a /proc/meminfo text, in bytes; -1 when it has none.
// (MemFree leaves out the page cache, which the kernel drops for anyone who
// asks: counting only MemFree refuses pictures whenever files were read.)
qint64 MemAvailableOf(const QByteArray& meminfo);

// What a memory cgroup still grants, in bytes, from its limit file
// (memory.max, memory.limit_in_bytes: a number, or "max" / a value near
// 2^63 for none), its usage file (memory.current, memory.usage_in_bytes)
// and its memory.stat (whose inactive_file / total_inactive_file the
// kernel reclaims before it counts the group as full: page cache again).
// -1 when the group sets no limit or the text does not say.
qint64 CgroupMemoryRoom(const QByteArray& limit, const QByteArray& usage, const QByteArray& stat);

// The processors a CPU quota grants: cpu.max's "quota period" text, or the
// quota and period of cgroup v1 given as "quota period" too; rounded up to
// whole processors. 0 when there is no quota.
int CgroupCpuQuota(const QByteArray& cpuMax);

// Memory this process can have now without pushing anything out: the
// least of MemAvailable and what every memory cgroup it sits in still
// grants. 0 when unknown.
qint64 SystemAvailableMemory();
// The cgroup part of it alone: the least any memory cgroup of this process
// still grants; -1 when none sets a limit.
qint64 CgroupMemoryRoomNow();

// The processors this process may run on: its affinity mask, within the
// cgroups' CPU quota; at least 1.
int UsableProcessors();

namespace detail {
// Reads the kernel's files (/proc/..., /sys/...) under `root` instead of /,
// so that tests can give the memory figures a machine of their own; empty
// for the real ones.
void SetKernelFilesRoot(const QByteArray& root);
}  // namespace detail

}  // namespace imaging
