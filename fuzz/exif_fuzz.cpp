// Feeds arbitrary bytes to the orientation tag parser, and small inputs to the
// whole decoder (Qt's readers plus the parser on the same bytes).
//   build-fuzz/fuzz/exif_fuzz -max_total_time=60 [corpus folder]
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <cstddef>
#include <cstdint>

#include "imaging/Decode.h"
#include "imaging/Exif.h"

namespace {

// A picture small enough that decoding it costs the fuzzer nothing much; the
// decoder itself would accept up to half of physical memory, which would
// only make the fuzzer run out of memory on a few-byte header.
bool SmallEnoughToDecode(const QByteArray& bytes) {
  if (bytes.size() > 4096) return false;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  const QSize size = QImageReader(&buffer).size();
  return size.isValid() && qint64(size.width()) * size.height() <= (qint64(1) << 20);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Plugin loading (JPEG, TIFF, WebP, GIF readers) behaves as in the program.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::optional<imaging::OrientationTag> tag = imaging::FindOrientationTag(data, size);
  if (tag && tag->type == 3) {
    // Whatever the value, turning a picture by it must work.
    const QImage turned = imaging::OrientImage(QImage(3, 2, QImage::Format_RGB32), tag->value);
    if (turned.isNull()) __builtin_trap();
  }

  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  if (SmallEnoughToDecode(bytes)) {
    const imaging::DecodedImage decoded = imaging::DecodeData(bytes);
    // The parser must give the same answer on the bytes the decoder saw.
    if (!decoded.image.isNull() && decoded.orientation.has_value() != tag.has_value()) __builtin_trap();
  }
  return 0;
}
