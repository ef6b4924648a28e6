// Initial update, history hooks and tool settings.
#include <QLineEdit>

#include "document/KelvoDoc.h"
#include "resources/ids.h"
#include "view/KelvoView.h"

void CKelvoView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  if (!barReady) {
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
    GetDocument()->history.RecordChange(kChangeFirst);
  } else {
    RecalcCanvas(true);
  }
  ApplyToolSettings();
}

void CKelvoView::OnUpdate(CView*, long) {
  RecalcCanvas(true);
  Repaint();
}

intptr_t CKelvoView::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == ids::WM_STORE_VIEW_POS && wParam == 0) {
    auto* item = reinterpret_cast<CUndoItem*>(lParam);
    item->zoom = zoom;
    item->scrollX = scrollX;
    item->scrollY = scrollY;
  }
  return 0;
}

void CKelvoView::ApplyToolSettings() {
  CUndoItem* state = CurrentState();
  if (!state) return;
  const QLineEdit* edit = BlurLevelEdit();
  state->blurLevel = edit ? edit->text().trimmed().toInt() : 0;
  state->newFrameKind = newFrameKind;
  state->blurInside = blurInside;
}

void CKelvoView::GrowCanvasExtent() {
  CUndoItem* state = CurrentState();
  if (!state || !state->image) return;
  const int w = state->image->width, h = state->image->height;
  const int hw = w / 2, hh = h / 2;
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
  state->extent = ImageRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}
