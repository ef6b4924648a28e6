/*
 * Converts between raw little-endian clipboard blocks and Qt values: dropped-file lists, bitmap
 * headers and file group descriptors, and wraps a packed DIB as a .bmp file image. The small Get
 * and Put helpers do all integer access byte by byte, so input needs no alignment and host byte
 * order doesn't matter. Decoders check the length before reading and return nothing when a block
 * is too short. DibToBitmapFile chains ReadBitmapInfoHeader and DibBitsOffset, then copies the
 * block unchanged behind a new file header. No state is kept between calls.
 */
#include "imaging/ClipboardBlocks.h"

#include <cstring>
#include <limits>

namespace imaging {
namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift: a plain int could not hold p[3] << 24 once its top bit
  // is set.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Copies the bit pattern instead of converting the value, so FF FF FF FF reads as -1.
int32_t GetSigned32(const uint8_t* p) {
  const uint32_t u = Get32(p);
  int32_t s;
  std::memcpy(&s, &u, sizeof s);
  return s;
}

void Put16(QByteArray& out, uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}
void Put32(QByteArray& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.append(char((v >> shift) & 0xFF));
}
void PutSigned32(QByteArray& out, int32_t v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  Put32(out, u);
}
void PutUtf16(QByteArray& out, const QString& s) {
  for (QChar c : s) Put16(out, c.unicode());
}

// A name starting at `pos`: UTF-16 or 8-bit up to its terminator. Sets
// `next` to the position after the terminator; nothing when the block ends
// first.
std::optional<QString> ReadName(const uint8_t* data, std::size_t size, std::size_t pos, bool wide,
                                std::size_t* next) {
  if (wide) {
    QString name;
    // Needs two whole bytes per step, so an odd byte at the end is never read as half a character.
    for (; pos + 2 <= size; pos += 2) {
      const uint16_t c = Get16(data + pos);
      if (c == 0) {
        *next = pos + 2;
        return name;
      }
      name.append(QChar(c));
    }
    return std::nullopt;
  }
  // A start at or past the end skips memchr, so size - pos cannot wrap.
  const void* end = pos < size ? std::memchr(data + pos, 0, size - pos) : nullptr;
  if (!end) return std::nullopt;
  const std::size_t length = std::size_t(static_cast<const uint8_t*>(end) - (data + pos));
  *next = pos + length + 1;
  return QString::fromLocal8Bit(reinterpret_cast<const char*>(data + pos), qsizetype(length));
}

}  // namespace

// The names "a" and "b" become the header, then 61 00 00 00 62 00 00 00 and a closing 00 00. Names
// must not be empty, since a reader takes an empty name as the end of the list.
QByteArray EncodeDropFiles(const QStringList& names) {
  QByteArray out;
  Put32(out, uint32_t(kDropFilesHeaderSize));
  Put32(out, 0);  // pt.x
  Put32(out, 0);  // pt.y
  Put32(out, 0);  // fNC
  Put32(out, 1);  // fWide
  for (const QString& name : names) {
    PutUtf16(out, name);
    Put16(out, 0);
  }
  Put16(out, 0);
  return out;
}

// Names are read from the offset the block itself gives, not from right behind the header. A list
// that lacks its closing empty name is rejected as a whole, even if earlier names were complete.
std::optional<DropFiles> DecodeDropFiles(const uint8_t* data, std::size_t size) {
  if (!data || size < kDropFilesHeaderSize) return std::nullopt;
  DropFiles list;
  list.namesOffset = Get32(data);
  list.x = GetSigned32(data + 4);
  list.y = GetSigned32(data + 8);
  list.nonClient = Get32(data + 12);
  list.wide = Get32(data + 16);
  std::size_t pos = list.namesOffset;
  if (pos >= size) return std::nullopt;
  for (;;) {
    std::size_t next = 0;
    std::optional<QString> name = ReadName(data, size, pos, list.wide != 0, &next);
    if (!name) return std::nullopt;
    // Two terminators in a row read as an empty name, which ends the list. An empty list is
    // therefore valid.
    if (name->isEmpty()) break;
    list.names.append(*name);
    pos = next;
  }
  return list;
}

std::optional<BitmapInfoHeader> ReadBitmapInfoHeader(const uint8_t* data, std::size_t size) {
  if (!data || size < kBitmapInfoHeaderSize) return std::nullopt;
  BitmapInfoHeader h;
  h.size = Get32(data) & 0xFFFF;
  h.width = GetSigned32(data + 4);
  h.height = GetSigned32(data + 8);
  h.planes = Get16(data + 12);
  h.bitCount = Get16(data + 14);
  h.compression = Get32(data + 16);
  h.sizeImage = Get32(data + 20);
  h.xPelsPerMeter = GetSigned32(data + 24);
  h.yPelsPerMeter = GetSigned32(data + 28);
  h.clrUsed = Get32(data + 32);
  h.clrImportant = Get32(data + 36);
  return h;
}

QByteArray WriteBitmapInfoHeader(const BitmapInfoHeader& h) {
  QByteArray out;
  Put32(out, h.size);
  PutSigned32(out, h.width);
  PutSigned32(out, h.height);
  Put16(out, h.planes);
  Put16(out, h.bitCount);
  Put32(out, h.compression);
  Put32(out, h.sizeImage);
  PutSigned32(out, h.xPelsPerMeter);
  PutSigned32(out, h.yPelsPerMeter);
  Put32(out, h.clrUsed);
  Put32(out, h.clrImportant);
  return out;
}

// The distance from the start of the block to its pixels: header, then colour masks or palette at
// 4 bytes an entry. An 8-bit picture with a 40-byte header and clrUsed 0 gives 40 + 4 * 256 =
// 1064. The sum is 64-bit because clrUsed comes from the block and could wrap 32 bits.
uint64_t DibBitsOffset(const BitmapInfoHeader& h) {
  uint64_t entries = 0;
  switch (h.bitCount) {
    case 1: entries = 2; break;
    case 4: entries = h.clrUsed ? h.clrUsed : 16; break;
    case 8: entries = h.clrUsed ? h.clrUsed : 256; break;
    case 16:
    case 32:
      // Three colour masks precede any palette here, so a 40-byte header with clrUsed 0 puts the
      // pixels at 52.
      if (h.compression == kBiBitfields) entries = uint64_t(h.clrUsed) + 3;
      else if (h.compression == kBiRgb) entries = h.clrUsed;
      break;
    case 24: entries = h.clrUsed; break;
    default: break;
  }
  return uint64_t(h.size) + 4 * entries;
}

// Returns an empty array for any block it rejects.
QByteArray DibToBitmapFile(const uint8_t* data, std::size_t size) {
  const std::optional<BitmapInfoHeader> h = ReadBitmapInfoHeader(data, size);
  if (!h || h->size < kBitmapInfoHeaderSize || h->size > size) return {};
  // A negative height is accepted, as it marks a picture stored top row first.
  if (h->width <= 0 || h->height == 0) return {};
  const uint64_t bitsOffset = DibBitsOffset(*h);
  // Also keeps size - bitsOffset below from wrapping.
  if (bitsOffset > size) return {};
  // The file header counts in 32 bits.
  if (size > std::numeric_limits<uint32_t>::max() - kBitmapFileHeaderSize) return {};

  // Rows of uncompressed and bitfield pictures have a known size: a block
  // that stops short would be decoded as a picture with a made-up rest.
  const bool plainRows = h->compression == kBiRgb || h->compression == kBiBitfields;
  const uint16_t bits = h->bitCount;
  if (plainRows && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which round up to 96, or 12
    // bytes.
    const uint64_t rowBytes = ((uint64_t(h->width) * bits + 31) / 32) * 4;
    // Widened before negating, because the lowest 32-bit height has no positive 32-bit
    // counterpart.
    const uint64_t rows = h->height < 0 ? uint64_t(-int64_t(h->height)) : uint64_t(h->height);
    // Both factors are below 2^34 and 2^32: the product cannot wrap.
    if (rowBytes * rows > size - bitsOffset) return {};
  }

  QByteArray file;
  file.reserve(qsizetype(kBitmapFileHeaderSize + size));
  file.append('B');
  file.append('M');
  Put32(file, uint32_t(kBitmapFileHeaderSize + size));
  Put32(file, 0);  // two reserved words
  // Counted from the start of the file, so the 14 bytes of the new header are added to the offset
  // within the block.
  Put32(file, uint32_t(kBitmapFileHeaderSize + bitsOffset));
  file.append(reinterpret_cast<const char*>(data), qsizetype(size));
  return file;
}

// Reads the name of the first descriptor only; count is passed on as the block states it, without
// checking that so many descriptors follow.
std::optional<FileGroupDescriptor> DecodeFileGroupDescriptor(const uint8_t* data, std::size_t size) {
  if (!data || size < 4) return std::nullopt;
  FileGroupDescriptor group;
  group.count = Get32(data);
  if (group.count == 0) return group;
  if (size - 4 < kFileDescriptorSize) return std::nullopt;
  const uint8_t* name = data + 4 + kFileDescriptorNameOffset;
  // The bound ends a name that fills its field without a terminator.
  for (std::size_t i = 0; i < kFileDescriptorNameChars; ++i) {
    const uint16_t c = Get16(name + 2 * i);
    if (c == 0) break;
    group.firstName.append(QChar(c));
  }
  return group;
}

QByteArray EncodeFileGroupDescriptor(const QStringList& names) {
  QByteArray out;
  Put32(out, uint32_t(names.size()));
  for (const QString& name : names) {
    // Starts zeroed, so every field but the name stays 0 and the name is already terminated.
    QByteArray descriptor(qsizetype(kFileDescriptorSize), '\0');
    // Leaves room for one terminating zero; longer names are cut.
    const QString kept = name.left(qsizetype(kFileDescriptorNameChars) - 1);
    for (qsizetype i = 0; i < kept.size(); ++i) {
      const uint16_t c = kept[i].unicode();
      descriptor[qsizetype(kFileDescriptorNameOffset) + 2 * i] = char(c & 0xFF);
      descriptor[qsizetype(kFileDescriptorNameOffset) + 2 * i + 1] = char(c >> 8);
    }
    out.append(descriptor);
  }
  return out;
}

}  // namespace imaging
