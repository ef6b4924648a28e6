#include "document/BitmapHolder.h"

#include "imaging/ImageOps.h"
#include "imaging/PictureMemory.h"

bool CBitmapHolder::LoadFromBitmap(const QImage& source) {
  width = source.width();
  height = source.height();
  pixelCount = int64_t(width) * int64_t(height);
  stride = int64_t(4) * width;
  bitmap = QImage();
  if (pixelCount == 0) return false;
  // A conversion that fails (out of memory) must not leave a black picture
  // that looks like a successful load.
  // The decoded picture is kept as it is when it is in the working format
  // already; anything else is converted into picture memory.
  QImage converted = source.format() == imaging::kWorkingFormat && source.bytesPerLine() == stride
                         ? source
                         : imaging::ConvertToPictureImage(source, imaging::kWorkingFormat);
  if (converted.isNull() || converted.width() != width || converted.height() != height) {
    width = height = 0;
    pixelCount = stride = 0;
    return false;
  }
  bitmap = converted;
  return true;
}
