#include "document/KelvoDoc.h"

#include "document/Compose.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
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
#include "imaging/Decode.h"
#include "imaging/FileNames.h"
#include "imaging/Hide.h"
#include "imaging/ImageOps.h"
#include "imaging/PictureMemory.h"
#include "resources/ids.h"
#include "resources/strings.h"

namespace {

const char kSaveFilter[] =
    "pngファイル(*.png)|*.png|jpegファイル(*.jpg;*.jpeg)|*.jpg;*.jpeg|"
    "24bit ビットマップファイル(*.bmp)|*.bmp|すべてのファイル(*.*)|*.*||";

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
  const QByteArray format = compose::FormatForPath(path);
  const imaging::Encoder encoder = imaging::FindEncoder("image/" + format);
  // Composing, encoding and writing run on a worker thread; the title, the
  // path and the history change here, after it, and only on success.
  RunBusy(QString::fromUtf8("保存しています…"), [&] {
    QImage output = CreateOutputBitmap();
    if (!output.isNull() && resolutionX != 0.0f && resolutionY != 0.0f) {
      output.setDotsPerMeterX(qRound(resolutionX / 0.0254));
      output.setDotsPerMeterY(qRound(resolutionY / 0.0254));
    }
    if (!output.isNull() && encoder.index >= 0) written = compose::WriteImageFile(path, output, encoder.format);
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

void CKelvoDoc::DropOtherStylesCopy() {
  if (!history.current || !history.current->image) return;
  const int32_t style = history.current->hideStyle;
  // The mosaic's copy is no use to the fill from the surroundings and the
  // other way round: only a copy of the current style may stay (it is shown
  // until the new one is made, and lends the new one its memory).
  if (m_hiddenKey.style != style) {
    hiddenCache = QImage();
    m_hiddenKey = HiddenKey{};
  }
  if (m_spareKey.style != style) {
    m_hiddenSpare = QImage();
    m_spareKey = HiddenKey{};
  }
  if (style != kHideBlur) blurredCache = QImage();
  // What the next copy needs: itself and as much again to make it. When
  // that can't be had, the spare copy of this style goes too (it only makes
  // the next step quicker), with every other spare of the program.
  const qint64 need = qint64(history.current->image->width) * history.current->image->height * 4 * 2;
  const qint64 free = imaging::AvailableMemory();
  if (free > 0 && free < need) {
    DropSpareCopy();
    imaging::ReleaseSpareMemory();
  }
}

void CKelvoDoc::MakeBlurredBitmap() {
  DropOtherStylesCopy();
  const int level = history.current->blurLevel;
  blurredCacheLevel = level;
  const CBitmapHolder& holder = *history.current->image;
  blurredCache = compose::BlurTarget(blurredCache, QSize(holder.width, holder.height));
  if (!blurredCache.isNull()) ++blurCount;
  compose::BlurInto(holder.bitmap, level, blurredCache);
}

void CKelvoDoc::StartBlurredBitmap() {
  if (!history.current || !history.current->image || BlurredBitmapReady()) return;
  // Not again in the background for the state it failed for: a paint then
  // makes what it needs itself, and Save and Copy try at once.
  if (m_blurFailed == std::pair{history.current->image->bitmap.cacheKey(), history.current->blurLevel}) return;
  if (m_background) {
    if (!m_background->done) return;  // its end starts the next one
    CollectBackgroundBlur();
    if (BlurredBitmapReady()) return;
  }
  DropOtherStylesCopy();
  auto blur = std::make_unique<BackgroundBlur>();
  blur->picture = history.current->image;
  blur->level = history.current->blurLevel;
  blur->result = compose::BlurTarget(blurredCache, QSize(blur->picture->width, blur->picture->height));
  BackgroundBlur* b = blur.get();
  m_background = std::move(blur);
  // The thread reads the picture (which nobody changes) and writes its own
  // copy; the document is told on its own thread when the copy is done.
  try {
    b->thread = std::thread([this, b] {
      try {
        compose::BlurInto(b->picture->bitmap, b->level, b->result);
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
  // A copy of the current state that could not be made (no memory for it)
  // is not tried again and again: the user is told, once.
  const bool failed = m_background && m_background->result.isNull() && history.current &&
                      m_background->picture == history.current->image &&
                      m_background->level == history.current->blurLevel;
  // The copy may have been collected already by whatever needed it; the
  // views are told all the same, as they may show their own blur still.
  CollectBackgroundBlur();
  if (BlurredBitmapReady())
    UpdateAllViews(nullptr, 0);
  else if (failed) {
    m_blurFailed = {history.current->image->bitmap.cacheKey(), history.current->blurLevel};
    AfxMessageBox(LoadString(ids::IDS_OUT_OF_MEMORY), MB_OK);
  }
  else if (BlurShows())
    StartBlurredBitmap();
}

namespace {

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
      const QPainterPath frames = compose::OtherOutline(m_hiddenKey.frames).united(compose::LastOutline(m_hiddenKey.frames));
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
  if (m_hideFailedKey == CurrentHiddenKey()) return;  // as for the blur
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
  // As for the blur: a copy of the current state that could not be made is
  // told once, not tried again and again.
  const bool failed = m_backgroundHide && !m_backgroundHide->made && history.current &&
                      m_backgroundHide->picture == history.current->image &&
                      m_backgroundHide->key == CurrentHiddenKey();
  const qint64 shown = hiddenCache.cacheKey();
  CollectBackgroundHide();
  // The latest state wins: when it changed while the copy was made, its
  // own copy is started now, and the views show the one just made meanwhile.
  if (failed) {
    m_hideFailedKey = CurrentHiddenKey();
    AfxMessageBox(LoadString(ids::IDS_OUT_OF_MEMORY), MB_OK);
    return;
  }
  if (!HiddenBitmapReady() && BlurShows()) StartHiddenBitmap();
  if (hiddenCache.cacheKey() != shown || HiddenBitmapReady()) UpdateAllViews(nullptr, 0);
}

void CKelvoDoc::DrawHidden(QPainter& painter, const QImage* hidden, QPoint at, const QRect& source) const {
  compose::DrawHidden(painter, history.current->hideStyle, history.current->fillColor, hidden, at, source);
}

QImage CKelvoDoc::HiddenMask(QRect* bounds) {
  if (!history.current || !history.current->image) return QImage();
  return compose::MaskOf(QSize(history.current->image->width, history.current->image->height), history.current->frames,
                history.current->blurInside != 0, bounds);
}

bool CKelvoDoc::HideInto(const QImage& source, const HiddenKey& key, QImage& target, QRect& filled) {
  return compose::HideInto(source, key.style, key.level, key.blurInside, key.fillColor, key.frames, target, filled);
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
  if (othersChanged) m_otherOutline = compose::OtherOutline(frames);
  m_lastOutline = compose::LastOutline(frames);
  m_outlineFrames = frames;
  m_outlinesValid = true;
}

int CKelvoDoc::FrameClipParts() {
  if (!history.current) return 0;
  UpdateFrameOutlines();
  return compose::ClipParts(m_otherOutline, m_lastOutline, history.current->blurInside != 0);
}

void CKelvoDoc::SetFrameClip(QPainter& painter, int part) {
  if (!history.current) return;
  UpdateFrameOutlines();
  compose::ClipToFrames(painter, m_otherOutline, m_lastOutline, history.current->blurInside != 0, part);
}

void CKelvoDoc::DropSpareCopy() {
  m_hiddenSpare = QImage();
  m_spareKey = HiddenKey{};
}

QImage CKelvoDoc::CreateOutputBitmap() {
  if (!history.current || !history.current->image) return QImage();
  DropSpareCopy();
  UpdateFrameOutlines();
  return compose::OutputBitmap(history.current->image->bitmap, m_otherOutline, m_lastOutline,
                               history.current->blurInside != 0, history.current->hideStyle,
                               history.current->fillColor, [this] { return GetHiddenBitmap(); });
}

bool CKelvoDoc::ComposeOutputInto(QImage& out) {
  if (!history.current || !history.current->image) return false;
  DropSpareCopy();
  UpdateFrameOutlines();
  return compose::OutputInto(history.current->image->bitmap, m_otherOutline, m_lastOutline,
                             history.current->blurInside != 0, history.current->hideStyle, history.current->fillColor,
                             [this] { return GetHiddenBitmap(); }, out);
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
