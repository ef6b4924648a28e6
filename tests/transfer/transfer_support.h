#pragma once
// Pictures and data for the transfer tests: files with an orientation tag,
// device-independent bitmaps as other programs hand them over, and the
// pixel comparisons the tests make.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QTransform>
#include <QString>
#include <cstdint>
#include <ostream>

#include "test_support.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace transfer_testing {

using testing_support::PatternImage;

// Same pixels, whatever the formats (the fourth byte of RGB32 aside).
inline QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

inline QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

inline void AppendBe32(QByteArray& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
}

inline uint32_t Crc32(const QByteArray& b) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : b) {
    crc ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// A lossless PNG of `image` whose eXIf chunk says orientation `value`, so
// that pixels can be compared exactly after the turn.
inline QByteArray PngWithOrientation(const QImage& image, uint16_t value) {
  const QByteArray png = Encode(image, "PNG");
  // A little-endian TIFF block with one IFD entry: 0x0112, SHORT, 1, value.
  const QByteArray tiff = QByteArray("II\x2A\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) +
                          QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8)) +
                          QByteArray(6, '\0');
  QByteArray chunk;
  AppendBe32(chunk, uint32_t(tiff.size()));
  const QByteArray typed = QByteArray("eXIf") + tiff;
  chunk += typed;
  AppendBe32(chunk, Crc32(typed));
  // After the signature (8 bytes) and the IHDR chunk (25 bytes).
  return png.left(33) + chunk + png.mid(33);
}

// `image` turned a quarter clockwise, as orientation 6 asks.
inline QImage TurnedClockwise(const QImage& image) { return image.transformed(QTransform().rotate(90)); }

// A device-independent bitmap as the clipboard holds one: Qt's BMP file
// without its 14-byte file header.
inline QByteArray DibOf(const QImage& image) { return Encode(image, "BMP").mid(14); }

}  // namespace transfer_testing
