// Painting: the scene composed off-screen, the outlines on top.
#include <QPaintEvent>
#include <QPainter>

#include "app/KelvoApp.h"
#include "document/KelvoDoc.h"
#include "view/KelvoView.h"

void CKelvoView::paintEvent(QPaintEvent* event) {
  QPainter screen(viewport());
  OnDraw(screen, event->rect());
}

void CKelvoView::OnDraw(QPainter& screen, const QRect& dirty) {
  if (!GetDocument() || paintSuspended) return;
  ++paintCount;
  const CKelvoApp* app = TheApp();
  screen.fillRect(dirty, QColor::fromRgb(app ? app->BackgroundRgb() : qRgb(219, 215, 213)));
  CUndoItem* state = CurrentState();
  if (!state || !state->image) return;
  const int w = state->image->width, h = state->image->height;
  screen.translate(originX - scrollX, originY - scrollY);
  screen.scale(zoom / 100.0, zoom / 100.0);
  screen.drawImage(QPoint(-(w / 2), -(h / 2)), state->image->bitmap);
  GetDocument()->SetFrameClip(screen);
  const QImage blurred = GetDocument()->GetBlurredBitmap();
  if (!blurred.isNull()) screen.drawImage(QPoint(-(w / 2), -(h / 2)), blurred);
}

void CKelvoView::DrawFrameOutline(int, bool, QPainter&) {}
