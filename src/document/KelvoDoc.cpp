#include "document/KelvoDoc.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <system_error>
#include <thread>

#include "framework/BusyWork.h"
#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "imaging/Blur.h"
#include "imaging/Decode.h"
#include "imaging/FileNames.h"
#include "imaging/Hide.h"
#include "imaging/ImageOps.h"
#include "imaging/PictureMemory.h"
#include "imaging/PngEncoder.h"
#include "resources/ids.h"
#include "resources/strings.h"

namespace {

const char kSaveFilter[] =
    "pngファイル(*.png)|*.png|jpegファイル(*.jpg;*.jpeg)|*.jpg;*.jpeg|"
    "24bit ビットマップファイル(*.bmp)|*.bmp|すべてのファイル(*.*)|*.*||";

// A 24-bit BMP straight from the output picture, whose rows hold blue,
// green, red as BMP's do: the header, then the rows bottom-up, each padded
// to 4 bytes, one row at a time, so that no second copy of the picture is
// ever held.
bool WriteBmp(QIODevice& out, const QImage& image) {
  if (image.format() != imaging::kOutputFormat || image.isNull()) return false;
  const qint64 w = image.width(), h = image.height();
  const qint64 rowBytes = (w * 3 + 3) & ~qint64(3);
  const qint64 fileSize = 54 + rowBytes * h;
  if (fileSize > 0xFFFFFFFFll) return false;
  QByteArray header(54, '\0');
  const auto put = [&header](int at, qint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = char((value >> (8 * i)) & 0xFF);
  };
  header[0] = 'B';
  header[1] = 'M';
  put(2, fileSize, 4);
  put(10, 54, 4);                      // where the rows start
  put(14, 40, 4);                      // BITMAPINFOHEADER
  put(18, w, 4);
  put(22, h, 4);                       // positive: bottom-up
  put(26, 1, 2);                       // planes
  put(28, 24, 2);                      // bits a pixel
  put(34, rowBytes * h, 4);            // no compression (0 at 30)
  put(38, std::max(0, image.dotsPerMeterX()), 4);
  put(42, std::max(0, image.dotsPerMeterY()), 4);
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

// Writes the picture beside the target and moves it over the target only
// when every byte reached the disk: a failed save (full disk, no access,
// encoder error) never destroys the file that was there, which may be the
// user's original. PNG (several times faster than the stock writer) and
// JPEG are encoded in memory first, compressed: Qt's JPEG writer reports
// no failure of the last bytes it writes, so it never writes to the file
// itself. BMP goes to the file as it is made, row by row: its encoded form
// is as large as the picture.
bool WriteImageFile(const QString& path, const QImage& image, const QByteArray& format) {
  QByteArray bytes;
  if (format == "png") {
    bytes = imaging::EncodePng(image);
    if (bytes.isEmpty()) return false;
  } else if (format != "bmp") {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image) || bytes.isEmpty()) return false;
  }
  // Unbuffered, so that a write that fails (a full disk, a size limit) says
  // so at once instead of in a flush whose failure the commit misses.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  imaging::KeepGroupAndMode(file.handle(), path);
  bool written = false;
  if (format == "bmp") {
    written = WriteBmp(file, image);
  } else {
    written = file.write(bytes) == bytes.size();
  }
  if (!written) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool EndsWithNoCase(const QString& s, const char* tail) {
  return s.endsWith(QLatin1String(tail), Qt::CaseInsensitive);
}

}  // namespace

struct CKelvoDoc::BackgroundBlur {
  std::thread thread;
  std::shared_ptr<CBitmapHolder> picture;  // kept alive while it is read
  int level = 0;
  QImage result;                           // the thread's own until joined
  std::atomic<bool> done{false};
};

struct CKelvoDoc::BackgroundHide {
  std::thread thread;
  std::shared_ptr<CBitmapHolder> picture;  // kept alive while it is read
  HiddenKey key;
  QImage result;                           // the thread's own until joined
  QRect filled;
  bool made = false;
  std::atomic<bool> done{false};
};

CKelvoDoc::CKelvoDoc() : history(*this) {}

CKelvoDoc::~CKelvoDoc() {
  if (m_background) m_background->thread.join();
  if (m_backgroundHide) m_backgroundHide->thread.join();
}

void CKelvoDoc::RefreshModified() {
  SetModifiedFlag(history.current && history.current->saved == 0);
  SetTitle(GetTitle());
}

bool CKelvoDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  resolutionX = resolutionY = 0.0f;
  m_strTitle = LoadString(ids::AFX_IDS_UNTITLED);
  history.Reset();
  blurredCache = QImage();
  hiddenCache = QImage();
  return true;
}

bool CKelvoDoc::ReplaceImage(std::shared_ptr<CBitmapHolder> holder) {
  OnNewDocument();
  blurredCache = QImage();
  hiddenCache = QImage();
  history.current = std::make_shared<CUndoItem>();
  history.current->image = std::move(holder);
  SendInitialUpdate();
  RefreshModified();
  return true;
}

bool CKelvoDoc::OnOpenDocument(const QString& path) {
  // The base opens and closes the file, reporting why it can't be opened;
  // it empties nothing, so a failed load leaves the document as it was.
  if (!CDocument::OnOpenDocument(path)) return false;
  auto holder = std::make_shared<CBitmapHolder>();
  // Decoding a file someone else made may take long: on a worker thread,
  // with the window alive and the document untouched until it is done. The
  // holder is the worker's alone until then.
  bool incomplete = false;
  RunBusy(QString::fromUtf8("読み込んでいます…"), [&path, holder, &incomplete] {
    imaging::DecodedImage decoded = imaging::DecodeFile(path);
    if (!decoded.image.isNull() && decoded.image.width() > 0 && decoded.image.height() > 0) {
      holder->LoadFromBitmap(imaging::ApplyOrientationTag(decoded));
      incomplete = decoded.incomplete;
    }
  });
  if (holder->pixelCount == 0) {
    AfxMessageBox(QString::fromUtf8("ファイルをロードできません。"), MB_OK);
    return false;
  }
  // Half a picture must not pass for the whole one that is edited and shared.
  if (incomplete) ShowStatusTextSoon(QString::fromUtf8(kIncompletePictureText));
  blurredCache = QImage();
  hiddenCache = QImage();
  history.Reset();
  history.current = std::make_shared<CUndoItem>();
  history.current->saved = 1;
  history.current->image = std::move(holder);
  return true;
}

bool CKelvoDoc::OnSaveDocument(const QString&) { return true; }

bool CKelvoDoc::SaveModified() {
  if (!IsModified()) return true;
  const QString text = GetTitle() + QString::fromUtf8("への変更をファイルに保存しますか？");
  switch (AfxMessageBox(text, MB_YESNOCANCEL)) {
    case IDYES: return SaveAs();
    case IDNO: return true;
    default: return false;
  }
}

void CKelvoDoc::SetPathName(const QString& path, bool addToMRU) {
  if (!path.isEmpty()) m_lastFolder = QFileInfo(path).absolutePath();
  CDocument::SetPathName(path, addToMRU);
}

bool CKelvoDoc::SaveAs() {
  if (!history.current) return false;

  // The folder last used, else the user's pictures folder, else home; never
  // the program's working folder, where a dialog shown a folder that has
  // gone would land.
  const auto usableFolder = [](QString folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return folder;
  };
  QString proposed = GetPathName();
  if (proposed.isEmpty()) {
    // An untitled picture is proposed under its title (a bare ".png" would
    // be a hidden file).
    const QString title = GetTitle().isEmpty() ? LoadString(ids::AFX_IDS_UNTITLED) : GetTitle();
    proposed = QDir(usableFolder(m_lastFolder)).filePath(title);
  } else {
    // The picture's own folder may have been removed since it was opened.
    const QFileInfo info(proposed);
    proposed = QDir(usableFolder(info.absolutePath())).filePath(info.fileName());
  }
  QString defaultExt;
  int filterIndex = 1;
  if (EndsWithNoCase(proposed, ".jpg")) {
    defaultExt = QStringLiteral("jpg");
    filterIndex = 2;
  } else if (EndsWithNoCase(proposed, ".jpeg")) {
    defaultExt = QStringLiteral("jpeg");
    filterIndex = 2;
  } else if (EndsWithNoCase(proposed, ".bmp")) {
    defaultExt = QStringLiteral("bmp");
    filterIndex = 3;
  } else {
    defaultExt = QStringLiteral("png");
    if (!EndsWithNoCase(proposed, ".png")) proposed += QStringLiteral(".png");
  }

  CFileDialog dlg(false, defaultExt, proposed, QString::fromUtf8(kSaveFilter));
  dlg.m_nFilterIndex = filterIndex;
  if (dlg.DoModal() != 1) return false;

  bool written = false;
  const QString path = dlg.GetPathName();
  QByteArray format = "png";
  if (EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".jpeg")) format = "jpeg";
  else if (EndsWithNoCase(path, ".bmp")) format = "bmp";
  const imaging::Encoder encoder = imaging::FindEncoder("image/" + format);
  // Composing, encoding and writing run on a worker thread; the title, the
  // path and the history change here, after it, and only on success.
  RunBusy(QString::fromUtf8("保存しています…"), [&] {
    QImage output = CreateOutputBitmap();
    if (!output.isNull() && resolutionX != 0.0f && resolutionY != 0.0f) {
      output.setDotsPerMeterX(qRound(resolutionX / 0.0254));
      output.setDotsPerMeterY(qRound(resolutionY / 0.0254));
    }
    if (!output.isNull() && encoder.index >= 0) written = WriteImageFile(path, output, encoder.format);
  });
  if (!written) {
    AfxMessageBox(QString::fromUtf8("セーブできません。"), MB_OK);
    return false;
  }
  history.MarkSaved();
  SetPathName(path, true);
  SetModifiedFlag(history.current->saved == 0);
  SetTitle(GetTitle());
  return true;
}

bool CKelvoDoc::BlurredBitmapReady() const {
  return history.current && history.current->image && !blurredCache.isNull() &&
         blurredCacheLevel == history.current->blurLevel;
}

bool CKelvoDoc::BlurShows() const {
  return history.current && (history.current->blurInside == 0 || !history.current->frames.empty());
}

QImage CKelvoDoc::GetBlurredBitmap() {
  if (!history.current || !history.current->image) return QImage();
  if (BlurredBitmapReady()) return blurredCache;
  // Off the user-interface thread, which keeps repainting meanwhile (from
  // the last finished scene: IsBusy() tells the view not to compose). A
  // blur already running is waited for rather than done twice.
  RunBusy(QString::fromUtf8("ぼかしています…"), [this] {
    CollectBackgroundBlur();
    if (!BlurredBitmapReady()) MakeBlurredBitmap();
  });
  return blurredCache;
}

namespace {

// Memory for the blurred copy of `holder`: `old` when it fits and nobody
// else holds it (every level of one picture has the same size), else new.
QImage BlurTarget(QImage& old, const CBitmapHolder& holder) {
  const QSize size(holder.width, holder.height);
  QImage target = std::move(old);
  old = QImage();
  if (target.isNull() || target.size() != size || !target.isDetached() ||
      target.format() != imaging::kWorkingFormat) {
    target = QImage();
    target = imaging::NewPictureImage(size, imaging::kWorkingFormat);
  }
  return target;
}

// Blurs the picture into `target` (from BlurTarget), or makes it null when
// memory runs out. The blur reads the picture and writes the copy in one
// go, so the copy is touched once.
void BlurInto(const CBitmapHolder& holder, int level, QImage& target) {
  const QImage source = holder.bitmap.format() == imaging::kWorkingFormat
                            ? holder.bitmap
                            : imaging::ConvertToPictureImage(holder.bitmap, imaging::kWorkingFormat);
  if (target.isNull() || source.isNull()) {
    target = QImage();
    return;
  }
  // Radius 0 copies the colours (and sets the unused byte, as every level does).
  imaging::GaussianBlurRGB32(source.constBits(), source.bytesPerLine(), target.bits(), target.bytesPerLine(),
                             target.width(), target.height(), level);
}

}  // namespace

void CKelvoDoc::DropOtherStylesCopy() {
  if (!history.current || !history.current->image) return;
  const int32_t style = history.current->hideStyle;
  if (style != kHideMosaic && style != kHideSurroundings) {
    hiddenCache = QImage();
    m_hiddenKey = HiddenKey{};
    m_hiddenSpare = QImage();
    m_spareKey = HiddenKey{};
  }
  if (style != kHideBlur) blurredCache = QImage();
  // What the next copy needs: itself and as much again to make it.
  const qint64 need = qint64(history.current->image->width) * history.current->image->height * 4 * 2;
  const qint64 free = imaging::AvailableMemory();
  if (free > 0 && free < need) imaging::ReleaseKeptPictureBlocks();
}

void CKelvoDoc::MakeBlurredBitmap() {
  DropOtherStylesCopy();
  const int level = history.current->blurLevel;
  blurredCacheLevel = level;
  const CBitmapHolder& holder = *history.current->image;
  blurredCache = BlurTarget(blurredCache, holder);
  if (!blurredCache.isNull()) ++blurCount;
  BlurInto(holder, level, blurredCache);
}

void CKelvoDoc::StartBlurredBitmap() {
  if (!history.current || !history.current->image || BlurredBitmapReady()) return;
  if (m_background) {
    if (!m_background->done) return;  // its end starts the next one
    CollectBackgroundBlur();
    if (BlurredBitmapReady()) return;
  }
  DropOtherStylesCopy();
  auto blur = std::make_unique<BackgroundBlur>();
  blur->picture = history.current->image;
  blur->level = history.current->blurLevel;
  blur->result = BlurTarget(blurredCache, *blur->picture);
  BackgroundBlur* b = blur.get();
  m_background = std::move(blur);
  // The thread reads the picture (which nobody changes) and writes its own
  // copy; the document is told on its own thread when the copy is done.
  try {
    b->thread = std::thread([this, b] {
      try {
        BlurInto(*b->picture, b->level, b->result);
      } catch (const std::bad_alloc&) {
        b->result = QImage();  // no memory for it: as a copy that could not be made
      }
      b->done = true;
      QMetaObject::invokeMethod(this, [this] { OnBackgroundBlurDone(); }, Qt::QueuedConnection);
    });
    ++blurCount;
  } catch (const std::system_error&) {
    // No thread to be had: GetBlurredBitmap makes the copy when it is needed.
    m_background.reset();
  }
}

void CKelvoDoc::CollectBackgroundBlur() {
  if (!m_background) return;
  m_background->thread.join();
  const std::unique_ptr<BackgroundBlur> blur = std::move(m_background);
  // Another level of the same picture still lends its memory to the next.
  if (history.current && blur->picture == history.current->image && !blur->result.isNull()) {
    blurredCache = std::move(blur->result);
    blurredCacheLevel = blur->level;
  }
}

void CKelvoDoc::OnBackgroundBlurDone() {
  // Asked first: a busy step owns the document, and may be collecting (and
  // freeing) this very copy on its worker thread right now.
  if (IsBusy()) {
    // A busy step may be using the cache; it collects the copy itself if
    // it needs it, else it is collected after.
    QTimer::singleShot(10, this, [this] { OnBackgroundBlurDone(); });
    return;
  }
  if (m_background && !m_background->done) return;  // a later one calls back in turn
  // The copy may have been collected already by whatever needed it; the
  // views are told all the same, as they may show their own blur still.
  CollectBackgroundBlur();
  if (BlurredBitmapReady())
    UpdateAllViews(nullptr, 0);
  else if (BlurShows())
    StartBlurredBitmap();
}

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

// The frames' outlines without crossings: all frames but the last, and the
// last. They serve both sides, so that the outside is exactly the
// complement of the inside, pixel for pixel.
QPainterPath OtherOutline(const std::vector<BlurFrame>& frames) {
  return FramesPath(frames.begin(), frames.empty() ? frames.end() : frames.end() - 1).simplified();
}
QPainterPath LastOutline(const std::vector<BlurFrame>& frames) {
  return FramesPath(frames.empty() ? frames.end() : frames.end() - 1, frames.end()).simplified();
}

// How many clips the frames' hidden area takes: the inside is the union of
// the two outlines, drawn through each in turn; the outside is one clip,
// the intersection of their complements.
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

// The pixels the frame clip lets through on a picture of `size`, with every
// partly covered one: one byte per pixel, non-zero where hidden. Makes its
// own outlines from `frames`, so that it can run on any thread.
QImage MaskOf(QSize size, const std::vector<BlurFrame>& frames, bool inside, QRect* bounds) {
  const int w = size.width(), h = size.height();
  QImage mask = imaging::NewPictureImage(size, QImage::Format_Grayscale8);
  if (mask.isNull()) return mask;
  mask.fill(0);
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

// Whole-picture steps on pictures from this size on run in the background:
// below it they take a few milliseconds, and a paint that makes its copy
// at once shows the exact result from the start.
constexpr int64_t kBackgroundHidePixels = 2'000'000;

}  // namespace

bool CKelvoDoc::HidesWithBlur() const {
  return history.current && history.current->hideStyle == kHideBlur;
}

bool CKelvoDoc::HidesWithColour() const {
  return history.current && history.current->hideStyle == kHideFill;
}

CKelvoDoc::HiddenKey CKelvoDoc::CurrentHiddenKey() const {
  HiddenKey key;
  const CUndoItem& state = *history.current;
  key.style = state.hideStyle;
  key.level = state.blurLevel;
  key.picture = state.image->bitmap.cacheKey();
  if (state.hideStyle == kHideSurroundings) {
    // The fill depends on where the hidden area is, and takes the colour
    // where nothing surrounds it.
    key.blurInside = state.blurInside;
    key.fillColor = state.fillColor;
    key.frames = state.frames;
  }
  return key;
}

bool CKelvoDoc::HiddenBitmapReady() const {
  if (!history.current || !history.current->image) return false;
  switch (history.current->hideStyle) {
    case kHideFill: return true;
    case kHideMosaic:
    case kHideSurroundings: return !hiddenCache.isNull() && m_hiddenKey == CurrentHiddenKey();
    default: return BlurredBitmapReady();
  }
}

qint64 CKelvoDoc::HiddenBitmapKey() const {
  if (!HiddenBitmapReady()) return -1;
  switch (history.current->hideStyle) {
    case kHideFill: return 0;
    case kHideMosaic:
    case kHideSurroundings: return hiddenCache.cacheKey();
    default: return blurredCache.cacheKey();
  }
}

QImage CKelvoDoc::GetHiddenBitmap() {
  if (!history.current || !history.current->image) return QImage();
  const int32_t style = history.current->hideStyle;
  if (style == kHideFill) return QImage();
  if (style != kHideMosaic && style != kHideSurroundings) {
    hiddenCache = QImage();  // one picture-sized copy at a time
    m_hiddenSpare = QImage();
    return GetBlurredBitmap();
  }
  if (HiddenBitmapReady()) return hiddenCache;
  blurredCache = QImage();
  // A step already running is waited for rather than done twice.
  RunBusy(QString::fromUtf8("隠しています…"), [this] {
    CollectBackgroundHide();
    if (!HiddenBitmapReady()) MakeHiddenBitmap();
  });
  return hiddenCache;
}

bool CKelvoDoc::HiddenBitmapInBackground() const {
  return history.current && history.current->image &&
         int64_t(history.current->image->width) * history.current->image->height >= kBackgroundHidePixels;
}

QImage CKelvoDoc::PreviousHiddenBitmap(QPainterPath* area) const {
  if (!history.current || !history.current->image || hiddenCache.isNull()) return QImage();
  const CUndoItem& state = *history.current;
  if (m_hiddenKey.picture != state.image->bitmap.cacheKey() || m_hiddenKey.style != state.hideStyle) return QImage();
  if (m_hiddenAreaKey != hiddenCache.cacheKey()) {
    // Made once a copy: every paint of a drag asks for it.
    const int w = state.image->width, h = state.image->height;
    QPainterPath whole;
    whole.addRect(QRectF(-(w / 2), -(h / 2), w, h));
    if (m_hiddenKey.style != kHideSurroundings) {
      m_hiddenArea = whole;  // the mosaic covers the whole picture
    } else {
      // The copy is the picture itself outside the area it filled: where a
      // frame grew, it would show what the frame now hides.
      const QPainterPath frames = OtherOutline(m_hiddenKey.frames).united(LastOutline(m_hiddenKey.frames));
      m_hiddenArea = m_hiddenKey.blurInside != 0 ? frames : whole.subtracted(frames);
    }
    m_hiddenAreaKey = hiddenCache.cacheKey();
  }
  *area = m_hiddenArea;
  return hiddenCache;
}

void CKelvoDoc::StartHiddenBitmap() {
  if (!history.current || !history.current->image || HiddenBitmapReady()) return;
  const int32_t style = history.current->hideStyle;
  if (style != kHideMosaic && style != kHideSurroundings) return;
  if (m_backgroundHide) {
    if (!m_backgroundHide->done) return;  // its end starts the next one
    CollectBackgroundHide();
    if (HiddenBitmapReady()) return;
  }
  DropOtherStylesCopy();
  auto job = std::make_unique<BackgroundHide>();
  job->picture = history.current->image;
  job->key = CurrentHiddenKey();
  // The memory of the copy shown before this one, when nobody holds it any
  // more: the fill from the surroundings then puts back only what it
  // filled last time.
  const QSize size(job->picture->width, job->picture->height);
  if (!m_hiddenSpare.isNull() && m_hiddenSpare.size() == size && m_hiddenSpare.isDetached() &&
      m_hiddenSpare.format() == imaging::kWorkingFormat && m_spareKey.picture == job->key.picture) {
    job->result = std::move(m_hiddenSpare);
    job->filled = m_spareKey.style == kHideSurroundings ? m_spareFilled : QRect(QPoint(0, 0), size);
  } else {
    job->filled = QRect(QPoint(0, 0), size);
  }
  m_hiddenSpare = QImage();
  m_spareKey = HiddenKey{};
  BackgroundHide* b = job.get();
  m_backgroundHide = std::move(job);
  // The thread reads the picture (which nobody changes) and its own copy of
  // the state's frames, and writes its own copy; the document is told on
  // its own thread when the copy is done.
  try {
    b->thread = std::thread([this, b] {
      try {
        const CBitmapHolder& holder = *b->picture;
        const QImage source = holder.bitmap.format() == imaging::kWorkingFormat
                                  ? holder.bitmap
                                  : imaging::ConvertToPictureImage(holder.bitmap, imaging::kWorkingFormat);
        b->made = HideInto(source, b->key, b->result, b->filled);
      } catch (const std::bad_alloc&) {
        b->made = false;  // no memory for it: as a copy that could not be made
        b->result = QImage();
      }
      b->done = true;
      QMetaObject::invokeMethod(this, [this] { OnBackgroundHideDone(); }, Qt::QueuedConnection);
    });
    ++hiddenCount;
  } catch (const std::system_error&) {
    // No thread to be had: GetHiddenBitmap makes the copy when it is needed.
    m_backgroundHide.reset();
  }
}

void CKelvoDoc::CollectBackgroundHide() {
  if (!m_backgroundHide) return;
  m_backgroundHide->thread.join();
  const std::unique_ptr<BackgroundHide> job = std::move(m_backgroundHide);
  if (!history.current || job->picture != history.current->image || !job->made) return;
  // A copy for a style no longer in use would only hold memory.
  if (history.current->hideStyle != kHideMosaic && history.current->hideStyle != kHideSurroundings) return;
  // The copy shown so far becomes the memory of the next step.
  m_hiddenSpare = std::move(hiddenCache);
  m_spareKey = m_hiddenKey;
  m_spareFilled = m_hiddenFilled;
  hiddenCache = std::move(job->result);
  m_hiddenKey = job->key;
  m_hiddenFilled = job->filled;
}

void CKelvoDoc::OnBackgroundHideDone() {
  // Asked first: a busy step owns the document, and may be collecting (and
  // freeing) this very copy on its worker thread right now.
  if (IsBusy()) {
    // A busy step may be using the cache; it collects the copy itself if
    // it needs it, else it is collected after.
    QTimer::singleShot(10, this, [this] { OnBackgroundHideDone(); });
    return;
  }
  if (m_backgroundHide && !m_backgroundHide->done) return;  // a later one calls back in turn
  const qint64 shown = hiddenCache.cacheKey();
  CollectBackgroundHide();
  // The latest state wins: when it changed while the copy was made, its
  // own copy is started now, and the views show the one just made meanwhile.
  if (!HiddenBitmapReady() && BlurShows()) StartHiddenBitmap();
  if (hiddenCache.cacheKey() != shown || HiddenBitmapReady()) UpdateAllViews(nullptr, 0);
}

void CKelvoDoc::DrawHidden(QPainter& painter, const QImage* hidden, QPoint at, const QRect& source) const {
  if (HidesWithColour()) {
    painter.fillRect(QRect(at, source.size()), QColor::fromRgb(history.current->fillColor));
  } else if (hidden && !hidden->isNull()) {
    painter.drawImage(at, *hidden, source);
  }
}

QImage CKelvoDoc::HiddenMask(QRect* bounds) {
  if (!history.current || !history.current->image) return QImage();
  return MaskOf(QSize(history.current->image->width, history.current->image->height), history.current->frames,
                history.current->blurInside != 0, bounds);
}

bool CKelvoDoc::HideInto(const QImage& source, const HiddenKey& key, QImage& target, QRect& filled) {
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
  if (key.style == kHideMosaic) {
    imaging::MosaicRGB32(source.constBits(), source.bytesPerLine(), target.bits(), target.bytesPerLine(),
                         size.width(), size.height(), key.level);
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
  const QImage mask = MaskOf(size, key.frames, key.blurInside != 0, &bounds);
  if (mask.isNull() ||
      !imaging::FillFromSurroundingsRGB32(source.constBits(), source.bytesPerLine(), mask.constBits(),
                                          mask.bytesPerLine(), target.bits(), target.bytesPerLine(), size.width(),
                                          size.height(), key.level, key.fillColor)) {
    target = QImage();
    return false;
  }
  filled = bounds;
  return true;
}

void CKelvoDoc::MakeHiddenBitmap() {
  DropOtherStylesCopy();
  const HiddenKey key = CurrentHiddenKey();
  const CBitmapHolder& holder = *history.current->image;
  const QImage source = holder.bitmap.format() == imaging::kWorkingFormat
                            ? holder.bitmap
                            : imaging::ConvertToPictureImage(holder.bitmap, imaging::kWorkingFormat);
  const QSize size(holder.width, holder.height);
  // The copy made before is reused when nobody else holds it and it is of
  // this picture; the spare is let go, so one copy is held at a time here.
  m_hiddenSpare = QImage();
  m_spareKey = HiddenKey{};
  const bool reuse = !hiddenCache.isNull() && hiddenCache.size() == size && hiddenCache.isDetached() &&
                     hiddenCache.format() == imaging::kWorkingFormat && m_hiddenKey.picture == key.picture &&
                     m_hiddenKey.style == kHideSurroundings;
  m_hiddenKey = HiddenKey{};
  if (!reuse) {
    hiddenCache = QImage();
    m_hiddenFilled = QRect(QPoint(0, 0), size);
  }
  if (!HideInto(source, key, hiddenCache, m_hiddenFilled)) return;
  ++hiddenCount;
  m_hiddenKey = key;
}

void CKelvoDoc::UpdateFrameOutlines() {
  const std::vector<BlurFrame>& frames = history.current->frames;
  if (m_outlinesValid && frames == m_outlineFrames) return;
  // The frames are kept as two outlines, all but the last and the last, so
  // that dragging the last frame (the one being drawn or reshaped) remakes
  // only its own.
  const auto last = frames.empty() ? frames.end() : frames.end() - 1;
  const bool othersChanged = !m_outlinesValid || frames.size() != m_outlineFrames.size() ||
                             !std::equal(frames.begin(), last, m_outlineFrames.begin());
  if (othersChanged) m_otherOutline = OtherOutline(frames);
  m_lastOutline = LastOutline(frames);
  m_outlineFrames = frames;
  m_outlinesValid = true;
}

int CKelvoDoc::FrameClipParts() {
  if (!history.current) return 0;
  UpdateFrameOutlines();
  return ClipParts(m_otherOutline, m_lastOutline, history.current->blurInside != 0);
}

void CKelvoDoc::SetFrameClip(QPainter& painter, int part) {
  if (!history.current) return;
  UpdateFrameOutlines();
  ClipToFrames(painter, m_otherOutline, m_lastOutline, history.current->blurInside != 0, part);
}

QImage CKelvoDoc::CreateOutputBitmap() {
  if (!history.current || !history.current->image) return QImage();
  const CBitmapHolder& holder = *history.current->image;
  const int w = holder.width, h = holder.height;
  // A new picture: nothing of the source (text, resolution) comes along.
  // It is made in the output format directly, so the picture's memory is
  // touched once (fresh memory is dear to touch).
  QImage out = imaging::NewPictureImage(QSize(w, h), imaging::kOutputFormat);
  if (out.isNull()) return QImage();
  imaging::CopyToOutputFormat(holder.bitmap, out);
  {
    QPainter painter(&out);
    painter.translate(w / 2, h / 2);
    const QImage hidden = GetHiddenBitmap();
    // Without the hidden copy (no memory for it) the output would show the
    // picture as it is; that must never leave the program as if hidden.
    if (hidden.isNull() && !HidesWithColour()) return QImage();
    for (int part = 0, parts = FrameClipParts(); part < parts; ++part) {
      SetFrameClip(painter, part);
      DrawHidden(painter, &hidden, QPoint(-(w / 2), -(h / 2)), QRect(0, 0, w, h));
    }
  }
  return out;
}

void CKelvoDoc::Undo() {
  if (!history.Undo()) return;
  RefreshModified();
  UpdateAllViews(nullptr, 1);
}

void CKelvoDoc::Redo() {
  if (!history.Redo()) return;
  RefreshModified();
  UpdateAllViews(nullptr, 1);
}
