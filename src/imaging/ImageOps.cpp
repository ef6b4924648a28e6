#include "imaging/ImageOps.h"

#include <QImageWriter>

namespace imaging {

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
