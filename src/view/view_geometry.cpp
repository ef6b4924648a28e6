// Geometry: zoom, canvas, scroll bars, the wheel and resizing.
//
// The rounding below is deliberate: products and quotients are taken in
// single precision, then ⌊v + 0.5⌋ is applied to that float in double
// precision. Points on frame edges, the canvas size and the anchor of a zoom
// step all depend on it, so none of it may be "simplified" to double maths.
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "imaging/PictureMemory.h"
#include "view/KelvoView.h"

namespace {

constexpr int kLineStep = 8;      // scroll bar arrows, in pixels
constexpr int kCanvasMargin = 8;  // canvas beyond the extent on each side
constexpr int kWheelDivisor = 5;  // 120 a notch / 5 = 24 pixels
constexpr double kInt32Max = double(std::numeric_limits<int32_t>::max());

// A double taken to int32, saturating: only values that already broke the
// canvas limit can get here, and they must not wrap around.
int32_t SaturateInt(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, -kInt32Max - 1.0, kInt32Max));
}

// ⌊v + 0.5⌋ of a single-precision value.
int32_t RoundHalfUp(float v) { return SaturateInt(std::floor(double(v) + 0.5)); }

// The half sizes of the canvas at zoom z for an extent, before the client
// area is considered; as doubles so that a huge zoom can be judged first.
struct HalfSize {
  double width, height;
};
HalfSize CanvasHalfSize(const ImageRect& e, float z) {
  const auto up = [z](int64_t v) { return std::ceil(double(float(v) * z / 100.0f)); };
  const double a = up(e.x), b = up(int64_t(e.x) + e.width);
  const double c = up(-int64_t(e.y)), d = up(int64_t(e.y) + e.height);
  return {std::max(std::fabs(a), std::fabs(b)) + kCanvasMargin,
          std::max(std::fabs(c), std::fabs(d)) + kCanvasMargin};
}

}  // namespace

QRect CKelvoView::ImageToClientRect(int x, int y, int width, int height) const {
  const float s = zoom / 100.0f;
  // The edges are converted, not the size, so neighbouring frames share edges.
  const int32_t L = RoundHalfUp(float(x) * s);
  const int32_t T = RoundHalfUp(float(y) * s);
  const int32_t R = RoundHalfUp(float(int64_t(x) + width) * s);
  const int32_t B = RoundHalfUp(float(int64_t(y) + height) * s);
  return QRect(SaturateInt(double(L) + originX - scrollX), SaturateInt(double(T) + originY - scrollY),
               SaturateInt(double(R) - L), SaturateInt(double(B) - T));
}

QPoint CKelvoView::ClientToImage(int px, int py) const {
  const float s = zoom / 100.0f;
  return QPoint(RoundHalfUp(float(int64_t(scrollX) - originX + px) / s),
                RoundHalfUp(float(int64_t(scrollY) - originY + py) / s));
}

bool CKelvoView::ZoomFits(float z) const {
  if (!std::isfinite(z) || z <= 0.0f) return false;
  const CUndoItem* state = CurrentState();
  if (!state) return true;
  const HalfSize half = CanvasHalfSize(state->extent, z);
  return std::isfinite(half.width) && std::isfinite(half.height) && 2.0 * half.width <= kInt32Max &&
         2.0 * half.height <= kInt32Max;
}

void CKelvoView::RecalcCanvas(bool) {
  const QSize client = ClientSize();
  clientWidth = client.width();
  clientHeight = client.height();
  canvasWidth = clientWidth;
  canvasHeight = clientHeight;
  if (const CUndoItem* state = CurrentState()) {
    // SetZoom refuses zooms whose canvas would overflow; an extent grown
    // later at such a zoom is capped here instead of wrapping around.
    const HalfSize half = CanvasHalfSize(state->extent, zoom);
    const double cap = std::floor(kInt32Max / 2.0);
    const int32_t halfWidth = SaturateInt(std::min(half.width, cap));
    const int32_t halfHeight = SaturateInt(std::min(half.height, cap));
    canvasWidth = std::max(2 * halfWidth, clientWidth);
    canvasHeight = std::max(2 * halfHeight, clientHeight);
  }
  originX = canvasWidth / 2;
  originY = canvasHeight / 2;
  maxScrollX = std::max(canvasWidth - clientWidth, 0);
  maxScrollY = std::max(canvasHeight - clientHeight, 0);
  scrollX = std::min(scrollX, maxScrollX);
  scrollY = std::min(scrollY, maxScrollY);

  // The bars stay visible and are disabled when the canvas fits.
  m_syncingBars = true;
  const auto setBar = [](QScrollBar* bar, int max, int page, int pos) {
    bar->setRange(0, max);
    bar->setPageStep(page);
    bar->setSingleStep(kLineStep);
    bar->setValue(pos);
    bar->setEnabled(max > 0);
  };
  setBar(horizontalScrollBar(), maxScrollX, clientWidth, scrollX);
  setBar(verticalScrollBar(), maxScrollY, clientHeight, scrollY);
  m_syncingBars = false;
}

void CKelvoView::SetBarPositions() {
  m_syncingBars = true;
  horizontalScrollBar()->setValue(scrollX);
  verticalScrollBar()->setValue(scrollY);
  m_syncingBars = false;
}

float CKelvoView::FitZoom() const {
  const CUndoItem* state = CurrentState();
  if (!state) return 100.0f;
  // 16 pixels to spare in each direction.
  const int aw = clientWidth - 16 > 0 ? clientWidth - 16 : 0;
  const int ah = clientHeight - 16 > 0 ? clientHeight - 16 : 0;
  const float zx = float(aw) * 100.0f / float(state->extent.width);
  const float zy = float(ah) * 100.0f / float(state->extent.height);
  const float z = zy <= zx ? zy : zx;
  if (z < 5.0f) return 5.0f;
  if (z > 100.0f) return 100.0f;
  return z;
}

void CKelvoView::SetZoom(float newZoom, int anchorX, int anchorY, bool showText) {
  if (!CurrentState()) return;
  // A typed zoom may be anything; one whose canvas can't be measured in
  // 32 bits is refused and the current zoom kept.
  if (!ZoomFits(newZoom)) return;
  const int ax = anchorX >= 0 ? anchorX : clientWidth / 2;
  const int ay = anchorY >= 0 ? anchorY : clientHeight / 2;
  const QPoint anchorImage = ClientToImage(ax, ay);

  zoom = newZoom;
  if (showText) ShowZoomText();
  RecalcCanvas(true);

  const float s = zoom / 100.0f;
  const double nx = double(RoundHalfUp(float(anchorImage.x()) * s)) + originX;
  const double ny = double(RoundHalfUp(float(anchorImage.y()) * s)) + originY;
  const double x = anchorX == -2 ? double((canvasWidth - clientWidth) / 2) : nx - ax;
  const double y = anchorY == -2 ? double((canvasHeight - clientHeight) / 2) : ny - ay;
  scrollX = SaturateInt(std::clamp(x, 0.0, double(maxScrollX)));
  scrollY = SaturateInt(std::clamp(y, 0.0, double(maxScrollY)));
  SetBarPositions();
  Repaint();
}

void CKelvoView::Repaint() {
  // A new blur level or hiding style is made before the paint, on a worker
  // thread, while the window shows the last scene; a paint itself never
  // waits on one. On a big picture a new blur level is blurred in the part
  // the paint shows meanwhile, and the whole copy is made behind it; the
  // other styles of a big picture are made behind the paint as a whole
  // (the paint shows the last one made meanwhile), so that neither a drag
  // nor a new level or style waits for them.
  CKelvoDoc* doc = GetDocument();
  if (doc && !IsBusy() && !paintSuspended && !backBuffer.isNull() && doc->BlurShows()) {
    if (doc->HidesWithBlur() && BlurPreviewPays())
      doc->StartBlurredBitmap();
    else if (!doc->HidesWithBlur() && doc->HiddenBitmapInBackground())
      doc->StartHiddenBitmap();
    else
      doc->GetHiddenBitmap();
  }
  viewport()->repaint();
}

// Every bar request lands on the position the table of requests gives,
// whatever the bar itself would have made of it.
void CKelvoView::OnScrollAction(Qt::Orientation orientation, int action) {
  const bool horizontal = orientation == Qt::Horizontal;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const int p = horizontal ? scrollX : scrollY;
  const int max = horizontal ? maxScrollX : maxScrollY;
  const int page = horizontal ? clientWidth : clientHeight;
  int next = p;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: next = p - kLineStep > 0 ? p - kLineStep : 0; break;
    case QAbstractSlider::SliderSingleStepAdd: next = std::min(p + kLineStep, max); break;
    case QAbstractSlider::SliderPageStepSub: next = p - page > 0 ? p - page : 0; break;
    case QAbstractSlider::SliderPageStepAdd: next = std::min(p + page, max); break;
    case QAbstractSlider::SliderMove: next = bar->sliderPosition(); break;
    case QAbstractSlider::SliderToMinimum: next = 0; break;
    case QAbstractSlider::SliderToMaximum: next = max; break;
    default: break;
  }
  bar->setSliderPosition(next);
}

// The bars' values arrive here after every move; moves the view made itself
// (m_syncingBars) are already stored and painted by whoever made them.
void CKelvoView::scrollContentsBy(int, int) {
  if (m_syncingBars) return;
  const int x = horizontalScrollBar()->value();
  const int y = verticalScrollBar()->value();
  if (x == scrollX && y == scrollY) return;
  scrollX = x;
  scrollY = y;
  Repaint();
}

void CKelvoView::wheelEvent(QWheelEvent* event) {
  // A burst of wheel notches must not paint once per notch. Qt gives no look
  // into the queue, so no wheel step paints at all: the geometry follows
  // each event, and one update is scheduled, which Qt merges into a single
  // paint after the last queued event has been handled.
  const int32_t wasSuspended = paintSuspended;
  paintSuspended = 1;
  // Qt turns Alt+wheel sideways; the view's wheel never scrolls sideways,
  // so it takes the turn as the plain wheel.
  int delta = event->angleDelta().y();
  if (delta == 0 && (event->modifiers() & Qt::AltModifier)) delta = event->angleDelta().x();
  if (event->modifiers() & Qt::ControlModifier) {
    const double t = delta / 120.0;
    const auto z = float(std::pow(105.0, t) / std::pow(100.0, t) * double(zoom));
    const float clamped = (z >= 1000.0f || std::isnan(z)) ? 1000.0f : (z <= 5.0f ? 5.0f : z);
    const qreal dpr = viewport()->devicePixelRatioF();
    const QPointF at = event->position() * dpr;
    SetZoom(clamped, std::max(0, int(std::floor(at.x()))), std::max(0, int(std::floor(at.y()))), true);
  } else {
    const int step = delta / kWheelDivisor;
    const int next = std::clamp(scrollY - step, 0, maxScrollY);
    if (next != scrollY) {
      scrollY = next;
      SetBarPositions();
    }
  }
  paintSuspended = wasSuspended;
  viewport()->update();
  event->accept();
}

// The bars would scroll by their own rules (sideways, by pages) and ignore
// Ctrl: over them the wheel is the view's wheel, at the nearest client point.
bool CKelvoView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel &&
      (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint global = wheel->globalPosition().toPoint();
    const QRect client = viewport()->rect();
    const QPoint local = viewport()->mapFromGlobal(global);
    const QPoint inside(std::clamp(local.x(), client.left(), client.right()),
                        std::clamp(local.y(), client.top(), client.bottom()));
    QWheelEvent mapped(QPointF(inside), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                       wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                       wheel->source());
    wheelEvent(&mapped);
    return true;
  }
  return CView::eventFilter(watched, event);
}

void CKelvoView::resizeEvent(QResizeEvent* event) {
  CView::resizeEvent(event);
  const QSize client = ClientSize();
  OnSize(client.width(), client.height());
}

void CKelvoView::OnSize(int cx, int cy) {
  // A minimised window keeps its buffers.
  const bool keep = cx == 0 && cy == 0 && !backBuffer.isNull();
  const QSize size(std::max(cx, 1), std::max(cy, 1));
  if (!keep && backBuffer.size() != size) {
    // Freed before they are made anew, so that a window resized step by
    // step holds one pair at a time; from picture memory, cheap to touch.
    // While a step works on the document no paint composes: the new
    // screen buffer starts as the last scene shown, the rest background,
    // until the step's end repaints (never memory nobody drew).
    const QImage shown = IsBusy() ? screenBitmap : QImage();
    backBuffer = screenBitmap = QImage();
    backBuffer = imaging::NewPictureImage(size, QImage::Format_RGB32);
    screenBitmap = imaging::NewPictureImage(size, QImage::Format_RGB32);
    if (!screenBitmap.isNull()) {
      screenBitmap.fill(QColor::fromRgb(backgroundRgb));
      if (!shown.isNull()) {
        QPainter painter(&screenBitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, shown);
      }
    }
    ++m_bufferGeneration;
  }
  RecalcCanvas(true);
}
