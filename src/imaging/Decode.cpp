#include "imaging/Decode.h"

#include "imaging/PictureMemory.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <mutex>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace imaging {
namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kGiB = qint64(1) << 30;

qint64 PhysicalMemory() {
#if defined(Q_OS_WIN)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status)) return qint64(status.ullTotalPhys);
  return 0;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return qint64(pages) * qint64(pageSize);
#endif
}

qint64 ComputeByteLimit() {
  const qint64 physical = PhysicalMemory();
  qint64 limit = physical > 0 ? physical / 2 : kGiB;
  // Never below Qt's own default, and never so high that one picture plus the
  // copies a blur needs could not fit; a 32-bit process cannot address more
  // than a fraction of its space in one block anyway.
  const qint64 ceiling = sizeof(void*) >= 8 ? 8 * kGiB : kGiB;
  return std::clamp(limit, 256 * kMiB, ceiling);
}

// Qt keeps one allocation limit for all readers of the process.
void RaiseReaderLimit() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(int(DecodeByteLimit() / kMiB)); });
}

DecodedImage Decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  RaiseReaderLimit();

  QBuffer buffer;
  buffer.setData(bytes);  // shares the bytes, no copy
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  // No format hint, not even the file's suffix: a reader given a format uses
  // that handler alone, and a mis-named file (a BMP saved as .png) would fail.
  QImageReader reader(&buffer);
  // Off by default in Qt 6.4, but a reader with it on turns JPEG and TIFF
  // pictures by their tag; the document does that once, from the tag we
  // parse, for every format alike, so it must never happen here as well.
  reader.setAutoTransform(false);

  // Refuse a picture too large to hold from its header alone, before a reader
  // allocates (or zero-fills) anything. Readers that cannot tell the size
  // without decoding still meet Qt's allocation limit raised above.
  const QSize size = reader.size();
  if (size.isValid()) {
    const qint64 bytesNeeded = qint64(size.width()) * qint64(size.height()) * 4;
    if (size.isEmpty() || bytesNeeded > DecodeByteLimit()) return {};
  }

  // Decoded straight into picture memory where the reader tells its format
  // beforehand (the readers reuse an image of the right size and format).
  QImage image;
  if (size.isValid()) image = NewPictureImage(size, reader.imageFormat());
  if (!reader.read(&image) || image.isNull()) return {};

  DecodedImage result;
  result.image = std::move(image);
  result.orientation = FindOrientationTag(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          std::size_t(bytes.size()));
  return result;
}

}  // namespace

qint64 DecodeByteLimit() {
  static const qint64 limit = ComputeByteLimit();
  return limit;
}

DecodedImage DecodeData(const QByteArray& bytes) { return Decode(bytes); }

DecodedImage DecodeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const qint64 fileSize = file.size();
  if (fileSize <= 0) return {};

  DecodedImage result;
  if (uchar* mapped = file.map(0, fileSize)) {
    // fromRawData does not copy; nothing decoded keeps a pointer into it, so
    // the mapping can go as soon as decoding is done.
    result = Decode(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), fileSize));
    file.unmap(mapped);
  } else {
    // Files that cannot be mapped (pipes, some network shares) are read whole;
    // a compressed file larger than any picture we would accept is not read.
    if (fileSize > DecodeByteLimit()) return {};
    result = Decode(file.readAll());
  }
  return result;
}

QImage ApplyOrientationTag(const DecodedImage& decoded) {
  const auto& tag = decoded.orientation;
  if (!tag || tag->type != 3 || tag->value < 2 || tag->value > 8) return decoded.image;
  return OrientImage(decoded.image, tag->value);
}

}  // namespace imaging
