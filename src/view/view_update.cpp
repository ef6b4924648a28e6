// Initial update, history hooks and tool settings.
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QResizeEvent>
#include <algorithm>
#include <climits>

#include "document/KelvoDoc.h"
#include "framework/Controls.h"
#include "framework/TextNumbers.h"
#include "resources/ids.h"
#include "view/KelvoView.h"

namespace {


}  // namespace

void CKelvoView::SettleClientSize() {
  // The frame lays its children out only when it is first shown, but a
  // picture opened from the command line is fitted before that: the frame's
  // layout and this scroll area's own layout run now, so that the client
  // size is the one the window will show.
  if (isVisible()) return;
  if (QLayout* layout = window()->layout()) layout->activate();
  QResizeEvent resize(size(), size());
  QApplication::sendEvent(this, &resize);
}

void CKelvoView::OnInitialUpdate() {
  SettleClientSize();
  EndSearchForNewPicture();
  CView::OnInitialUpdate();
  if (!barReady) {
    // The frame's menu, keys and tool bar reach the view's commands from now
    // on (registering again would be harmless).
    RegisterCommands();
    ConnectBarControls();
    if (QComboBox* box = ZoomBox()) {
      box->addItem(QString::fromUtf8("等倍"));
      box->addItem(QString::fromUtf8("自動"));
    }
    if (CSpinButtonCtrl* spin = ZoomSpin()) {
      spin->SetRange32(0, 100000);
      spin->SetPos32(50000);
    }
    if (QLineEdit* edit = BlurLevelEdit()) edit->setText(QStringLiteral("20"));
    barReady = 1;
  }
  GrowCanvasExtent();
  scrollX = scrollY = 0;
  zoom = FitZoom();
  ShowZoomText();
  if (CUndoItem* state = CurrentState()) {
    state->blurLevel = 20;
    RecalcCanvas(false);
    scrollX = (canvasWidth - clientWidth) / 2;
    scrollY = (canvasHeight - clientHeight) / 2;
    SetBarPositions();
    // The first entry holds what the user sees: the remembered mode, side,
    // style and level. Recorded before them, an undo back to it would
    // unhide the picture (say, a fill turned back into a blur) while the
    // title still called it the one saved.
    ApplyToolSettings();
    GetDocument()->history.RecordChange(kChangeFirst);
  } else {
    RecalcCanvas(true);
  }
  // A new picture: the last one's search count means nothing for it.
  m_foundIndex = -1;
  m_foundText.clear();
  ShowHidingWarning();
  // The keys go to the picture that just arrived, not to whatever bar
  // control was first in line or last clicked.
  setFocus(Qt::OtherFocusReason);
}

void CKelvoView::OnUpdate(CView* sender, long hint) {
  ConnectBarControls();
  const bool hasState = CurrentState() != nullptr;
  if (QComboBox* box = ZoomBox()) box->setEnabled(hasState);
  if (CSpinButtonCtrl* spin = ZoomSpin()) spin->setEnabled(hasState);
  RecalcCanvas(true);
  if ((hint & 1) && hasState) {
    // Undo and redo: the entry's zoom and scroll come back together; no
    // paint may show the new zoom at the old position.
    const CUndoItem& state = *CurrentState();
    paintSuspended = 1;
    SetZoom(state.zoom, -1, -1, true);
    scrollX = std::clamp(state.scrollX, 0, maxScrollX);
    scrollY = std::clamp(state.scrollY, 0, maxScrollY);
    SetBarPositions();
    paintSuspended = 0;
    Repaint();
    RetireFoundMessage();
    ShowHidingWarning();
  }
  CView::OnUpdate(sender, hint);
}

intptr_t CKelvoView::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == ids::WM_STORE_VIEW_POS) {
    if (wParam == 0 && lParam != 0) {
      auto* item = reinterpret_cast<CUndoItem*>(lParam);
      item->zoom = zoom;
      item->scrollX = scrollX;
      item->scrollY = scrollY;
    }
    return 0;
  }
  if (message == ids::WM_SHOW_ZOOM_TEXT) {
    ShowZoomText();
    return 0;
  }
  return CView::SendMessage(message, wParam, lParam);
}

void CKelvoView::PostMessage(unsigned message) {
  QMetaObject::invokeMethod(this, [this, message] { SendMessage(message, 0, 0); }, Qt::QueuedConnection);
}

void CKelvoView::ApplyToolSettings() {
  CUndoItem* state = CurrentState();
  if (!state) return;
  // Without the box the text is empty, and so the level 0.
  const QLineEdit* edit = BlurLevelEdit();
  state->blurLevel = ReadLeadingInt(edit ? edit->text() : QString());
  state->newFrameKind = newFrameKind;
  state->blurInside = blurInside;
  state->hideStyle = hideStyle;
  state->fillColor = fillColor;
}

void CKelvoView::GrowCanvasExtent() {
  CUndoItem* state = CurrentState();
  if (!state || !state->image) return;
  const int w = state->image->width, h = state->image->height;
  const int hw = w / 2, hh = h / 2;
  // Wide sums: a frame's far edge may lie beyond 32 bits.
  int64_t left = std::min<int64_t>(state->extent.x, -hw);
  int64_t top = std::min<int64_t>(state->extent.y, -hh);
  int64_t right = std::max<int64_t>(int64_t(state->extent.x) + state->extent.width, w - hw);
  int64_t bottom = std::max<int64_t>(int64_t(state->extent.y) + state->extent.height, h - hh);
  for (const BlurFrame& f : state->frames) {
    left = std::min<int64_t>(left, f.x);
    top = std::min<int64_t>(top, f.y);
    right = std::max<int64_t>(right, int64_t(f.x) + f.width);
    bottom = std::max<int64_t>(bottom, int64_t(f.y) + f.height);
  }
  const auto toInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  state->extent = ImageRect{toInt(left), toInt(top), toInt(right - left), toInt(bottom - top)};
}
