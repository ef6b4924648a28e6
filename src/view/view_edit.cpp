// Frame editing with the mouse.
#include <QMouseEvent>

#include "document/KelvoDoc.h"
#include "view/KelvoView.h"

HitZone CKelvoView::HitTestFrames(QPoint, bool* reordered) {
  if (reordered) *reordered = false;
  return None;
}

QCursor CKelvoView::TrackMouse(QPoint) { return crossCursor; }

QCursor CKelvoView::CursorForZone(int) const { return crossCursor; }

void CKelvoView::SetDraggedFrameRect() {}

void CKelvoView::mousePressEvent(QMouseEvent* event) { CView::mousePressEvent(event); }
void CKelvoView::mouseMoveEvent(QMouseEvent* event) { CView::mouseMoveEvent(event); }
void CKelvoView::mouseReleaseEvent(QMouseEvent* event) { CView::mouseReleaseEvent(event); }
void CKelvoView::leaveEvent(QEvent* event) { CView::leaveEvent(event); }
bool CKelvoView::viewportEvent(QEvent* event) { return CView::viewportEvent(event); }
