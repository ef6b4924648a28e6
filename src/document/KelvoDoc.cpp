#include "document/KelvoDoc.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "framework/WaitCursor.h"
#include "imaging/Blur.h"
#include "imaging/Decode.h"
#include "imaging/ImageOps.h"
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
  {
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

CKelvoDoc::CKelvoDoc() : history(*this) {}

CKelvoDoc::~CKelvoDoc() = default;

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

bool CKelvoDoc::SaveAs() {
  if (!history.current) return false;

  QString proposed = GetPathName();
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
  QString path;
  {
    CWaitCursor wait;
    path = dlg.GetPathName();
    QByteArray format = "png";
    if (EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".jpeg")) format = "jpeg";
    else if (EndsWithNoCase(path, ".bmp")) format = "bmp";

    QImage output = CreateOutputBitmap();
    if (!output.isNull() && resolutionX != 0.0f && resolutionY != 0.0f) {
      output.setDotsPerMeterX(qRound(resolutionX / 0.0254));
      output.setDotsPerMeterY(qRound(resolutionY / 0.0254));
    }
    const imaging::Encoder encoder = imaging::FindEncoder("image/" + format);
    if (!output.isNull() && encoder.index >= 0) written = WriteImageFile(path, output, encoder.format);
  }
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

QImage CKelvoDoc::GetBlurredBitmap() {
  if (!history.current || !history.current->image) return QImage();
  const int level = history.current->blurLevel;
  if (!blurredCache.isNull() && blurredCacheLevel == level) return blurredCache;
  CWaitCursor wait;
  blurredCacheLevel = level;
  const CBitmapHolder& holder = *history.current->image;
  // Every level of one picture has the same size: reuse the memory of the
  // previous level when nobody else holds it (fresh memory costs more to
  // touch than the copy itself).
  const QRect area(0, 0, holder.width, holder.height);
  if (!blurredCache.isNull() && blurredCache.size() == area.size() && blurredCache.isDetached() &&
      holder.bitmap.format() == imaging::kWorkingFormat) {
    const qsizetype rowBytes = qsizetype(holder.width) * 4;
    for (int y = 0; y < holder.height; ++y)
      memcpy(blurredCache.scanLine(y), holder.bitmap.constScanLine(y), rowBytes);
  } else {
    blurredCache = QImage();
    blurredCache = imaging::CopyArea(holder.bitmap, area, imaging::kWorkingFormat);
  }
  if (blurredCache.isNull()) return QImage();
  ++blurCount;
  if (level != 0) {
    imaging::GaussianBlurRGB32(blurredCache.constBits(), blurredCache.bytesPerLine(),
                               blurredCache.bits(), blurredCache.bytesPerLine(),
                               blurredCache.width(), blurredCache.height(), level);
  }
  return blurredCache;
}

void CKelvoDoc::SetFrameClip(QPainter& painter) {
  if (!history.current) return;
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (const BlurFrame& f : history.current->frames) {
    const QRectF r(f.x, f.y, f.width, f.height);
    if (f.kind == Rectangle) path.addRect(r);
    else if (f.kind == Ellipse) path.addEllipse(r);
  }
  // One outline without crossings serves both sides, so that the outside is
  // exactly the complement of the inside, pixel for pixel.
  const QPainterPath region = path.simplified();
  if (history.current->blurInside != 0) {
    painter.setClipPath(region, Qt::ReplaceClip);
  } else {
    const QRectF bounds = painter.worldTransform().inverted().mapRect(
        QRectF(QPointF(-1, -1), QSizeF(painter.device()->width() + 2, painter.device()->height() + 2)));
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(bounds.united(region.boundingRect().adjusted(-1, -1, 1, 1)));
    outside.addPath(region);
    painter.setClipPath(outside, Qt::IntersectClip);
  }
}

QImage CKelvoDoc::CreateOutputBitmap() {
  if (!history.current || !history.current->image) return QImage();
  const CBitmapHolder& holder = *history.current->image;
  const int w = holder.width, h = holder.height;
  // A new picture: nothing of the source (text, resolution) comes along.
  // It is made in the output format directly, so the picture's memory is
  // touched once (fresh memory is dear to touch).
  QImage out(w, h, imaging::kOutputFormat);
  if (out.isNull()) return QImage();
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = holder.bitmap.constScanLine(y);
    uint8_t* o = out.scanLine(y);
    for (int x = 0; x < w; ++x, in += 4, o += 3) {
      o[0] = in[0];  // both keep blue, green, red in this order
      o[1] = in[1];
      o[2] = in[2];
    }
  }
  {
    QPainter painter(&out);
    painter.translate(w / 2, h / 2);
    SetFrameClip(painter);
    const QImage blurred = GetBlurredBitmap();
    // Without the blurred copy (no memory for it) the output would be the
    // picture unblurred; that must never leave the program as if blurred.
    if (blurred.isNull()) return QImage();
    painter.drawImage(QPoint(-(w / 2), -(h / 2)), blurred);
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
