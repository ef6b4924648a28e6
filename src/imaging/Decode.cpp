#include "imaging/Decode.h"

#include "imaging/PictureMemory.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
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
  std::call_once(once, [] {
    // Room for the largest picture we accept even at 8 bytes a pixel (16-bit
    // PNG), for readers that only learn the size while decoding.
    const qint64 limit = std::min(DecodeByteLimit(), kMaxPicturePixels * 8);
    QImageReader::setAllocationLimit(int(limit / kMiB));
  });
}

DecodedImage Decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  if (!ChunkedDataFits(bytes, AvailableMemory())) return {};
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
  // without decoding still meet Qt's allocation limit set above.
  const QSize size = reader.size();
  if (size.isValid()) {
    const qint64 bytesNeeded = qint64(size.width()) * qint64(size.height()) * 4;
    if (size.isEmpty() || bytesNeeded > DecodeByteLimit()) return {};
    if (!PictureSizeAllowed(size, AvailableMemory())) return {};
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

// The whole of a regular file, read into memory; nullopt for anything else
// (a pipe or device is not even opened for reading, as that can block) and
// for a file that shrinks or fails while it is read. Reading rather than
// mapping: a mapped file cut short by another program kills the reader.
std::optional<QByteArray> ReadRegularFile(const QString& path) {
#if defined(Q_OS_WIN)
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.isSequential()) return std::nullopt;
  const qint64 size = file.size();
  if (size <= 0 || size > DecodeByteLimit()) return std::nullopt;
  QByteArray bytes = file.read(size);
  if (bytes.size() != size) return std::nullopt;
  return bytes;
#else
  const QByteArray native = QFile::encodeName(path);
  struct stat named {};
  if (native.isEmpty() || ::stat(native.constData(), &named) != 0 || !S_ISREG(named.st_mode)) {
    return std::nullopt;
  }
  // Non-blocking, in case the name was swapped for a pipe since the check.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<QByteArray> result;
  struct stat st {};
  // A compressed file larger than any picture we would accept is not read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= DecodeByteLimit()) {
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += qsizetype(n);
    }
    if (done == bytes.size()) result = std::move(bytes);
  }
  ::close(fd);
  return result;
#endif
}

}  // namespace

qint64 DecodeByteLimit() {
  static const qint64 limit = ComputeByteLimit();
  return limit;
}

DecodedImage DecodeData(const QByteArray& bytes) { return Decode(bytes); }

DecodedImage DecodeFile(const QString& path) {
  const std::optional<QByteArray> bytes = ReadRegularFile(path);
  if (!bytes) return {};
  return Decode(*bytes);
}

bool PictureSizeAllowed(QSize size, qint64 availableBytes) {
  if (size.width() <= 0 || size.height() <= 0) return false;
  const qint64 pixels = qint64(size.width()) * qint64(size.height());
  if (pixels > kMaxPicturePixels) return false;
  // Unknown free memory: only the fixed limits hold.
  if (availableBytes <= 0) return true;
  return pixels * 4 * 7 / 2 <= availableBytes;
}

qint64 AvailableMemory() {
#if defined(Q_OS_WIN)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status)) return qint64(status.ullAvailPhys);
  return 0;
#else
  QFile meminfo(QStringLiteral("/proc/meminfo"));
  if (meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
    while (!meminfo.atEnd()) {
      const QByteArray line = meminfo.readLine();
      if (!line.startsWith("MemAvailable:")) continue;
      bool ok = false;
      const qint64 kib = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
      return ok ? kib * 1024 : 0;
    }
  }
#if defined(_SC_AVPHYS_PAGES)
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return qint64(pages) * qint64(pageSize);
#endif
  return 0;
#endif
}

bool ChunkedDataFits(const QByteArray& bytes, qint64 availableBytes) {
  static const char kPng[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  static const char kMng[8] = {'\x8A', 'M', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  static const char kJng[8] = {'\x8B', 'J', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  const qint64 size = bytes.size();
  if (size < 8) return true;
  const bool mng = std::memcmp(bytes.constData(), kMng, 8) == 0;
  if (!mng && std::memcmp(bytes.constData(), kPng, 8) != 0 && std::memcmp(bytes.constData(), kJng, 8) != 0) {
    return true;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  const auto be32 = [data](qint64 at) {
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
           data[at + 3];
  };
  qint64 pos = 8;
  // Data that simply stops after a whole chunk is left to the reader, which
  // reports it.
  while (pos < size) {
    if (size - pos < 12) return false;
    const uint32_t length = be32(pos);
    if (length > 0x7FFFFFFFu || qint64(length) > size - pos - 12) return false;
    const char* type = bytes.constData() + pos + 4;
    const bool header = std::memcmp(type, "IHDR", 4) == 0 || std::memcmp(type, "JHDR", 4) == 0 ||
                        std::memcmp(type, "MHDR", 4) == 0;
    if (header) {
      if (length < 8) return false;
      const uint32_t width = be32(pos + 8), height = be32(pos + 12);
      // An MNG may leave its frame size unsaid (0); its images still say theirs.
      const bool unsaid = std::memcmp(type, "MHDR", 4) == 0 && (width == 0 || height == 0);
      if (!unsaid && (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
                      !PictureSizeAllowed(QSize(int(width), int(height)), availableBytes))) {
        return false;
      }
    }
    if (std::memcmp(type, mng ? "MEND" : "IEND", 4) == 0) return true;
    pos += qint64(length) + 12;
  }
  return true;
}

QImage ApplyOrientationTag(const DecodedImage& decoded) {
  const auto& tag = decoded.orientation;
  if (!tag || tag->type != 3 || tag->value < 2 || tag->value > 8) return decoded.image;
  return OrientImage(decoded.image, tag->value);
}

}  // namespace imaging
