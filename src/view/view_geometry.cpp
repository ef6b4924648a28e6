// Geometry: zoom, canvas, scroll bars, the wheel and resizing.
#include <QScrollBar>
#include <cmath>

#include "document/KelvoDoc.h"
#include "view/KelvoView.h"

QRect CKelvoView::ImageToClientRect(int x, int y, int width, int height) const {
  const float s = zoom / 100.0f;
  const int L = int(std::floor(double(float(x) * s) + 0.5));
  const int T = int(std::floor(double(float(y) * s) + 0.5));
  const int R = int(std::floor(double(float(x + width) * s) + 0.5));
  const int B = int(std::floor(double(float(y + height) * s) + 0.5));
  return QRect(L + originX - scrollX, T + originY - scrollY, R - L, B - T);
}

QPoint CKelvoView::ClientToImage(int px, int py) const {
  const float s = zoom / 100.0f;
  return QPoint(int(std::floor(double(float(scrollX - originX + px) / s) + 0.5)),
                int(std::floor(double(float(scrollY - originY + py) / s) + 0.5)));
}

void CKelvoView::RecalcCanvas(bool) {
  const QSize client = ClientSize();
  clientWidth = client.width();
  clientHeight = client.height();
  canvasWidth = clientWidth;
  canvasHeight = clientHeight;
  if (CUndoItem* state = CurrentState()) {
    const ImageRect& e = state->extent;
    const float z = zoom;
    const auto up = [z](int v) { return int(std::ceil(float(v) * z / 100.0f)); };
    const int a = up(e.x), b = up(e.x + e.width), c = up(-e.y), d = up(e.y + e.height);
    const int halfWidth = std::max(std::abs(a), std::abs(b)) + 8;
    const int halfHeight = std::max(std::abs(c), std::abs(d)) + 8;
    canvasWidth = std::max(2 * halfWidth, clientWidth);
    canvasHeight = std::max(2 * halfHeight, clientHeight);
  }
  originX = canvasWidth / 2;
  originY = canvasHeight / 2;
  maxScrollX = std::max(canvasWidth - clientWidth, 0);
  maxScrollY = std::max(canvasHeight - clientHeight, 0);
  scrollX = std::min(scrollX, maxScrollX);
  scrollY = std::min(scrollY, maxScrollY);
}

float CKelvoView::FitZoom() const {
  CUndoItem* state = CurrentState();
  if (!state) return 100.0f;
  const int aw = clientWidth - 16 > 0 ? clientWidth - 16 : 0;
  const int ah = clientHeight - 16 > 0 ? clientHeight - 16 : 0;
  const float zx = float(aw) * 100.0f / float(state->extent.width);
  const float zy = float(ah) * 100.0f / float(state->extent.height);
  const float z = zy <= zx ? zy : zx;
  return z < 5.0f ? 5.0f : (z > 100.0f ? 100.0f : z);
}

void CKelvoView::SetZoom(float newZoom, int, int, bool showText) {
  if (!CurrentState()) return;
  zoom = newZoom;
  if (showText) ShowZoomText();
  RecalcCanvas(true);
  Repaint();
}

void CKelvoView::ShowZoomText() {}

void CKelvoView::Repaint() { viewport()->repaint(); }

void CKelvoView::resizeEvent(QResizeEvent* event) {
  CView::resizeEvent(event);
  RecalcCanvas(true);
}

void CKelvoView::scrollContentsBy(int, int) {}

void CKelvoView::wheelEvent(QWheelEvent* event) { CView::wheelEvent(event); }
