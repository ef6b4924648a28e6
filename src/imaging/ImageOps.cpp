#include "imaging/ImageOps.h"

#include <QImageWriter>

#include "imaging/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace imaging {

namespace {

using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline Bytes16 Load16(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Under ThreadSanitizer there is one plain version: the loader runs the
// clones' chooser before the sanitizer is set up, and the instrumented
// chooser crashes there.
#if defined(__SANITIZE_THREAD__)
#define VELMORA_CLONES
#else
#define VELMORA_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// One row: B, G, R, X -> B, G, R. Sixteen pixels at a time take three
// two-way byte shuffles; compiled again for processors with byte shuffles.
VELMORA_CLONES void DropFourthBytes(const uint8_t* in, uint8_t* out, int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16, in += 64, out += 48) {
    const Bytes16 a = Load16(in), b = Load16(in + 16), c = Load16(in + 32), d = Load16(in + 48);
    const Bytes16 o0 = __builtin_shufflevector(a, b, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20);
    const Bytes16 o1 = __builtin_shufflevector(b, c, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25);
    const Bytes16 o2 = __builtin_shufflevector(c, d, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30);
    std::memcpy(out, &o0, 16);
    std::memcpy(out + 16, &o1, 16);
    std::memcpy(out + 32, &o2, 16);
  }
  for (; x < width; ++x, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

}  // namespace

void CopyToOutputFormat(const QImage& working, QImage& output) {
  const int w = std::min(working.width(), output.width()), h = std::min(working.height(), output.height());
  // Row addresses are taken here: scanLine() on another thread could race
  // with the image's copy-on-write bookkeeping.
  const uchar* in = working.constBits();
  uchar* out = output.bits();
  const qsizetype inStride = working.bytesPerLine(), outStride = output.bytesPerLine();
  auto rows = [=](int y0, int y1) {
    for (int y = y0; y < y1; ++y) DropFourthBytes(in + y * inStride, out + y * outStride, w);
  };
  const int bands = ThreadsFor(std::int64_t(w) * h, 8);
  RunParallel(bands, bands, [&](int i, int) { rows(h * i / bands, h * (i + 1) / bands); });
}

QImage CopyArea(const QImage& image, const QRect& area, QImage::Format format) {
  if (image.isNull() || area.isEmpty()) return QImage();
  QImage part = area == image.rect() ? image : image.copy(area);
  if (part.isNull()) return QImage();
  QImage converted = part.convertToFormat(format);
  // A conversion that shares the source's buffer would let later painting on
  // the copy reach the original: make sure the copy owns its pixels.
  if (!converted.isNull() && converted.constBits() == image.constBits()) return converted.copy();
  return converted;
}

Encoder FindEncoder(const QByteArray& mimeType) {
  const QList<QByteArray> mimes = QImageWriter::supportedMimeTypes();
  for (int i = 0; i < mimes.size(); ++i) {
    if (mimes[i] != mimeType) continue;
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeType);
    if (formats.isEmpty()) continue;
    return Encoder{i, formats.front()};
  }
  return Encoder{};
}

}  // namespace imaging
