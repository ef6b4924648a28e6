#include "imaging/Exif.h"

#include <QTransform>
#include <array>
#include <cstring>

namespace imaging {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;

// All offset arithmetic is done in 64 bits on values read from 32-bit fields,
// so a sum can never wrap round and slip past a bounds check.
bool Fits(uint64_t offset, uint64_t length, std::size_t size) {
  return offset <= size && length <= size - offset;
}

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t Le32(const uint8_t* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

class TiffReader {
 public:
  TiffReader(const uint8_t* data, std::size_t size, bool bigEndian)
      : m_data(data), m_size(size), m_big(bigEndian) {}

  std::size_t size() const { return m_size; }

  bool U16(uint64_t offset, uint16_t& out) const {
    if (!Fits(offset, 2, m_size)) return false;
    const uint8_t* p = m_data + offset;
    out = m_big ? Be16(p) : uint16_t(p[0] | (p[1] << 8));
    return true;
  }
  bool U32(uint64_t offset, uint32_t& out) const {
    if (!Fits(offset, 4, m_size)) return false;
    out = m_big ? Be32(m_data + offset) : Le32(m_data + offset);
    return true;
  }
  bool U8(uint64_t offset, uint8_t& out) const {
    if (!Fits(offset, 1, m_size)) return false;
    out = m_data[offset];
    return true;
  }

 private:
  const uint8_t* m_data;
  std::size_t m_size;
  bool m_big;
};

// Bytes per value of each TIFF field type; 0 for types we do not know.
int TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;    // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                    // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

// Reads the 12-byte IFD entry at `entry`, which is known to lie inside the data.
std::optional<OrientationTag> ReadEntry(const TiffReader& tiff, uint64_t entry) {
  uint16_t type = 0;
  uint32_t count = 0;
  if (!tiff.U16(entry + 2, type) || !tiff.U32(entry + 4, count)) return std::nullopt;
  if (count == 0) return std::nullopt;  // a tag without a value is no orientation at all

  // Values that fit in the 4-byte field sit there; larger ones live at the
  // offset the field holds, and all `count` of them must be inside the data.
  const uint64_t typeSize = TypeSize(type);
  uint64_t at = entry + 8;
  if (typeSize != 0 && typeSize * count > 4) {
    uint32_t offset = 0;
    if (!tiff.U32(entry + 8, offset)) return std::nullopt;
    if (!Fits(offset, typeSize * count, tiff.size())) return std::nullopt;
    at = offset;
  }

  int16_t value = 0;
  switch (type) {
    case 1: case 2: case 7: {
      uint8_t v = 0;
      if (!tiff.U8(at, v)) return std::nullopt;
      value = v;
      break;
    }
    case 6: {
      uint8_t v = 0;
      if (!tiff.U8(at, v)) return std::nullopt;
      value = int8_t(v);
      break;
    }
    case 4: case 9: {
      uint32_t v = 0;
      if (!tiff.U32(at, v)) return std::nullopt;
      value = int16_t(uint16_t(v & 0xFFFF));
      break;
    }
    default: {
      // SHORT, SSHORT, and types that make no sense here: the first two bytes,
      // which is what a reader that trusts the tag to be a SHORT would see.
      uint16_t v = 0;
      if (!tiff.U16(at, v)) return std::nullopt;
      value = int16_t(v);
      break;
    }
  }
  return OrientationTag{type, value};
}

std::optional<OrientationTag> ParseTiff(const uint8_t* data, std::size_t size) {
  if (size < 8) return std::nullopt;
  bool big = false;
  if (data[0] == 'I' && data[1] == 'I') big = false;
  else if (data[0] == 'M' && data[1] == 'M') big = true;
  else return std::nullopt;
  const TiffReader tiff(data, size, big);

  uint16_t magic = 0;
  uint32_t ifd = 0;
  if (!tiff.U16(2, magic) || magic != 42 || !tiff.U32(4, ifd)) return std::nullopt;
  if (ifd == 0) return std::nullopt;

  // The tag counts only in the first IFD; later ones describe thumbnails or
  // other pages. What follows the first IFD (its link onwards, which may run
  // off the end or loop in files other readers open upright) is not needed
  // for it, so it is not followed.
  if (ifd < 8) return std::nullopt;  // would overlap the header
  uint16_t entries = 0;
  if (!tiff.U16(ifd, entries)) return std::nullopt;
  const uint64_t table = uint64_t(ifd) + 2;
  const uint64_t tableEnd = table + uint64_t(entries) * 12;
  // The link field closes the directory; a directory cut short before it is
  // not sound.
  uint32_t next = 0;
  if (!tiff.U32(tableEnd, next)) return std::nullopt;
  for (uint64_t entry = table; entry < tableEnd; entry += 12) {
    uint16_t tag = 0;
    if (!tiff.U16(entry, tag)) return std::nullopt;
    if (tag == kOrientationTag) return ReadEntry(tiff, entry);
  }
  return std::nullopt;
}

// PNG and WebP carry the bare TIFF structure, but some writers copy the JPEG
// habit of putting "Exif\0\0" in front of it; accept both.
std::optional<OrientationTag> ParseExifPayload(const uint8_t* data, std::size_t size) {
  static const char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size >= 6 && std::memcmp(data, kExifHeader, 6) == 0) {
    data += 6;
    size -= 6;
  }
  return ParseTiff(data, size);
}

std::optional<OrientationTag> FromJpeg(const uint8_t* data, std::size_t size) {
  static const char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::size_t pos = 2;  // past SOI
  for (;;) {
    // Stray bytes between segments (a stuffed zero among them) are skipped
    // up to the next marker, as the JPEG decoder itself does.
    while (pos < size && data[pos] != 0xFF) ++pos;
    while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return std::nullopt;
    const uint8_t marker = data[pos++];
    if (marker == 0x00) continue;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
    // Metadata segments come before the first scan; past it there is nothing
    // left for us, and a stray SOI means the stream is broken.
    if (marker == 0xDA || marker == 0xD9 || marker == 0xD8) return std::nullopt;
    if (!Fits(pos, 2, size)) return std::nullopt;
    const std::size_t length = Be16(data + pos);
    if (length < 2 || !Fits(pos, length, size)) return std::nullopt;
    if (marker == 0xE1 && length - 2 >= 6 && std::memcmp(data + pos + 2, kExifHeader, 6) == 0) {
      return ParseTiff(data + pos + 8, length - 8);
    }
    pos += length;
  }
}

uint32_t Crc32(const uint8_t* data, std::size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::optional<OrientationTag> FromPng(const uint8_t* data, std::size_t size) {
  std::size_t pos = 8;  // past the signature
  while (Fits(pos, 12, size)) {
    const uint32_t length = Be32(data + pos);
    if (length > 0x7FFFFFFFu || !Fits(pos, uint64_t(length) + 12, size)) return std::nullopt;
    const uint8_t* type = data + pos + 4;
    if (std::memcmp(type, "eXIf", 4) == 0) {
      // libpng drops an ancillary chunk whose CRC is wrong; so do we, rather
      // than turn a picture by a damaged value.
      if (Crc32(type, length + 4) != Be32(type + 4 + length)) return std::nullopt;
      return ParseExifPayload(type + 4, length);
    }
    if (std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
    pos += std::size_t(length) + 12;
  }
  return std::nullopt;
}

std::optional<OrientationTag> FromWebp(const uint8_t* data, std::size_t size) {
  const uint64_t riffEnd = uint64_t(Le32(data + 4)) + 8;
  if (riffEnd > size) return std::nullopt;  // truncated file
  uint64_t pos = 12;  // past "RIFF", size, "WEBP"
  while (pos + 8 <= riffEnd) {
    const uint8_t* chunk = data + pos;
    const uint32_t chunkSize = Le32(chunk + 4);
    if (uint64_t(chunkSize) > riffEnd - pos - 8) return std::nullopt;
    if (std::memcmp(chunk, "EXIF", 4) == 0) return ParseExifPayload(chunk + 8, chunkSize);
    pos += 8 + uint64_t(chunkSize) + (chunkSize & 1);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

}  // namespace

std::optional<OrientationTag> FindOrientationTag(const uint8_t* data, std::size_t size) {
  if (!data || size < 4) return std::nullopt;
  if (data[0] == 0xFF && data[1] == 0xD8) return FromJpeg(data, size);
  if ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)) {
    return ParseTiff(data, size);
  }
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return FromPng(data, size);
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
    return FromWebp(data, size);
  }
  return std::nullopt;
}

namespace {

// Qt 6.9 renamed mirrored(horizontal, vertical) to flipped(orientations).
QImage Flip(const QImage& image, bool horizontal, bool vertical) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
  Qt::Orientations how;
  if (horizontal) how |= Qt::Horizontal;
  if (vertical) how |= Qt::Vertical;
  return image.flipped(how);
#else
  return image.mirrored(horizontal, vertical);
#endif
}

}  // namespace

QImage OrientImage(const QImage& image, int orientation) {
  if (image.isNull()) return image;
  // QImage::transformed() takes an exact, format-keeping path for quarter turns.
  const auto turned = [&image](qreal degrees) {
    return image.transformed(QTransform().rotate(degrees));
  };
  switch (orientation) {
    case 2: return Flip(image, true, false);
    case 3: return Flip(image, true, true);
    case 4: return Flip(image, false, true);
    case 5: return Flip(turned(90), true, false);
    case 6: return turned(90);
    case 7: return Flip(turned(270), true, false);
    case 8: return turned(270);
    default: return image;
  }
}

}  // namespace imaging
