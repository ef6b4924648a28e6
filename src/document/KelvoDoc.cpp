#include "document/KelvoDoc.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <algorithm>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <system_error>
#include <thread>

#include "framework/BusyWork.h"
#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "framework/WaitCursor.h"
#include "imaging/Blur.h"
#include "imaging/Decode.h"
#include "imaging/ImageOps.h"
#include "imaging/PictureMemory.h"
#include "imaging/PngEncoder.h"
#include "resources/ids.h"
#include "resources/strings.h"

namespace {

const char kSaveFilter[] =
    "pngファイル(*.png)|*.png|jpegファイル(*.jpg;*.jpeg)|*.jpg;*.jpeg|"
    "24bit ビットマップファイル(*.bmp)|*.bmp|すべてのファイル(*.*)|*.*||";

// Encodes the picture in memory, then writes it beside the target and moves
// it over the target only when every byte reached the disk: a failed save
// (full disk, no access, encoder error) never destroys the file that was
// there, which may be the user's original.
bool WriteImageFile(const QString& path, const QImage& image, const QByteArray& format) {
  QByteArray bytes;
  if (format == "png") {
    bytes = imaging::EncodePng(image);  // several times faster than the stock writer
    if (bytes.isEmpty()) return false;
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image) || bytes.isEmpty()) return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  if (file.write(bytes) != bytes.size()) {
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

CKelvoDoc::CKelvoDoc() : history(*this) {}

CKelvoDoc::~CKelvoDoc() {
  if (m_background) m_background->thread.join();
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
  return true;
}

bool CKelvoDoc::ReplaceImage(std::shared_ptr<CBitmapHolder> holder) {
  OnNewDocument();
  blurredCache = QImage();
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
  {
    CWaitCursor wait;
    imaging::DecodedImage decoded = imaging::DecodeFile(path);
    if (!decoded.image.isNull() && decoded.image.width() > 0 && decoded.image.height() > 0) {
      holder->LoadFromBitmap(imaging::ApplyOrientationTag(decoded));
    }
  }
  if (holder->pixelCount == 0) {
    AfxMessageBox(QString::fromUtf8("ファイルをロードできません。"), MB_OK);
    return false;
  }
  blurredCache = QImage();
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

  QString proposed = GetPathName();
  if (proposed.isEmpty()) {
    // An untitled picture is proposed under its title (a bare ".png" would
    // be a hidden file) in the folder last used, else the user's pictures
    // folder, else home; never the program's working folder.
    QString folder = m_lastFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    const QString title = GetTitle().isEmpty() ? LoadString(ids::AFX_IDS_UNTITLED) : GetTitle();
    proposed = QDir(folder).filePath(title);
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

void CKelvoDoc::MakeBlurredBitmap() {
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
      BlurInto(*b->picture, b->level, b->result);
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
  if (m_background && !m_background->done) return;  // a later one calls back in turn
  if (IsBusy()) {
    // A busy step may be using the cache; it collects the copy itself if
    // it needs it, else it is collected after.
    QTimer::singleShot(10, this, [this] { OnBackgroundBlurDone(); });
    return;
  }
  // The copy may have been collected already by whatever needed it; the
  // views are told all the same, as they may show their own blur still.
  CollectBackgroundBlur();
  if (BlurredBitmapReady())
    UpdateAllViews(nullptr, 0);
  else if (BlurShows())
    StartBlurredBitmap();
}

namespace {

QPainterPath FramesPath(std::vector<BlurFrame>::const_iterator first, std::vector<BlurFrame>::const_iterator last) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (auto it = first; it != last; ++it) {
    const QRectF r(it->x, it->y, it->width, it->height);
    if (it->kind == Rectangle) path.addRect(r);
    else if (it->kind == Ellipse) path.addEllipse(r);
  }
  return path;
}

}  // namespace

void CKelvoDoc::UpdateFrameOutlines() {
  const std::vector<BlurFrame>& frames = history.current->frames;
  if (m_outlinesValid && frames == m_outlineFrames) return;
  // Outlines without crossings serve both sides, so that the outside is
  // exactly the complement of the inside, pixel for pixel. The frames are
  // kept as two outlines, all but the last and the last, so that dragging
  // the last frame (the one being drawn or reshaped) remakes only its own.
  const auto last = frames.empty() ? frames.end() : frames.end() - 1;
  const bool othersChanged = !m_outlinesValid || frames.size() != m_outlineFrames.size() ||
                             !std::equal(frames.begin(), last, m_outlineFrames.begin());
  if (othersChanged) m_otherOutline = FramesPath(frames.begin(), last).simplified();
  m_lastOutline = FramesPath(last, frames.end()).simplified();
  m_outlineFrames = frames;
  m_outlinesValid = true;
}

int CKelvoDoc::FrameClipParts() {
  if (!history.current) return 0;
  UpdateFrameOutlines();
  // The inside is the union of the two outlines, drawn through each in
  // turn; the outside is one clip, the intersection of their complements.
  if (history.current->blurInside != 0 && !m_otherOutline.isEmpty() && !m_lastOutline.isEmpty()) return 2;
  return 1;
}

void CKelvoDoc::SetFrameClip(QPainter& painter, int part) {
  if (!history.current) return;
  UpdateFrameOutlines();
  if (history.current->blurInside != 0) {
    const QPainterPath& outline = part == 1 || m_otherOutline.isEmpty() ? m_lastOutline : m_otherOutline;
    painter.setClipPath(outline, Qt::ReplaceClip);
    return;
  }
  const QRectF device = painter.worldTransform().inverted().mapRect(
      QRectF(QPointF(-1, -1), QSizeF(painter.device()->width() + 2, painter.device()->height() + 2)));
  bool clipped = false;
  for (const QPainterPath* outline : {&m_otherOutline, &m_lastOutline}) {
    if (outline->isEmpty() && (clipped || outline == &m_otherOutline)) continue;
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(device.united(outline->boundingRect().adjusted(-1, -1, 1, 1)));
    outside.addPath(*outline);
    painter.setClipPath(outside, Qt::IntersectClip);
    clipped = true;
  }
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
    const QImage blurred = GetBlurredBitmap();
    // Without the blurred copy (no memory for it) the output would be the
    // picture unblurred; that must never leave the program as if blurred.
    if (blurred.isNull()) return QImage();
    for (int part = 0, parts = FrameClipParts(); part < parts; ++part) {
      SetFrameClip(painter, part);
      painter.drawImage(QPoint(-(w / 2), -(h / 2)), blurred);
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
