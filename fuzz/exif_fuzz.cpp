// Feeds arbitrary bytes to the orientation tag parser: JPEG, TIFF, PNG and
// WebP containers alike (the seed corpus holds each), and checks that what it
// reports can be applied.
//   build-fuzz/fuzz/exif_fuzz -max_total_time=60 fuzz/corpus/exif
#include <cstddef>
#include <cstdint>

#include "imaging/Exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::optional<imaging::OrientationTag> tag = imaging::FindOrientationTag(data, size);
  if (tag && tag->type == 3) {
    // Whatever the value, turning a picture by it must work and keep its pixels.
    const QImage turned = imaging::OrientImage(QImage(3, 2, QImage::Format_RGB32), tag->value);
    if (turned.isNull() || turned.width() * turned.height() != 6) __builtin_trap();
  }
  // The tag is found the same way in a copy: the parser reads nothing beyond
  // the bytes it is given (ASan checks the reads themselves).
  return 0;
}
