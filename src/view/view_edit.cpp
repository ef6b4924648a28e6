// Frame editing with the mouse: the hit test, creating and reshaping frames
// by dragging, hover tracking, and what a finished drag records.
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "document/KelvoDoc.h"
#include "view/KelvoView.h"

namespace {

// How far from an outline the pointer still grabs it, in client pixels at
// every zoom: a thin band is as easy to hit at 10% as at 800%.
constexpr int64_t kGrabBand = 3;
// A resized frame keeps at least this size (image pixels) against the edge
// it is dragged towards, so it can never turn inside out.
constexpr int32_t kMinSide = 2;

bool MovesLeft(int zone) { return zone == TopLeft || zone == BottomLeft || zone == Left; }
bool MovesRight(int zone) { return zone == TopRight || zone == Right || zone == BottomRight; }
bool MovesTop(int zone) { return zone == TopLeft || zone == Top || zone == TopRight; }
bool MovesBottom(int zone) { return zone == BottomRight || zone == Bottom || zone == BottomLeft; }

struct Grab {
  HitZone zone = None;
  int64_t distance = 0;  // to the nearest of the grabbed edges
};

// Which part of one outline (client rectangle l, t, r, b) the point grabs.
// The left edge beats the right one outright, and of top and bottom the
// farther one wins (the bottom on a tie): on a frame only a few pixels high
// this is what lets the user pull it open in either direction.
Grab GrabOutline(int64_t px, int64_t py, int64_t l, int64_t t, int64_t r, int64_t b) {
  const int64_t dL = std::llabs(px - l), dR = std::llabs(px - r);
  const int64_t dT = std::llabs(py - t), dB = std::llabs(py - b);
  const bool nearLeft = dL <= kGrabBand;
  const bool nearRight = !nearLeft && dR <= kGrabBand;
  bool nearTop = dT <= kGrabBand, nearBottom = dB <= kGrabBand;
  if (nearTop && nearBottom) {
    if (dT > dB) nearBottom = false;
    else nearTop = false;
  }
  const bool betweenX = l < px && px < r, betweenY = t < py && py < b;
  Grab g;
  if (nearTop) g.zone = nearLeft ? TopLeft : nearRight ? TopRight : betweenX ? Top : None;
  else if (nearRight) g.zone = nearBottom ? BottomRight : betweenY ? Right : None;
  else if (nearBottom) g.zone = nearLeft ? BottomLeft : betweenX ? Bottom : None;
  else if (nearLeft && betweenY) g.zone = Left;
  if (g.zone == None) return g;
  g.distance = std::numeric_limits<int64_t>::max();
  if (nearLeft) g.distance = std::min(g.distance, dL);
  if (nearRight) g.distance = std::min(g.distance, dR);
  if (nearTop) g.distance = std::min(g.distance, dT);
  if (nearBottom) g.distance = std::min(g.distance, dB);
  return g;
}

// The farthest from the picture's centre an edited edge may lie, in image
// pixels. At an absurd typed zoom (0.0000001 %) one client pixel spans
// billions of image pixels; edges kept within this bound never overflow a
// 32-bit sum or size, and the extent they make still fits the canvas at
// every zoom up to 1000 %.
constexpr int64_t kMaxEditCoordinate = 100000000;

QPoint Bounded(QPoint imagePoint) {
  const auto bound = [](int v) {
    return int(std::clamp<int64_t>(v, -kMaxEditCoordinate, kMaxEditCoordinate));
  };
  return QPoint(bound(imagePoint.x()), bound(imagePoint.y()));
}

// Mouse positions arrive in logical pixels; the view counts in device pixels.
QPoint ClientPoint(const QWidget* viewport, const QMouseEvent* event) {
  const QPointF p = event->position() * viewport->devicePixelRatioF();
  return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

}  // namespace

HitZone CKelvoView::HitTestFrames(QPoint clientPoint, bool* reordered) {
  if (reordered) *reordered = false;
  CUndoItem* state = CurrentState();
  if (!state) return None;
  std::vector<BlurFrame>& frames = state->frames;
  int64_t bestDistance = std::numeric_limits<int32_t>::max();
  int bestIndex = -1;
  HitZone bestZone = None;
  // Topmost first, and only a strictly nearer edge displaces a hit, so the
  // topmost frame wins a tie.
  for (int i = int(frames.size()) - 1; i >= 0; --i) {
    const BlurFrame& f = frames[size_t(i)];
    const QRect r = ImageToClientRect(f.x, f.y, f.width, f.height);
    const int64_t l = r.left(), t = r.top();
    const Grab g = GrabOutline(clientPoint.x(), clientPoint.y(), l, t, l + r.width(), t + r.height());
    if (g.zone == None || g.distance >= bestDistance) continue;
    bestDistance = g.distance;
    bestIndex = i;
    bestZone = g.zone;
    if (g.distance == 0) break;
  }
  if (bestIndex < 0) return None;
  // The grabbed frame becomes the last one: the one highlighted and the one
  // a drag edits. Only the stacking changes, so nothing is recorded.
  if (bestIndex != int(frames.size()) - 1) {
    std::rotate(frames.begin() + bestIndex, frames.begin() + bestIndex + 1, frames.end());
    if (reordered) *reordered = true;
  }
  return bestZone;
}

HitZone CKelvoView::HitTestInside(QPoint clientPoint, bool* reordered) {
  if (reordered) *reordered = false;
  CUndoItem* state = CurrentState();
  if (!state) return None;
  std::vector<BlurFrame>& frames = state->frames;
  // Client pixel centres, so that a frame's inside is what it paints over.
  const QPointF p(clientPoint.x() + 0.5, clientPoint.y() + 0.5);
  for (int i = int(frames.size()) - 1; i >= 0; --i) {
    const BlurFrame& f = frames[size_t(i)];
    const QRectF r(ImageToClientRect(f.x, f.y, f.width, f.height));
    if (r.isEmpty() || !r.contains(p)) continue;
    if (f.kind == Ellipse) {
      const QPointF d = p - r.center();
      const double rx = r.width() / 2, ry = r.height() / 2;
      if ((d.x() * d.x()) / (rx * rx) + (d.y() * d.y()) / (ry * ry) > 1.0) continue;
    }
    if (i != int(frames.size()) - 1) {
      std::rotate(frames.begin() + i, frames.begin() + i + 1, frames.end());
      if (reordered) *reordered = true;
    }
    return Inside;
  }
  return None;
}

void CKelvoView::MoveDraggedFrame(QPoint imagePoint) {
  CUndoItem* state = CurrentState();
  if (!state || state->frames.empty()) return;
  BlurFrame& f = state->frames.back();
  // The frame keeps its size; its corner follows the pointer's travel,
  // within the bounds every edited edge keeps.
  const auto bound = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -kMaxEditCoordinate, kMaxEditCoordinate)); };
  f.x = bound(int64_t(dragFrameOrigin.x()) + imagePoint.x() - dragAnchor.x());
  f.y = bound(int64_t(dragFrameOrigin.y()) + imagePoint.y() - dragAnchor.y());
}

QCursor CKelvoView::TrackMouse(QPoint clientPoint) {
  QCursor result = crossCursor;
  CUndoItem* state = CurrentState();
  if (state && !state->frames.empty()) {
    if (dragging && dragZone == Inside) {
      MoveDraggedFrame(Bounded(ClientToImage(clientPoint.x(), clientPoint.y())));
      Repaint();
      result = moveCursor;
    } else if (dragging && dragZone == None) {
      dragPoint = Bounded(ClientToImage(clientPoint.x(), clientPoint.y()));
      SetDraggedFrameRect();
      Repaint();
      result = CursorForZone(dragZone);
    } else if (dragging) {
      ResizeDraggedFrame(Bounded(ClientToImage(clientPoint.x(), clientPoint.y())));
      Repaint();
      result = CursorForZone(dragZone);
    } else {
      bool reordered = false;
      const HitZone zone = HitTestFrames(clientPoint, &reordered);
      if (reordered) Repaint();
      result = CursorForZone(zone);
    }
  }
  // Qt tells the viewport when the pointer leaves it (QEvent::Leave), so
  // the flag alone stands for the armed leave notification.
  if (!hovering) {
    hovering = 1;
    if (!dragging) Repaint();
  }
  return result;
}

QCursor CKelvoView::CursorForZone(int zone) const {
  switch (zone) {
    case TopLeft:
    case BottomRight:
      return sizeNWSECursor;
    case Top:
    case Bottom:
      return sizeNSCursor;
    case TopRight:
    case BottomLeft:
      return sizeNESWCursor;
    case Right:
    case Left:
      return sizeWECursor;
    case Inside:
      return moveCursor;
    default:
      return crossCursor;
  }
}

void CKelvoView::SetDraggedFrameRect() {
  CUndoItem* state = CurrentState();
  if (!state || state->frames.empty()) return;
  BlurFrame& f = state->frames.back();
  // Wide: the two points may lie far apart on either side of the centre.
  const int64_t ax = dragAnchor.x(), ay = dragAnchor.y(), px = dragPoint.x(), py = dragPoint.y();
  const auto toInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  f.x = toInt(std::min(ax, px));
  f.y = toInt(std::min(ay, py));
  f.width = toInt(std::llabs(ax - px));
  f.height = toInt(std::llabs(ay - py));
}

void CKelvoView::ResizeDraggedFrame(QPoint imagePoint) {
  CUndoItem* state = CurrentState();
  if (!state || state->frames.empty()) return;
  BlurFrame& f = state->frames.back();
  // Every bound comes from the edges as they were before this step.
  const int64_t l = f.x, t = f.y, r = int64_t(f.x) + f.width, b = int64_t(f.y) + f.height;
  const int64_t mx = imagePoint.x(), my = imagePoint.y();
  int64_t left = l, top = t, right = r, bottom = b;
  if (MovesLeft(dragZone)) left = std::min(mx, r - kMinSide);
  if (MovesRight(dragZone)) right = std::max(mx, l + kMinSide);
  if (MovesTop(dragZone)) top = std::min(my, b - kMinSide);
  if (MovesBottom(dragZone)) bottom = std::max(my, t + kMinSide);
  f.x = int32_t(left);
  f.y = int32_t(top);
  f.width = int32_t(right - left);
  f.height = int32_t(bottom - top);
}

void CKelvoView::OnLButtonDown(QPoint clientPoint, bool move) {
  CUndoItem* state = CurrentState();
  if (!state) return;
  bool reordered = false;
  HitZone zone = HitTestFrames(clientPoint, &reordered);
  bool repaintDue = reordered;
  // A plain drag inside a frame still draws a new one (frames are often
  // drawn over each other); with Shift it moves the frame.
  if (zone == None && move) {
    zone = HitTestInside(clientPoint, &reordered);
    repaintDue |= reordered;
    if (zone == Inside) {
      dragAnchor = Bounded(ClientToImage(clientPoint.x(), clientPoint.y()));
      dragFrameOrigin = QPoint(state->frames.back().x, state->frames.back().y);
    }
  }
  if (zone == None) {
    dragAnchor = dragPoint = Bounded(ClientToImage(clientPoint.x(), clientPoint.y()));
    BlurFrame frame;
    frame.kind = state->newFrameKind;
    state->frames.push_back(frame);
    SetDraggedFrameRect();
    repaintDue = true;
  }
  // The outlines show from the press on, even before the first move.
  if (!dragging && !hovering) Repaint();
  dragging = 1;
  dragZone = zone;
  // No explicit grab: Qt keeps sending the mouse to the viewport from the
  // press to the release, wherever the pointer goes.
  if (repaintDue) Repaint();
}

void CKelvoView::OnLButtonUp(QPoint clientPoint) {
  TrackMouse(clientPoint);
  if (!dragging) return;
  dragging = 0;
  if (!hovering) Repaint();
  CUndoItem* state = CurrentState();
  if (!state) return;

  bool record = true;
  std::vector<BlurFrame>& frames = state->frames;
  if (!frames.empty() && (frames.back().width <= 0 || frames.back().height <= 0)) {
    frames.pop_back();
    Repaint();
    // A click that made nothing is not an edit; a resize always is.
    if (dragZone == None) record = false;
  }

  // The canvas grows symmetrically around the picture; shift the scroll
  // position by the same amount so the picture stays where the user sees it.
  const int32_t oldOriginX = originX, oldOriginY = originY;
  GrowCanvasExtent();
  RecalcCanvas(true);
  if (originX != oldOriginX || originY != oldOriginY) {
    scrollX += originX - oldOriginX;
    scrollY += originY - oldOriginY;
    SetBarPositions();
  }

  CKelvoDoc* doc = GetDocument();
  if (record) doc->history.RecordChange(kChangeEdit);
  doc->RefreshModified();
  if (record) ShowHidingWarning();
}

void CKelvoView::OnMouseLeave() {
  const bool before = dragging || hovering;
  hovering = 0;
  if (before != bool(dragging)) Repaint();
}

void CKelvoView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    OnLButtonDown(ClientPoint(viewport(), event), event->modifiers().testFlag(Qt::ShiftModifier));
  CView::mousePressEvent(event);
}

// A press soon after the last one arrives as a double click, and Qt then
// sends no press: it starts its drag all the same.
void CKelvoView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CKelvoView::mouseMoveEvent(QMouseEvent* event) {
  viewport()->setCursor(TrackMouse(ClientPoint(viewport(), event)));
  CView::mouseMoveEvent(event);
}

void CKelvoView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonUp(ClientPoint(viewport(), event));
  // No frame menu in the middle of a left-button drag: its commands would
  // edit the frame being drawn.
  else if (event->button() == Qt::RightButton && !dragging) OnContextMenuAt(ClientPoint(viewport(), event));
  CView::mouseReleaseEvent(event);
}

// The pointer leaving the client area arrives at the viewport (see
// viewportEvent); leaving the whole scroll area needs nothing more.
void CKelvoView::leaveEvent(QEvent* event) { CView::leaveEvent(event); }

bool CKelvoView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Leave:
      OnMouseLeave();
      break;
    case QEvent::ContextMenu:
      // Our menu opens on the right-button release instead; the platform's
      // context-menu request must not travel on to the frame window.
      event->accept();
      return true;
    default:
      break;
  }
  return CView::viewportEvent(event);
}
