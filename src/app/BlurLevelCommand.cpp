#include "app/BlurLevelCommand.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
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
  CBlurLevelDialog dialog(
      initialLevel,
      [source](int width, int height) {
        return source ? MakeBlurSample(source->GetDocument(), width, height) : QImage();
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
}

void RegisterBlurLevelCommand(CMainFrame* frame, CKelvoView* view) {
  auto* button = frame ? GetDlgItemAs<QPushButton>(frame->DialogBar(), ids::IDC_CHANGE_BLUR_LEVEL) : nullptr;
  if (!button || !view) return;
  // A second connection would open the dialog twice per click.
  static const char kRegistered[] = "velmoraBlurLevelCommand";
  if (button->property(kRegistered).toBool()) return;
  button->setProperty(kRegistered, true);
  // The update handler would always enable the button, so none is kept.
  button->setEnabled(true);
  QObject::connect(button, &QPushButton::clicked, view, [view] { OnChangeBlurLevel(view); });
}
