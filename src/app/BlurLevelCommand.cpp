#include "app/BlurLevelCommand.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/MainFrame.h"
#include "dialogs/BlurLevelDialog.h"
#include "dialogs/SliderSet.h"
#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "framework/Controls.h"
#include "framework/TextNumbers.h"
#include "resources/ids.h"
#include "view/KelvoView.h"

namespace {

// One axis of the sample: [first, last) of at most `size` pixels around
// `centre` on a picture `extent` pixels long.
void SampleSpan(int64_t centre, int64_t size, int64_t extent, int64_t& first, int64_t& last) {
  first = centre - size / 2;
  if (first < 0) {
    first = 0;
    last = std::min(size, extent);
    return;
  }
  last = centre + size / 2;
  if (last > extent) {
    last = extent;
    first = std::max<int64_t>(extent - size, 0);
  }
}

QLineEdit* BlurLevelBox(const CKelvoView* view) {
  auto* frame = qobject_cast<CMainFrame*>(view->GetParentFrame());
  return frame ? GetDlgItemAs<QLineEdit>(frame->DialogBar(), ids::IDC_BLUR_LEVEL_EDIT) : nullptr;
}

}  // namespace

QImage MakeBlurSample(const CKelvoDoc* doc, int width, int height) {
  const CUndoItem* state = doc ? doc->history.current.get() : nullptr;
  if (!state || !state->image || state->image->bitmap.isNull()) return QImage();
  const int64_t w = state->image->width, h = state->image->height;
  // 64 bits: a frame may lie anywhere within 32 bits, far off the picture.
  int64_t cx = w / 2, cy = h / 2;
  if (!state->frames.empty()) {
    const BlurFrame& last = state->frames.back();
    cx += int64_t(last.x) + last.width / 2;
    cy += int64_t(last.y) + last.height / 2;
  }
  int64_t left, right, top, bottom;
  SampleSpan(cx, std::max(width, 0), w, left, right);
  SampleSpan(cy, std::max(height, 0), h, top, bottom);
  if (right <= left || bottom <= top) return QImage();
  return state->image->bitmap.copy(int(left), int(top), int(right - left), int(bottom - top))
      .convertToFormat(QImage::Format_RGB32);
}

CBlurLevelDialog::Preview MakeLevelPreview(const CKelvoDoc* doc, int width, int height) {
  CBlurLevelDialog::Preview out;
  const CUndoItem* state = doc ? doc->history.current.get() : nullptr;
  if (!state || !state->image || state->image->bitmap.isNull() || width <= 0 || height <= 0) return out;
  const QImage& picture = state->image->bitmap;
  const int64_t w = state->image->width, h = state->image->height;
  out.fillColor = state->fillColor;
  // The last frame's part of the picture, in picture pixels.
  int64_t fl = 0, ft = 0, fr = 0, fb = 0;
  if (!state->frames.empty()) {
    const BlurFrame& last = state->frames.back();
    fl = std::max<int64_t>(int64_t(last.x) + w / 2, 0);
    ft = std::max<int64_t>(int64_t(last.y) + h / 2, 0);
    fr = std::min<int64_t>(int64_t(last.x) + last.width + w / 2, w);
    fb = std::min<int64_t>(int64_t(last.y) + last.height + h / 2, h);
  }
  int64_t left, right, top, bottom;
  double scale = 1.0;
  if (fr > fl && fb > ft && (fr - fl > width || fb - ft > height)) {
    // Larger than the preview: the whole frame, shrunk to fit, centred in
    // as much of the picture around it as the preview holds.
    scale = std::min(double(width) / double(fr - fl), double(height) / double(fb - ft));
    const int64_t spanW = std::min<int64_t>(int64_t(std::floor(width / scale)), w);
    const int64_t spanH = std::min<int64_t>(int64_t(std::floor(height / scale)), h);
    SampleSpan((fl + fr) / 2, spanW, w, left, right);
    SampleSpan((ft + fb) / 2, spanH, h, top, bottom);
  } else {
    const QImage piece = MakeBlurSample(doc, width, height);
    if (piece.isNull()) return out;
    int64_t cx = w / 2, cy = h / 2;
    if (!state->frames.empty()) {
      const BlurFrame& last = state->frames.back();
      cx += int64_t(last.x) + last.width / 2;
      cy += int64_t(last.y) + last.height / 2;
    }
    SampleSpan(cx, width, w, left, right);
    SampleSpan(cy, height, h, top, bottom);
    out.picture = piece;
  }
  if (right <= left || bottom <= top) return CBlurLevelDialog::Preview();
  if (out.picture.isNull()) {
    // Shrunk straight from the picture's memory: no copy of a big area.
    const QImage area(picture.constScanLine(int(top)) + left * 4, int(right - left), int(bottom - top),
                      picture.bytesPerLine(), picture.format());
    const QSize shown(std::max(1, int(std::lround((right - left) * scale))),
                      std::max(1, int(std::lround((bottom - top) * scale))));
    out.picture = area.scaled(shown.boundedTo(QSize(width, height)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
  }
  out.scale = double(out.picture.width()) / double(right - left);
  out.gridOrigin = QPointF(-double(left) * out.scale, -double(top) * out.scale);
  // The hidden area, as the picture will have it: inside or outside the
  // frames. Without frames the whole piece shows the level.
  if (!state->frames.empty()) {
    QPainterPath frames;
    frames.setFillRule(Qt::WindingFill);
    for (const BlurFrame& f : state->frames) {
      const QRectF r((double(f.x) + w / 2 - left) * out.scale, (double(f.y) + h / 2 - top) * out.scale,
                     double(f.width) * out.scale, double(f.height) * out.scale);
      if (f.kind == Ellipse) frames.addEllipse(r);
      else frames.addRect(r);
    }
    if (state->blurInside == 0) {
      QPainterPath all;
      all.addRect(QRectF(QPointF(0, 0), QSizeF(out.picture.size())));
      frames = all.subtracted(frames);
    }
    out.masked = true;
    out.hidden = frames;
  }
  return out;
}

// For VELMORA_LOG_TIMING: on a big picture the first repaint after a level
// change shows the part in view blurred on the spot, and the exact picture
// (the whole blurred copy) only when the copy made behind it is painted.
// This logs that second time too, watching from the event loop.
void LogWhenExactShown(CKelvoView* view, int level, const QElapsedTimer& shown) {
  CKelvoDoc* doc = view->GetDocument();
  if (!doc || !doc->HidesWithBlur()) return;
  if (doc->BlurredBitmapReady()) {
    qInfo("velmora: level %d exact in %.1f ms", level, double(shown.nsecsElapsed()) / 1e6);
    return;
  }
  auto* poll = new QTimer(view);
  poll->setInterval(1);
  // The copy is ready from the moment the document collects it, and its
  // views are repainted right after, maybe before the next tick: a paint
  // since the last tick counts when the copy is first seen ready.
  auto lastPaint = std::make_shared<int>(view->paintCount);
  auto readyAtPaint = std::make_shared<int>(-1);
  QObject::connect(poll, &QTimer::timeout, view, [view, doc, poll, level, shown, lastPaint, readyAtPaint] {
    const bool sameLevel = view->CurrentState() && view->CurrentState()->blurLevel == level;
    if (!sameLevel || shown.elapsed() > 60000) {
      poll->deleteLater();
      return;
    }
    if (*readyAtPaint < 0 && doc->BlurredBitmapReady()) *readyAtPaint = *lastPaint;
    *lastPaint = view->paintCount;
    if (*readyAtPaint >= 0 && view->paintCount > *readyAtPaint) {
      qInfo("velmora: level %d exact in %.1f ms", level, double(shown.nsecsElapsed()) / 1e6);
      poll->deleteLater();
    }
  });
  poll->start();
}

void OnChangeBlurLevel(CKelvoView* view) {
  // A level change is an edit: not in the middle of a drag (the button can
  // be pressed from the keyboard then), nor while a step works.
  if (!view || view->dragging || IsBusy()) return;
  QLineEdit* box = BlurLevelBox(view);
  const int initialLevel = ReadLeadingInt(box ? box->text() : QString());
  // The sample is read from whatever document the view shows when the
  // dialog asks for it.
  QPointer<CKelvoView> source(view);
  const CUndoItem* previewed = view->CurrentState();
  CBlurLevelDialog dialog(
      initialLevel, previewed ? previewed->hideStyle : view->hideStyle,
      [source](int width, int height) {
        return source ? MakeLevelPreview(source->GetDocument(), width, height) : CBlurLevelDialog::Preview();
      },
      view->window());
  if (dialog.DoModal() != ids::IDOK_BUTTON || !source) return;

  CKelvoDoc* doc = view->GetDocument();
  CUndoItem* state = view->CurrentState();
  if (!doc || !state || dialog.level == state->blurLevel) return;
  if (box) box->setText(QString::asprintf("%d", dialog.level));
  state->blurLevel = dialog.level;
  QElapsedTimer shown;
  shown.start();
  view->Repaint();
  // How long the window stood still before showing the new level, for
  // measuring it in the real program on big pictures.
  if (qEnvironmentVariableIsSet("VELMORA_LOG_TIMING")) {
    qInfo("velmora: level %d shown in %.1f ms", dialog.level, double(shown.nsecsElapsed()) / 1e6);
    LogWhenExactShown(view, dialog.level, shown);
  }
  doc->history.RecordChange(kChangeBlurLevel);
  doc->RefreshModified();
  view->ShowHidingWarning();
}

void RegisterBlurLevelCommand(CMainFrame* frame, CKelvoView* view) {
  auto* button = frame ? GetDlgItemAs<QPushButton>(frame->DialogBar(), ids::IDC_CHANGE_BLUR_LEVEL) : nullptr;
  if (!button || !view) return;
  // A second connection would open the dialog twice per click.
  static const char kRegistered[] = "velmoraBlurLevelCommand";
  if (button->property(kRegistered).toBool()) return;
  button->setProperty(kRegistered, true);
  // The update handler would always enable the button, so none is kept
  // (with the fill the dialog itself says that the level does nothing).
  button->setEnabled(true);
  QObject::connect(button, &QPushButton::clicked, view, [view] { OnChangeBlurLevel(view); });
}
