#include "document/Compose.h"

#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/UndoItem.h"
#include "imaging/FileNames.h"
#include "imaging/Blur.h"
#include "imaging/Hide.h"
#include "imaging/ImageOps.h"
#include "imaging/PictureMemory.h"
#include "imaging/PngEncoder.h"

namespace compose {

namespace {

// An ellipse as a polygon around it. Simplifying a path flattens its curves
// coarsely, which turns a small ellipse into a diamond that misses pixels
// the ellipse covers; a polygon is kept as it is. Its edges touch the
// ellipse from outside, so every point of the ellipse lies within, and
// there are enough of them that it strays from the curve by far less than
// a pixel, whatever the size.
QPolygonF EllipseOutline(const QRectF& r) {
  const double a = std::abs(r.width()) / 2, b = std::abs(r.height()) / 2;
  const QPointF centre = r.center();
  const double perimeter = 2 * M_PI * std::sqrt((a * a + b * b) / 2);
  const int corners = std::clamp(int(perimeter / 2), 32, 4096);
  const double out = 1 / std::cos(M_PI / corners);
  QPolygonF polygon;
  polygon.reserve(corners + 1);
  for (int i = 0; i < corners; ++i) {
    const double t = 2 * M_PI * i / corners;
    polygon << centre + QPointF(a * out * std::cos(t), b * out * std::sin(t));
  }
  polygon << polygon.front();
  return polygon;
}

QPainterPath FramesPath(std::vector<BlurFrame>::const_iterator first, std::vector<BlurFrame>::const_iterator last) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (auto it = first; it != last; ++it) {
    const QRectF r(it->x, it->y, it->width, it->height);
    if (it->kind == Rectangle) path.addRect(r);
    else if (it->kind == Ellipse) path.addPolygon(EllipseOutline(r));
  }
  return path;
}

}  // namespace

QPainterPath OtherOutline(const std::vector<BlurFrame>& frames) {
  return FramesPath(frames.begin(), frames.empty() ? frames.end() : frames.end() - 1).simplified();
}
QPainterPath LastOutline(const std::vector<BlurFrame>& frames) {
  return FramesPath(frames.empty() ? frames.end() : frames.end() - 1, frames.end()).simplified();
}

// The inside is the union of the two outlines, drawn through each in turn;
// the outside is one clip, the intersection of their complements.
int ClipParts(const QPainterPath& other, const QPainterPath& last, bool inside) {
  return inside && !other.isEmpty() && !last.isEmpty() ? 2 : 1;
}

void ClipToFrames(QPainter& painter, const QPainterPath& other, const QPainterPath& last, bool inside, int part) {
  if (inside) {
    painter.setClipPath(part == 1 || other.isEmpty() ? last : other, Qt::ReplaceClip);
    return;
  }
  const QRectF device = painter.worldTransform().inverted().mapRect(
      QRectF(QPointF(-1, -1), QSizeF(painter.device()->width() + 2, painter.device()->height() + 2)));
  bool clipped = false;
  for (const QPainterPath* outline : {&other, &last}) {
    if (outline->isEmpty() && (clipped || outline == &other)) continue;
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(device.united(outline->boundingRect().adjusted(-1, -1, 1, 1)));
    outside.addPath(*outline);
    painter.setClipPath(outside, Qt::IntersectClip);
    clipped = true;
  }
}

QImage MaskOf(QSize size, const std::vector<BlurFrame>& frames, bool inside, QRect* bounds) {
  const int w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return QImage();
  // Zeroed by calloc, not filled here: a big mask is memory fresh from the
  // system (see imaging::KeepBigBuffersMapped), whose rows the frames leave
  // alone are never written, and pages never written cost no memory when
  // they are read (the system shows one shared page of zeros for them all).
  // Frames inside a big picture so take little of a mask of a quarter of
  // the picture's size.
  const qsizetype stride = (qsizetype(w) + 3) & ~qsizetype(3);
  void* bits = std::calloc(std::size_t(stride) * std::size_t(h), 1);
  if (!bits) return QImage();
  QImage mask(static_cast<uchar*>(bits), w, h, stride, QImage::Format_Grayscale8, [](void* p) { std::free(p); }, bits);
  QRect within;  // the frames' rectangles, widened by a pixel for the edges' partial pixels
  for (const BlurFrame& f : frames) {
    const int64_t x = int64_t(f.x) + w / 2, y = int64_t(f.y) + h / 2;
    const int64_t l = std::clamp<int64_t>(x - 1, 0, w), t = std::clamp<int64_t>(y - 1, 0, h);
    const int64_t r = std::clamp<int64_t>(x + f.width + 1, 0, w), b = std::clamp<int64_t>(y + f.height + 1, 0, h);
    if (r > l && b > t) within |= QRect(int(l), int(t), int(r - l), int(b - t));
  }
  if (bounds) *bounds = inside ? within : mask.rect();
  const QPainterPath other = OtherOutline(frames), last = LastOutline(frames);
  QPainter painter(&mask);
  // Antialiased, so that every pixel the clip touches at all counts as
  // hidden, whichever way the drawing clip rounds it.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(w / 2, h / 2);
  for (int part = 0, parts = ClipParts(other, last, inside); part < parts; ++part) {
    ClipToFrames(painter, other, last, inside, part);
    painter.fillRect(QRect(-(w / 2), -(h / 2), w, h), Qt::white);
  }
  return mask;
}

QImage BlurTarget(QImage& old, QSize size) {
  QImage target = std::move(old);
  old = QImage();
  if (target.isNull() || target.size() != size || !target.isDetached() ||
      target.format() != imaging::kWorkingFormat) {
    target = QImage();
    target = imaging::NewPictureImage(size, imaging::kWorkingFormat);
  }
  return target;
}

// The blur reads the picture and writes the copy in one go, so the copy is
// touched once.
void BlurInto(const QImage& picture, int level, QImage& target) {
  const QImage source = picture.format() == imaging::kWorkingFormat
                            ? picture
                            : imaging::ConvertToPictureImage(picture, imaging::kWorkingFormat);
  if (target.isNull() || source.isNull()) {
    target = QImage();
    return;
  }
  // Radius 0 copies the colours (and sets the unused byte, as every level does).
  imaging::GaussianBlurRGB32(source.constBits(), source.bytesPerLine(), target.bits(), target.bytesPerLine(),
                             target.width(), target.height(), level);
}

bool HideInto(const QImage& source, int32_t style, int32_t level, int32_t blurInside, uint32_t fillColor,
              const std::vector<BlurFrame>& frames, QImage& target, QRect& filled) {
  const QSize size = source.size();
  if (target.isNull() || target.size() != size || target.format() != imaging::kWorkingFormat) {
    target = QImage();
    target = imaging::NewPictureImage(size, imaging::kWorkingFormat);
    filled = QRect(QPoint(0, 0), size);
  }
  if (target.isNull() || source.isNull()) {
    target = QImage();
    return false;
  }
  if (style == kHideMosaic) {
    imaging::MosaicRGB32(source.constBits(), source.bytesPerLine(), target.bits(), target.bytesPerLine(),
                         size.width(), size.height(), level);
    filled = QRect(QPoint(0, 0), size);
    return true;
  }
  // The fill from the surroundings writes only the hidden pixels: a copy
  // made for this picture before is the picture again once the pixels
  // filled last time are put back.
  filled &= QRect(QPoint(0, 0), size);
  for (int y = filled.top(); y <= filled.bottom(); ++y) {
    std::memcpy(target.scanLine(y) + filled.left() * 4, source.constScanLine(y) + filled.left() * 4,
                size_t(filled.width()) * 4);
  }
  filled = QRect();
  QRect bounds;
  const QImage mask = MaskOf(size, frames, blurInside != 0, &bounds);
  if (mask.isNull() ||
      !imaging::FillFromSurroundingsRGB32(source.constBits(), source.bytesPerLine(), mask.constBits(),
                                          mask.bytesPerLine(), target.bits(), target.bytesPerLine(), size.width(),
                                          size.height(), level, fillColor)) {
    target = QImage();
    return false;
  }
  filled = bounds;
  return true;
}

void DrawHidden(QPainter& painter, int32_t style, uint32_t fillColor, const QImage* hidden, QPoint at,
                const QRect& source) {
  if (style == kHideFill) {
    painter.fillRect(QRect(at, source.size()), QColor::fromRgb(fillColor));
  } else if (hidden && !hidden->isNull()) {
    painter.drawImage(at, *hidden, source);
  }
}

QImage OutputBitmap(const QImage& picture, const QPainterPath& other, const QPainterPath& last, bool inside,
                    int32_t style, uint32_t fillColor, const std::function<QImage()>& hidden) {
  // A new picture: nothing of the source (text, resolution) comes along.
  // It is made in the output format directly, so the picture's memory is
  // touched once (fresh memory is dear to touch).
  QImage out = imaging::NewPictureImage(picture.size(), imaging::kOutputFormat);
  if (out.isNull()) return QImage();
  if (!OutputInto(picture, other, last, inside, style, fillColor, hidden, out)) return QImage();
  return out;
}

bool OutputInto(const QImage& picture, const QPainterPath& other, const QPainterPath& last, bool inside,
                int32_t style, uint32_t fillColor, const std::function<QImage()>& hidden, QImage& out) {
  const int w = picture.width(), h = picture.height();
  if (out.isNull() || out.size() != picture.size() || out.format() != imaging::kOutputFormat) return false;
  imaging::CopyToOutputFormat(picture, out);
  QPainter painter(&out);
  painter.translate(w / 2, h / 2);
  const QImage copy = hidden ? hidden() : QImage();
  // Without the hidden copy (no memory for it) the output would show the
  // picture as it is; that must never leave the program as if hidden.
  if (copy.isNull() && style != kHideFill) return false;
  for (int part = 0, parts = ClipParts(other, last, inside); part < parts; ++part) {
    ClipToFrames(painter, other, last, inside, part);
    DrawHidden(painter, style, fillColor, &copy, QPoint(-(w / 2), -(h / 2)), QRect(0, 0, w, h));
  }
  return true;
}

QImage HiddenCopy(const QImage& picture, const HideSettings& s) {
  const QImage source = picture.format() == imaging::kWorkingFormat
                            ? picture
                            : imaging::ConvertToPictureImage(picture, imaging::kWorkingFormat);
  if (source.isNull()) return QImage();
  QImage copy;
  switch (s.hideStyle) {
    case kHideFill: return QImage();
    case kHideMosaic:
    case kHideSurroundings: {
      QRect filled(QPoint(0, 0), source.size());
      if (!HideInto(source, s.hideStyle, s.blurLevel, s.blurInside, s.fillColor, s.frames, copy, filled)) {
        return QImage();
      }
      return copy;
    }
    default:
      copy = BlurTarget(copy, source.size());
      BlurInto(source, s.blurLevel, copy);
      return copy;
  }
}

QImage CreateOutputBitmap(const QImage& picture, const HideSettings& s) {
  if (picture.isNull()) return QImage();
  return OutputBitmap(picture, OtherOutline(s.frames), LastOutline(s.frames), s.blurInside != 0, s.hideStyle,
                      s.fillColor, [&] { return HiddenCopy(picture, s); });
}

QByteArray FormatForPath(const QString& path) {
  const auto ends = [&path](const char* tail) { return path.endsWith(QLatin1String(tail), Qt::CaseInsensitive); };
  if (ends(".jpg") || ends(".jpeg")) return "jpeg";
  if (ends(".bmp")) return "bmp";
  return "png";
}

// A 24-bit BMP straight from the output picture, whose rows hold blue,
// green, red as BMP's do: the header, then the rows bottom-up, each padded
// to 4 bytes, one row at a time, so that no second copy of the picture is
// ever held.
QByteArray BmpHeader(const QImage& image, qint64 pixelsAt) {
  const qint64 w = image.width(), h = image.height();
  const qint64 rowBytes = (w * 3 + 3) & ~qint64(3);
  const qint64 fileSize = pixelsAt + rowBytes * h;
  if (pixelsAt < 54 || fileSize > 0xFFFFFFFFll) return QByteArray();
  QByteArray header(qsizetype(pixelsAt), '\0');
  const auto put = [&header](int at, qint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = char((value >> (8 * i)) & 0xFF);
  };
  header[0] = 'B';
  header[1] = 'M';
  put(2, fileSize, 4);
  put(10, pixelsAt, 4);                // where the rows start
  put(14, 40, 4);                      // BITMAPINFOHEADER
  put(18, w, 4);
  put(22, h, 4);                       // positive: bottom-up
  put(26, 1, 2);                       // planes
  put(28, 24, 2);                      // bits a pixel
  put(34, rowBytes * h, 4);            // no compression (0 at 30)
  put(38, std::max(0, image.dotsPerMeterX()), 4);
  put(42, std::max(0, image.dotsPerMeterY()), 4);
  return header;
}

bool WriteBmp(QIODevice& out, const QImage& image) {
  if (image.format() != imaging::kOutputFormat || image.isNull()) return false;
  const qint64 w = image.width(), h = image.height();
  const qint64 rowBytes = (w * 3 + 3) & ~qint64(3);
  const QByteArray header = BmpHeader(image, 54);
  if (header.isEmpty()) return false;
  if (out.write(header) != header.size()) return false;
  // Rows gathered into blocks of about a megabyte: few writes, little memory.
  const qint64 rowsPerBlock = std::max<qint64>(1, (qint64(1) << 20) / rowBytes);
  QByteArray block(qsizetype(rowBytes * std::min(rowsPerBlock, h)), '\0');
  for (qint64 y = h - 1; y >= 0;) {
    char* at = block.data();
    qint64 rows = 0;
    for (; rows < rowsPerBlock && y >= 0; ++rows, --y, at += rowBytes) {
      std::memcpy(at, image.constScanLine(int(y)), std::size_t(w * 3));
    }
    if (out.write(block.constData(), rows * rowBytes) != rows * rowBytes) return false;
  }
  return true;
}

namespace {

// Passes writes on to `target` and remembers whether any of them took fewer
// bytes than it was given. Qt's JPEG writer ignores what its writes report,
// and a short write on a full disk or at a size limit returns the bytes
// that fit with no error the save file would remember: without this, a
// save cut short would replace the file that was there with its start.
class CheckedWrites : public QIODevice {
 public:
  explicit CheckedWrites(QIODevice& target) : m_target(target) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  bool AllWritten() const { return !m_short; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    const qint64 written = m_short ? -1 : m_target.write(data, size);
    if (written != size) m_short = true;
    return written;
  }

 private:
  QIODevice& m_target;
  bool m_short = false;
};

}  // namespace

// Writes the picture beside the target and moves it over the target only
// when every byte reached the disk: a failed save (full disk, no access,
// encoder error) never destroys the file that was there, which may be the
// user's original. Every format goes to the file as it is made, so that a
// save holds no whole encoded file beside the finished picture: PNG a few
// bands at a time, JPEG through Qt's writer a row at a time, BMP row by
// row. Qt's JPEG writer reports no failure of the bytes it writes: its
// writes are checked on their way to the file.
bool WriteImageFile(const QString& path, const QImage& image, const QByteArray& format) {
  if (image.isNull()) return false;
  // Unbuffered, so that a write that fails (a full disk, a size limit) says
  // so at once instead of in a flush whose failure the commit misses.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  // A replaced file keeps its group and mode (a shared file stays shared).
  imaging::KeepGroupAndMode(file.handle(), path);
  bool written = false;
  if (format == "bmp") {
    written = WriteBmp(file, image);
  } else if (format == "png") {
    written = imaging::WritePng(file, image);
  } else {
    CheckedWrites checked(file);
    QImageWriter writer(&checked, format);
    written = writer.write(image) && checked.AllWritten() && file.size() > 0;
  }
  if (!written) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace compose
