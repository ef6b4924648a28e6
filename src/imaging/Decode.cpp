#include "imaging/Decode.h"

#include "imaging/CutPng.h"
#include "imaging/FileNames.h"
#include "imaging/Heif.h"
#include "imaging/PictureMemory.h"
#include "imaging/SystemLimits.h"

#include <QBuffer>
#include <QColorSpace>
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

// Where a picture's data ends, for the formats whose end follows from
// their structure: a reader needs nothing past it, so nothing past it is
// read. Fed the bytes read so far, again as more arrive; it remembers how
// far it got.
class PictureEnd {
 public:
  enum Kind { Unknown, Chunked, Jpeg, Riff };
  static Kind KindOf(const QByteArray& head) {
    const auto* d = reinterpret_cast<const uint8_t*>(head.constData());
    for (const char* signature : {"\x89PNG\r\n\x1A\n", "\x8AMNG\r\n\x1A\n", "\x8BJNG\r\n\x1A\n"}) {
      if (head.size() >= 8 && std::memcmp(d, signature, 8) == 0) return Chunked;
    }
    if (head.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Jpeg;
    if (head.size() >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return Riff;
    return Unknown;
  }
  explicit PictureEnd(Kind kind) : m_kind(kind), m_pos(kind == Chunked ? 8 : 2) {}

  // The length of the picture's data once its end is in `bytes`, else -1.
  qint64 Find(const QByteArray& bytes) {
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qint64 n = bytes.size();
    switch (m_kind) {
      case Unknown: return -1;
      case Riff:
        if (n < 8) return -1;
        return 8 + ((qint64(d[7]) << 24) | (d[6] << 16) | (d[5] << 8) | d[4]);
      case Chunked:
        while (m_pos + 8 <= n) {
          const qint64 length = (qint64(d[m_pos]) << 24) | (d[m_pos + 1] << 16) | (d[m_pos + 2] << 8) | d[m_pos + 3];
          const char* type = bytes.constData() + m_pos + 4;
          m_pos += length + 12;
          if (std::memcmp(type, "IEND", 4) == 0 || std::memcmp(type, "MEND", 4) == 0) return m_pos;
        }
        return -1;
      case Jpeg:
        while (m_pos < n) {
          if (m_inScan) {
            // Coded data runs to the first 0xFF that is neither stuffed
            // (0xFF 0x00) nor a restart marker.
            const void* ff = std::memchr(d + m_pos, 0xFF, std::size_t(n - m_pos));
            if (!ff) {
              m_pos = n;
              return -1;
            }
            m_pos = static_cast<const uint8_t*>(ff) - d;
            if (m_pos + 1 >= n) return -1;
            const uint8_t next = d[m_pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
              m_pos += 2;
              continue;
            }
            m_inScan = false;
            continue;
          }
          // Between segments the decoder skips stray bytes and fill bytes.
          if (d[m_pos] != 0xFF || m_pos + 1 >= n) {
            if (d[m_pos] != 0xFF) ++m_pos;
            if (m_pos + 1 >= n) return -1;
            continue;
          }
          const uint8_t code = d[m_pos + 1];
          if (code == 0xFF) {
            ++m_pos;
            continue;
          }
          if (code == 0xD9) return m_pos + 2;
          if (code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
            m_pos += 2;
            continue;
          }
          if (m_pos + 4 > n) return -1;
          m_pos += 2 + ((qint64(d[m_pos + 2]) << 8) | d[m_pos + 3]);
          m_inScan = code == 0xDA;
        }
        return -1;
    }
    return -1;
  }

 private:
  Kind m_kind;
  qint64 m_pos;
  bool m_inScan = false;
};

// The size a picture's header claims, read from the first bytes of a file:
// for PNG, MNG and JNG from the header chunk itself (a reader asked for it
// may already allocate what other chunks claim), otherwise by a reader.
// Invalid when the head does not tell.
QSize HeadPictureSize(const QByteArray& head, PictureEnd::Kind kind) {
  if (kind == PictureEnd::Chunked) {
    if (head.size() < 24) return {};
    const auto* d = reinterpret_cast<const uint8_t*>(head.constData());
    const auto be32 = [d](int at) {
      return (qint64(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
    };
    const qint64 w = be32(16), h = be32(20);
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return {};
    return QSize(int(w), int(h));
  }
  if (IsHeif(head)) return HeifClaimedSize(head);
  QBuffer buffer;
  buffer.setData(head);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  return reader.size();
}

// Whether any of Qt's readers knows the format from the first bytes.
bool HeadHasKnownFormat(const QByteArray& head) {
  if (IsHeif(head)) return true;
  QBuffer buffer;
  buffer.setData(head);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  return !QImageReader::imageFormat(&buffer).isEmpty();
}

// The most bytes a picture of `size` (or of the largest allowed size, when
// the header does not tell) can take in any format we read: 16 bytes a
// pixel covers 16-bit RGBA stored raw and the worst of JPEG's coding, and
// the margin covers colour profiles, thumbnails and other metadata.
qint64 MostFileBytes(QSize size) {
  const qint64 pixels = size.isValid() && !size.isEmpty() ? std::min(qint64(size.width()) * size.height(), kMaxPicturePixels)
                                                          : kMaxPicturePixels;
  return std::min(pixels * 16 + 64 * kMiB, DecodeByteLimit());
}

// Whether PNG data embeds an ICC profile (an iCCP chunk before its image
// data). Qt also makes a colour space of a bare gAMA and cHRM, which most
// writers put into every PNG with the values of sRGB drawn with a plain
// 2.2 curve; taken literally, that would shift the shadows of ordinary
// screenshots by several steps, so only a real profile is acted on.
bool PngHasIccProfile(const QByteArray& bytes) {
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
  const qint64 size = bytes.size();
  if (size < 8 || std::memcmp(d, "\x89PNG\r\n\x1A\n", 8) != 0) return false;
  for (qint64 pos = 8; pos + 8 <= size;) {
    const qint64 length = (qint64(d[pos]) << 24) | (d[pos + 1] << 16) | (d[pos + 2] << 8) | d[pos + 3];
    const char* type = bytes.constData() + pos + 4;
    if (std::memcmp(type, "iCCP", 4) == 0) return true;
    if (std::memcmp(type, "IDAT", 4) == 0) return false;
    pos += length + 12;
  }
  return false;
}

// Saved files carry no colour profile and the screen is taken to be sRGB,
// so a picture in another colour space (an embedded ICC profile: Adobe RGB
// from a camera, Display P3 from a phone, ProPhoto from a raw converter) is
// turned into sRGB numbers here, once: shown and saved, it then looks as
// it did before, instead of dull or shifted. The image keeps no colour
// space of its own afterwards, as every other picture of the program.
void ConvertToSRgb(QImage& image) {
  const QColorSpace space = image.colorSpace();
  if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
  }
  if (image.colorSpace().isValid()) image.setColorSpace(QColorSpace());
}

// A refusal, telling whether the header claims a picture past the limits.
DecodedImage TooLargeOrDamaged(const QByteArray& bytes) {
  DecodedImage refused;
  const QByteArray head = QByteArray::fromRawData(bytes.constData(), std::min<qsizetype>(bytes.size(), 256 * 1024));
  const QSize size = HeadPictureSize(head, PictureEnd::KindOf(head));
  refused.tooLarge = size.isValid() && !PictureSizeAllowed(size, AvailableMemory());
  return refused;
}

// The rows from `firstMissing` on, which never arrived, in the grey a JPEG
// decoder gives the blocks it never got, so that they look like what they
// are rather than like a black or transparent part of the picture.
void GreyFrom(QImage& image, int firstMissing) {
  if (firstMissing >= image.height()) return;
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  }
  const QRgb grey = qRgb(128, 128, 128);
  for (int y = std::max(firstMissing, 0); y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::fill(row, row + image.width(), grey);
  }
}

DecodedImage Decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  if (const std::optional<CompletedPng> cut = CompleteCutPng(bytes, AvailableMemory())) {
    DecodedImage result = Decode(cut->png);
    if (result.image.isNull() || result.image.height() != cut->height) return TooLargeOrDamaged(bytes);
    GreyFrom(result.image, cut->rowsPresent);
    result.incomplete = true;
    // The tag may sit in a chunk after the rows, which the rebuilt file leaves out.
    result.orientation = FindOrientationTag(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                            std::size_t(bytes.size()));
    return result;
  }
  if (IsHeif(bytes)) {
    // Turned upright by its own boxes, never by an EXIF tag as well.
    DecodedImage result;
    result.image = DecodeHeif(bytes, &result.tooLarge);
    ConvertToSRgb(result.image);
    return result;
  }
  if (!ChunkedDataFits(bytes, AvailableMemory())) return TooLargeOrDamaged(bytes);
  if (!JpegScansFit(bytes)) return {};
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
    if (size.isEmpty()) return {};
    if (bytesNeeded > DecodeByteLimit() || !PictureSizeAllowed(size, AvailableMemory())) {
      DecodedImage refused;
      refused.tooLarge = true;
      return refused;
    }
  }

  // Decoded straight into picture memory where the reader tells its format
  // beforehand (the readers reuse an image of the right size and format).
  QImage image;
  if (size.isValid()) image = NewPictureImage(size, reader.imageFormat());
  if (!reader.read(&image) || image.isNull()) return {};
  if (PictureEnd::KindOf(bytes) == PictureEnd::Chunked && !PngHasIccProfile(bytes)) image.setColorSpace(QColorSpace());
  ConvertToSRgb(image);

  DecodedImage result;
  result.image = std::move(image);
  // The decoder fills what it never got with grey and says nothing.
  result.incomplete = PictureEnd::KindOf(bytes) == PictureEnd::Jpeg && PictureEnd(PictureEnd::Jpeg).Find(bytes) < 0;
  result.orientation = FindOrientationTag(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          std::size_t(bytes.size()));
  return result;
}

// The bytes of a regular file a decoder needs, read into memory; nullopt
// for anything else (a pipe or device is not even opened for reading, as
// that can block), for a file that shrinks or fails while it is read, and
// for one whose first bytes no reader knows or that is far larger than any
// picture its header claims can be. Reading rather than mapping: a mapped
// file cut short by another program kills the reader.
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
  const QByteArray native = NativeFileName(path);
  struct stat named {};
  if (native.isEmpty() || ::stat(native.constData(), &named) != 0 || !S_ISREG(named.st_mode)) {
    return std::nullopt;
  }
  // Non-blocking, in case the name was swapped for a pipe since the check.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const qint64 fileSize = st.st_size;
  QByteArray bytes;
  qint64 done = 0;
  // Reads up to `want` bytes in all; false on an error or a file that ends
  // early (it shrank while read).
  const auto readTo = [&](qint64 want) {
    want = std::min(want, fileSize);
    if (want <= done) return true;
    bytes.resize(qsizetype(want));
    while (done < want) {
      const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(want - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += qint64(n);
    }
    return true;
  };
  std::optional<QByteArray> result;
  constexpr qint64 kHead = 256 * 1024;
  if (readTo(kHead) && HeadHasKnownFormat(bytes)) {
    const PictureEnd::Kind kind = PictureEnd::KindOf(bytes);
    const qint64 most = MostFileBytes(HeadPictureSize(bytes, kind));
    PictureEnd end(kind);
    qint64 length = end.Find(bytes);
    // A file far larger than its picture can be is refused before it is
    // read, unless the picture's own end comes first.
    bool ok = kind != PictureEnd::Unknown || fileSize <= most;
    qint64 step = 4 * kMiB;
    while (ok) {
      if (length >= 0 && length <= done) break;  // the end is in
      if (done >= fileSize) break;               // all there is
      if (done >= most) {
        ok = false;
        break;
      }
      ok = readTo(std::min(length >= 0 ? length : done + step, most));
      step = std::min(step * 2, 256 * kMiB);
      if (ok && length < 0) length = end.Find(bytes);
    }
    if (ok) {
      if (length >= 0 && length < bytes.size()) bytes.truncate(qsizetype(length));
      result = std::move(bytes);
    }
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
  return double(pixels) * 4.0 * kEditingMemoryFactor <= double(availableBytes);
}

qint64 AvailableMemory() {
#if defined(Q_OS_WIN)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status)) return qint64(status.ullAvailPhys);
  return 0;
#else
  return SystemAvailableMemory();
#endif
}

QSize ClaimedPictureSize(const QByteArray& head) { return HeadPictureSize(head, PictureEnd::KindOf(head)); }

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

bool JpegScansFit(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  const qint64 size = bytes.size();
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return true;
  // Entropy-coded data stuffs every 0xFF with a zero byte, so a marker code
  // after 0xFF (and its fill bytes) is a marker wherever it shows; counting
  // them all can only overcount, never miss one the decoder would act on.
  qint64 scans = 0, framePixels = 0;
  const uint8_t* at = data;
  const uint8_t* const end = data + size;
  while ((at = static_cast<const uint8_t*>(std::memchr(at, 0xFF, std::size_t(end - at)))) != nullptr) {
    while (at < end && *at == 0xFF) ++at;
    if (at == end) break;
    const uint8_t code = *at;
    if (code == 0xDA) {
      if (++scans > kMaxJpegScans) return false;
    } else if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC &&
               end - at >= 8) {
      // A frame header: length (2), precision (1), height (2), width (2).
      const qint64 height = (qint64(at[4]) << 8) | at[5];
      const qint64 width = (qint64(at[6]) << 8) | at[7];
      framePixels = std::max(framePixels, width * height);
    }
  }
  return scans * framePixels <= kMaxJpegScanPixels;
}

QImage ApplyOrientationTag(const DecodedImage& decoded) {
  const auto& tag = decoded.orientation;
  if (!tag || tag->type != 3 || tag->value < 2 || tag->value > 8) return decoded.image;
  return OrientImage(decoded.image, tag->value);
}

}  // namespace imaging
