#pragma once
// A progressive JPEG whose last scan is repeated until it has `scans` scans
// in all:
// a few bytes per scan, yet each one walks every block of the frame. Shared
// by the unit tests and the end-to-end picture tool.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace testing_support {

inline QByteArray RepeatedScanJpeg(int width, int height, int scans) {
  QImage flat(width, height, QImage::Format_Grayscale8);
  flat.fill(128);
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(flat)) return {};
  }
  // Walk the markers to the last scan: segments carry their length, a scan's
  // coded data runs to the next marker that is not a stuffed or restart one.
  qsizetype pos = 2, lastScan = -1, eoi = -1;
  int written = 0;
  const auto byte = [&jpeg](qsizetype i) { return uint8_t(jpeg[i]); };
  while (pos + 2 <= jpeg.size() && eoi < 0) {
    if (byte(pos) != 0xFF) return {};
    const uint8_t code = byte(pos + 1);
    if (code == 0xD9) {
      eoi = pos;
      break;
    }
    if (pos + 4 > jpeg.size()) return {};
    const qsizetype length = (qsizetype(byte(pos + 2)) << 8) | byte(pos + 3);
    if (code == 0xDA) {
      lastScan = pos;
      ++written;
    }
    pos += 2 + length;
    if (code != 0xDA) continue;
    while (pos + 1 < jpeg.size() &&
           !(byte(pos) == 0xFF && byte(pos + 1) != 0 && (byte(pos + 1) < 0xD0 || byte(pos + 1) > 0xD7))) {
      ++pos;
    }
  }
  if (lastScan < 0 || eoi < 0 || written > scans) return {};
  const QByteArray scan = jpeg.mid(lastScan, eoi - lastScan);
  QByteArray out = jpeg.left(eoi);
  for (int i = written; i < scans; ++i) out += scan;
  out += jpeg.mid(eoi);
  return out;
}

}  // namespace testing_support
