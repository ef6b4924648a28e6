#include "imaging/PictureMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <new>
#include <mutex>
#include <vector>

#ifdef VELMORA_TEST_HOOKS
#include <QFileInfo>
#endif

#if defined(_WIN32)
#include <malloc.h>
#else
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace imaging {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this an image is not worth a block of its own.
constexpr qsizetype kSmallestBlock = qsizetype(1) << 20;
// Blocks kept for reuse: the one the next step of the same size takes (the
// output of the next save, the copy of the next style). One only: every
// kept block is resident memory beside the picture, its hidden copy and the
// output, and a second one was the largest part of an editing run's peak.
constexpr std::size_t kKeptBlocks = 1;

std::size_t RoundToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Blocks come from the C allocator, aligned to a huge page so that every one
// of their huge pages can be a real one. Going through malloc rather than
// mapping by hand keeps the process's allocation limits (and the memory
// checkers' ones) in force for pictures too.
void* MapBlock(std::size_t bytes) {
#if defined(_WIN32)
  void* block = _aligned_malloc(bytes, kHugePage);
  if (!block) return nullptr;
#else
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, bytes) != 0) return nullptr;
#endif
#if defined(MADV_HUGEPAGE)
  madvise(block, bytes, MADV_HUGEPAGE);  // advice only: a refusal leaves small pages
#endif
  return block;
}

void UnmapBlock(void* block, std::size_t) {
#if defined(_WIN32)
  _aligned_free(block);
#else
  std::free(block);
#endif
}

struct KeptBlock {
  void* block;
  std::size_t bytes;
};

struct BlockPool {
  std::mutex mutex;
  std::vector<KeptBlock> kept;

  void* Take(std::size_t bytes) {
    std::vector<KeptBlock> stale;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->bytes != bytes) continue;
        void* block = it->block;
        kept.erase(it);
        return block;
      }
      // A size that does not repeat: what is kept goes back before new
      // memory is mapped, so keeping never raises the peak.
      stale.swap(kept);
    }
    for (const KeptBlock& k : stale) UnmapBlock(k.block, k.bytes);
    return MapBlock(bytes);
  }

  void Give(void* block, std::size_t bytes) {
    KeptBlock evicted{nullptr, 0};
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (kept.size() >= kKeptBlocks) {
        evicted = kept.front();
        kept.erase(kept.begin());
      }
      kept.push_back(KeptBlock{block, bytes});
    }
    if (evicted.block) UnmapBlock(evicted.block, evicted.bytes);
  }

  void Clear() {
    std::vector<KeptBlock> stale;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stale.swap(kept);
    }
    for (const KeptBlock& k : stale) UnmapBlock(k.block, k.bytes);
  }
};

// Never destroyed: images may be released by static destructors after it.
BlockPool& Pool() {
  static BlockPool* pool = new BlockPool;
  return *pool;
}

struct ImageBlock {
  void* block;
  std::size_t bytes;
};

void ReleaseImageBlock(void* info) {
  auto* image = static_cast<ImageBlock*>(info);
  FreePictureBlock(image->block, image->bytes);
  delete image;
}

struct SpareHolders {
  std::mutex mutex;
  int next = 1;
  std::map<int, std::function<void()>> release;
};

// Never destroyed, as the pool.
SpareHolders& Spares() {
  static SpareHolders* spares = new SpareHolders;
  return *spares;
}

#ifdef VELMORA_TEST_HOOKS
std::atomic<bool> g_failNextBlock{false};

// The end-to-end tests' gate: while the file VELMORA_TEST_NO_MEMORY_GATE
// names exists, every picture block fails as memory running out does.
bool NoMemoryGateExists() {
  static const QString gate = qEnvironmentVariable("VELMORA_TEST_NO_MEMORY_GATE");
  return !gate.isEmpty() && QFileInfo::exists(gate);
}
#endif

}  // namespace

int AddSpareMemory(std::function<void()> release) {
  SpareHolders& s = Spares();
  std::lock_guard<std::mutex> lock(s.mutex);
  const int id = s.next++;
  s.release.emplace(id, std::move(release));
  return id;
}

void RemoveSpareMemory(int id) {
  SpareHolders& s = Spares();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.release.erase(id);
}

void ReleaseSpareMemory() {
  ReleaseKeptPictureBlocks();
  SpareHolders& s = Spares();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& entry : s.release) entry.second();
}

#ifdef VELMORA_TEST_HOOKS
void FailNextPictureBlockForTesting() { g_failNextBlock = true; }
#endif

void* AllocatePictureBlock(std::size_t bytes) {
  if (bytes == 0) return nullptr;
#ifdef VELMORA_TEST_HOOKS
  if (g_failNextBlock.exchange(false) || NoMemoryGateExists()) throw std::bad_alloc();
#endif
  return Pool().Take(RoundToHugePages(bytes));
}

void FreePictureBlock(void* block, std::size_t bytes) {
  if (!block) return;
  Pool().Give(block, RoundToHugePages(bytes));
}

void KeepBigBuffersMapped() {
#if defined(__GLIBC__)
  // Fixed, so that the library never raises it (nor the trim threshold with
  // it). 1 MiB measured the same as 4 MiB, which maps fewer small buffers.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

void ReleaseKeptPictureBlocks() { Pool().Clear(); }

QImage NewPictureImage(QSize size, QImage::Format format) {
  if (size.isEmpty() || format == QImage::Format_Invalid) return QImage();
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
  const qint64 total = bytesPerLine * size.height();
  if (bytesPerLine <= 0 || total / bytesPerLine != size.height()) return QImage();
  if (total < kSmallestBlock || format == QImage::Format_Indexed8 || depth < 8) return QImage(size, format);
  void* block = AllocatePictureBlock(std::size_t(total));
  if (!block) return QImage();
  auto* info = new ImageBlock{block, std::size_t(total)};
  QImage image(static_cast<uchar*>(block), size.width(), size.height(), qsizetype(bytesPerLine), format,
               ReleaseImageBlock, info);
  if (image.isNull()) ReleaseImageBlock(info);
  return image;
}

QImage ConvertToPictureImage(const QImage& source, QImage::Format format) {
  if (source.isNull()) return QImage();
  QImage out = NewPictureImage(source.size(), format);
  if (out.isNull()) return out;
  const int w = source.width(), h = source.height();
  const qsizetype rowBytes = std::min(out.bytesPerLine(), qsizetype((qint64(w) * out.depth() + 7) / 8));
  constexpr int kBand = 32;
  for (int y0 = 0; y0 < h; y0 += kBand) {
    const int rows = std::min(kBand, h - y0);
    // A view of the band's rows; converting it alone gives the same pixels,
    // as every conversion to a direct-colour format works row by row.
    QImage band(source.constScanLine(y0), w, rows, source.bytesPerLine(), source.format());
    if (!source.colorTable().isEmpty()) band.setColorTable(source.colorTable());
    const QImage converted = band.convertToFormat(format);
    if (converted.isNull()) return QImage();
    for (int r = 0; r < rows; ++r) std::memcpy(out.scanLine(y0 + r), converted.constScanLine(r), rowBytes);
  }
  return out;
}

bool IsPictureImage(const QImage& image) {
  if (image.isNull()) return false;
  // Blocks start on a huge page; QImage's own allocations never do, for
  // anything this large they come from malloc's mmap with a 16-byte header.
  return (reinterpret_cast<std::uintptr_t>(image.constBits()) & (kHugePage - 1)) == 0;
}

}  // namespace imaging
