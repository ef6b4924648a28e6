// Painting: the scene composed off-screen, the outlines on top.
//
// A paint composes the scene into backBuffer (background, the picture, the
// frame clip, the blurred copy) where it may have changed since the last
// one, copies it into screenBitmap with the outlines where that doesn't
// show it yet, and puts only the paint's dirty rectangle on screen.
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "imaging/Blur.h"
#include "imaging/PictureMemory.h"
#include "imaging/Shrink.h"
#include "view/KelvoView.h"

namespace {

// `scene`, whose pixel (0, 0) is the picture's pixel `at`, magnified onto
// `target` (RGB32) with nearest pixels: every device pixel whose centre
// falls inside the scene's place under `toDevice` (a translation and a
// scale of 1 or more) takes the scene pixel under that centre. Done here
// rather than by QPainter, whose transformed drawing blends neighbouring
// pixels at some scales in Qt 6.8: the view must show the saved pixels.
void MagnifyNearest(const QImage& scene, QPoint at, const QTransform& toDevice, QImage& target) {
  const double s = toDevice.m11(), tx = toDevice.dx(), ty = toDevice.dy();
  const int w = scene.width(), h = scene.height();
  // Device pixels d whose centre d + 0.5 lies in [tx + s*at, tx + s*(at+w)).
  const auto firstDevice = [s](double origin, int from) { return int(std::ceil(origin + s * from - 0.5)); };
  const int x0 = std::max(0, firstDevice(tx, at.x())), x1 = std::min(target.width(), firstDevice(tx, at.x() + w));
  const int y0 = std::max(0, firstDevice(ty, at.y())), y1 = std::min(target.height(), firstDevice(ty, at.y() + h));
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<int> column(size_t(x1 - x0));
  for (int x = x0; x < x1; ++x) {
    column[size_t(x - x0)] = std::clamp(int(std::floor((x + 0.5 - tx) / s)) - at.x(), 0, w - 1);
  }
  int lastRow = -1;
  for (int y = y0; y < y1; ++y) {
    const int row = std::clamp(int(std::floor((y + 0.5 - ty) / s)) - at.y(), 0, h - 1);
    auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y));
    if (row == lastRow) {  // the same scene row as the device row above
      std::copy_n(reinterpret_cast<const uint32_t*>(target.constScanLine(y - 1)) + x0, x1 - x0, out + x0);
      continue;
    }
    const auto* in = reinterpret_cast<const uint32_t*>(scene.constScanLine(row));
    for (int x = x0; x < x1; ++x) out[x] = in[column[size_t(x - x0)]];
    lastRow = row;
  }
}

// `src` halved `times` (1 or 2) times into a new picture (null when no
// memory is left). A chain of these gives a shrunk view its area-averaged
// source, so fine detail turns grey instead of into moiré.
QImage ShrinkRGB32(const QImage& src, int times) {
  QSize size = src.size();
  for (int i = 0; i < times; ++i) size = QSize(imaging::HalvedSize(size.width()), imaging::HalvedSize(size.height()));
  QImage dst = imaging::NewPictureImage(size, QImage::Format_RGB32);
  if (dst.isNull()) return dst;
  (times == 2 ? imaging::QuarterRGB32 : imaging::HalveRGB32)(src.constBits(), src.bytesPerLine(), dst.bits(),
                                                              dst.bytesPerLine(), src.width(), src.height());
  return dst;
}

// The halving of `base` by `count`, made when first needed (from the
// nearest larger halving still kept) and kept until the base image changes.
// Larger halvings than the one in use are let go: at the fitted zoom of a
// big picture they would hold another third of it for nothing.
const QImage& Level(std::vector<QImage>& levels, qint64& key, const QImage& base, int count) {
  if (key != base.cacheKey()) {
    levels.clear();
    key = base.cacheKey();
  }
  if (count == 0) return base;
  if (int(levels.size()) < count) levels.resize(size_t(count));
  if (levels[size_t(count - 1)].isNull()) {
    int from = count - 1;
    while (from > 0 && levels[size_t(from - 1)].isNull()) --from;
    QImage level = from == 0 ? base : levels[size_t(from - 1)];
    // Two halvings at a time where two are due: the picture is read once.
    for (int i = from; i < count && !level.isNull(); i += std::min(2, count - i)) {
      level = ShrinkRGB32(level, std::min(2, count - i));
    }
    levels[size_t(count - 1)] = level;
  }
  for (int i = 0; i < count - 1; ++i) levels[size_t(i)] = QImage();
  return levels[size_t(count - 1)];
}

// How many halvings keep a source at least as large as it is drawn at scale
// s: at 100 % and above none (each picture pixel drawn as crisp squares).
int HalvingsFor(double s) {
  int count = 0;
  while (count < 16 && s <= 0.5 / double(1 << count)) ++count;
  return count;
}

// The part `part` of `source` (a picture or one of its halvings, `f`
// picture pixels to a pixel) blurred as the whole picture's blurred copy at
// `level` looks there: with the radius scaled to the halving, and r pixels
// around the part (where there are any) for the blur to reach into. Made in
// the working format; `offset` is where the part starts in it.
QImage BlurPart(const QImage& source, const QRect& part, int level, int f, QPoint& offset) {
  const int r = std::clamp((level + f / 2) / f, 0, 255);
  const QRect around = part.adjusted(-r, -r, r, r).intersected(source.rect());
  QImage region = source.copy(around);
  if (region.format() != QImage::Format_RGB32) region = region.convertToFormat(QImage::Format_RGB32);
  if (region.isNull()) return region;
  imaging::GaussianBlurRGB32(region.constBits(), region.bytesPerLine(), region.bits(), region.bytesPerLine(),
                             region.width(), region.height(), r);
  offset = part.topLeft() - around.topLeft();
  return region;
}

}  // namespace

bool CKelvoView::BlurPreviewPays() const {
  const CUndoItem* state = CurrentState();
  if (!state || !state->image || zoom <= 0) return false;
  const double s = double(zoom / 100.0f);
  const double f = s >= 1.0 ? 1.0 : double(1 << HalvingsFor(s));
  const double w = state->image->width, h = state->image->height;
  const double shown = std::min(w, clientWidth / s + 4 * f) * std::min(h, clientHeight / s + 4 * f) / (f * f);
  // Small pictures are blurred whole at once: a copy that is exactly the
  // saved one from the start.
  return w * h >= 4e6 && w * h >= 4 * shown;
}

void CKelvoView::paintEvent(QPaintEvent* event) {
  CNoBusyLoop noLoop;  // a blur the paint needs runs right here
  QPainter screen(viewport());
  OnDraw(screen, event->rect());
  DrawCheckMarks(screen);
  DrawEmptyHint(screen);
}

void CKelvoView::OnDraw(QPainter& screen, const QRect& dirty) {
  if (!GetDocument() || paintSuspended || backBuffer.isNull()) return;
  // The paint's rectangle, in the device pixels of the buffers.
  const qreal dpr = viewport()->devicePixelRatioF();
  const QRect device = QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr)
                           .toAlignedRect()
                           .intersected(screenBitmap.rect());
  if (IsBusy()) {
    // A save, copy or blur is working on the document: the window shows
    // the last finished scene until it is done.
    ++busyPaintCount;
  } else {
    ++paintCount;
    UpdateScene(device);
  }
  screen.setCompositionMode(QPainter::CompositionMode_Source);
  screen.drawImage(QRectF(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr), screenBitmap,
                   QRectF(device));
}

CKelvoView::SceneKey CKelvoView::CurrentSceneKey() const {
  SceneKey key;
  key.buffers = m_bufferGeneration;
  key.background = backgroundRgb;
  key.zoom = zoom;
  key.originX = originX;
  key.originY = originY;
  key.scrollX = scrollX;
  key.scrollY = scrollY;
  key.clientWidth = clientWidth;
  key.clientHeight = clientHeight;
  key.outlines = hovering || dragging || menuOpen;
  const CUndoItem* state = CurrentState();
  if (state && state->image && !state->image->bitmap.isNull()) {
    key.picture = state->image->bitmap.cacheKey();
    const CKelvoDoc* doc = GetDocument();
    key.blurred = !doc->BlurShows() ? 0 : doc->HiddenBitmapKey();
  }
  if (state) {
    key.blurInside = state->blurInside;
    key.hideStyle = state->hideStyle;
    key.fillColor = state->fillColor;
    key.frames = state->frames;
  }
  return key;
}

bool CKelvoView::SameSceneBut(const SceneKey& a, const SceneKey& b, bool lastFrame) {
  // A blurred copy that wasn't made (no memory for it) is looked for again
  // on every paint.
  if (a.blurred == -1 && a.picture != 0) return false;
  if (a.buffers != b.buffers || a.background != b.background || a.picture != b.picture ||
      a.blurred != b.blurred || a.zoom != b.zoom || a.originX != b.originX || a.originY != b.originY ||
      a.scrollX != b.scrollX || a.scrollY != b.scrollY || a.clientWidth != b.clientWidth ||
      a.clientHeight != b.clientHeight || a.blurInside != b.blurInside || a.hideStyle != b.hideStyle || a.fillColor != b.fillColor ||
      a.frames.size() != b.frames.size()) {
    return false;
  }
  if (!lastFrame) return a.frames == b.frames;
  return !a.frames.empty() && std::equal(a.frames.begin(), a.frames.end() - 1, b.frames.begin());
}

void CKelvoView::UpdateScene(const QRect& dirty) {
  // The scene is composed only where it can have changed since the last
  // paint, and put into screenBitmap only where that doesn't show it yet.
  // Every pixel so made is the one a whole new composition would give:
  // the rows are whole rows of the buffers, so the smooth scaling meets
  // the same spans, and outlines come out the same through any clip.
  SceneKey key = CurrentSceneKey();
  if (!m_sceneValid || key.outlines != m_sceneKey.outlines) m_screenValid = QRegion();
  if (!m_sceneValid || !SameSceneBut(key, m_sceneKey, false)) {
    QRect rows;
    if (m_sceneValid && SameSceneBut(key, m_sceneKey, true)) {
      // Only the last frame moved: what it covered before and covers now.
      const BlurFrame& was = m_sceneKey.frames.back();
      const BlurFrame& now = key.frames.back();
      const int64_t imageRows[2] = {std::min<int64_t>(was.y, now.y),
                                    std::max<int64_t>(int64_t(was.y) + was.height, int64_t(now.y) + now.height)};
      rows = ComposeScene(imageRows);
      if (!rows.isNull()) {
        // The outlines, old and new, in client pixels (an outline takes
        // one pixel beyond its rectangle's size). Across the rows, the
        // scene changed only over the frame, old and new (its pixels, a
        // halving's pixel and the smooth filter's reach beyond); elsewhere
        // screenBitmap keeps what it shows, and outlines are redrawn only
        // through what changed.
        const int64_t height = backBuffer.height(), width = backBuffer.width();
        int64_t left = width, right = -1;
        for (const BlurFrame* f : {&was, &now}) {
          const QRect r = ImageToClientRect(f->x, f->y, f->width, f->height);
          const int64_t top = std::clamp<int64_t>(int64_t(r.y()) - 2, -1, height);
          const int64_t bottom = std::clamp<int64_t>(int64_t(r.y()) + r.height() + 2, -1, height);
          left = std::min(left, std::clamp<int64_t>(int64_t(r.x()) - 4, 0, width));
          right = std::max(right, std::clamp<int64_t>(int64_t(r.x()) + r.width() + 4, -1, width - 1));
          const QRect outline(QPoint(0, int(top)), QPoint(int(width) - 1, int(bottom)));
          if (outline.isEmpty()) continue;
          rows = rows.isEmpty() ? outline : rows.united(outline);
        }
        rows &= backBuffer.rect();
        const QRect changed = rows & QRect(QPoint(int(left), 0), QPoint(int(right), int(height) - 1));
        if (!changed.isEmpty()) {
          PresentScene(changed);
          m_screenValid += changed;
        }
      }
    }
    if (rows.isNull()) {
      ComposeScene();
      m_screenValid = QRegion();
    }
    // The composition may have made the blurred copy.
    const CKelvoDoc* doc = GetDocument();
    if (key.picture != 0 && doc->BlurShows()) key.blurred = doc->HiddenBitmapKey();
    m_sceneValid = true;
  }
  m_sceneKey = std::move(key);
  if (!m_screenValid.contains(dirty)) {
    PresentScene(dirty);
    m_screenValid += dirty;
  }
}

QRect CKelvoView::ComposeScene(const int64_t* imageRows) {
  CKelvoDoc* doc = GetDocument();
  const CUndoItem* state = CurrentState();
  const bool hasPicture = state && state->image && !state->image->bitmap.isNull();
  const double s = double(zoom / 100.0f);
  // A band of rows is made only for a shrunk picture; anything else is
  // composed whole.
  if (imageRows && (!hasPicture || s >= 1.0)) return QRect();

  QPainter g(&backBuffer);
  const auto fillBackground = [&] {
    g.setCompositionMode(QPainter::CompositionMode_Source);
    g.fillRect(backBuffer.rect(), QColor::fromRgb(backgroundRgb));
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);
  };
  if (!hasPicture) {
    fillBackground();
    return backBuffer.rect();
  }
  const QImage& picture = state->image->bitmap;
  const int w = state->image->width, h = state->image->height;

  const QTransform toDevice = QTransform::fromTranslate(double(originX) - scrollX, double(originY) - scrollY).scale(s, s);

  // Only the part of the picture inside the client area is drawn, with a
  // margin for the smooth filter; the rest would be clipped away anyway.
  const QRect placed(-(w / 2), -(h / 2), w, h);
  const QRectF visible = toDevice.inverted().mapRect(QRectF(backBuffer.rect()));
  const int halvings = s >= 1.0 ? 0 : HalvingsFor(s);
  const int f = 1 << halvings;  // picture pixels per source pixel
  const QRect part = visible.adjusted(-2 * f, -2 * f, 2 * f, 2 * f).toAlignedRect().intersected(placed);
  if (part.isEmpty()) {
    fillBackground();
    return backBuffer.rect();
  }
  // Without a frame to hide inside, none of the hidden copy shows, and it
  // is not made for this paint. On a big picture whose blurred copy is
  // still being made, the part in view is blurred here instead (see Repaint).
  const bool blurPart =
      doc->BlurShows() && doc->HidesWithBlur() && !doc->BlurredBitmapReady() && BlurPreviewPays();
  if (blurPart) doc->StartBlurredBitmap();
  // The mosaic or the fill from the surroundings of a big picture is made
  // in the background for every change (a frame dragged, a level, a style);
  // meanwhile the paint draws the last one made of this picture in this
  // style through the new clip, or the fill colour where there is none yet,
  // never the picture itself.
  const bool hidePending = doc->BlurShows() && !doc->HidesWithBlur() && !doc->HidesWithColour() &&
                           doc->HiddenBitmapInBackground() && !doc->HiddenBitmapReady();
  if (hidePending) doc->StartHiddenBitmap();
  QPainterPath previousArea;
  const QImage blurred = !doc->BlurShows() || blurPart ? QImage()
                         : hidePending                 ? doc->PreviousHiddenBitmap(&previousArea)
                                                       : doc->GetHiddenBitmap();
  QPoint partOffset;

  if (s >= 1.0) {
    fillBackground();
    g.setTransform(toDevice);
    // Enlarged or 1:1: the visible part of the finished picture is composed
    // pixel for pixel first and then magnified with nearest pixels, so the
    // view shows exactly the saved pixels as crisp squares. (Drawing both
    // copies scaled would let Qt's clipped and unclipped scaling round the
    // picture's last row differently, leaving a sharp row in a blurred edge.)
    const QRect source = part.translated(-placed.topLeft());
    const QImage partBlurred = blurPart ? BlurPart(picture, source, state->blurLevel, 1, partOffset) : QImage();
    if (m_enlargedScene.size() != part.size()) m_enlargedScene = QImage(part.size(), QImage::Format_RGB32);
    {
      QPainter l(&m_enlargedScene);
      l.setCompositionMode(QPainter::CompositionMode_Source);
      l.drawImage(QPoint(0, 0), picture, source);
      l.translate(-part.left(), -part.top());
      for (int i = 0, parts = doc->FrameClipParts(); i < parts; ++i) {
        doc->SetFrameClip(l, i);
        if (hidePending) {
          l.fillRect(part, QColor::fromRgb(state->fillColor));
          l.setClipPath(previousArea, Qt::IntersectClip);
        }
        doc->DrawHidden(l, &blurred, part.topLeft(), source);
        if (!partBlurred.isNull()) l.drawImage(part.topLeft(), partBlurred, QRect(partOffset, part.size()));
      }
    }
    g.end();
    MagnifyNearest(m_enlargedScene, part.topLeft(), toDevice, backBuffer);
    return backBuffer.rect();
  }

  // Shrunk: the scene is finished at the resolution of the halving that is
  // still at least as large as the view (area-averaged, so fine detail
  // can't alias), then scaled smoothly onto the buffer in one pass.
  const QImage& pictureLevel = Level(m_pictureLevels, m_pictureKey, picture, halvings);
  const QRect levelPart = QRect(QPoint((part.left() - placed.left()) / f, (part.top() - placed.top()) / f),
                                QPoint((part.right() - placed.left()) / f, (part.bottom() - placed.top()) / f))
                              .intersected(pictureLevel.rect());
  if (levelPart.isEmpty()) {
    fillBackground();
    return backBuffer.rect();
  }
  // Exactly the part's size: the smooth filter must find no stale pixels
  // beside it. (A new size is a new zoom or scroll, never a band.) From
  // picture memory: the first paint of a picture touches all of it.
  if (m_shrunkScene.size() != levelPart.size()) {
    if (imageRows) return QRect();
    m_shrunkScene = QImage();
    m_shrunkScene = imaging::NewPictureImage(levelPart.size(), QImage::Format_RGB32);
  }
  // With a band: the rows of the halving that hold the given picture rows
  // (and one more each side for the clip's edge), then the buffer's rows
  // whose smooth filter reaches any of them (a halving's pixel is at most
  // one buffer pixel here; two more each side for the filter).
  QRect levelRows = m_shrunkScene.rect();
  QRect deviceRows = backBuffer.rect();
  if (imageRows) {
    const int64_t top = imageRows[0] - placed.top(), bottom = imageRows[1] - placed.top();
    const int64_t first = std::max<int64_t>(top / f - 1 - levelPart.top(), 0);
    const int64_t last = std::min<int64_t>(bottom / f + 1 - levelPart.top(), levelPart.height() - 1);
    if (first > last) return QRect(0, 0, backBuffer.width(), 0);  // empty, but made
    levelRows = QRect(0, int(first), levelPart.width(), int(last - first + 1));
    const double ty = double(originY) - scrollY;
    const double y0 = std::floor((double(placed.top()) + double(levelPart.top() + first) * f) * s + ty) - 2;
    const double y1 = std::ceil((double(placed.top()) + double(levelPart.top() + last + 1) * f) * s + ty) + 2;
    const double limit = double(backBuffer.height());
    deviceRows = QRect(0, int(std::clamp(y0, -1.0, limit)), backBuffer.width(), 0);
    deviceRows.setBottom(int(std::clamp(y1, -1.0, limit)));
    deviceRows &= backBuffer.rect();
    if (deviceRows.isEmpty()) return QRect(0, 0, backBuffer.width(), 0);
  }
  {
    QPainter l(&m_shrunkScene);
    if (imageRows) l.setClipRect(levelRows);
    l.setCompositionMode(QPainter::CompositionMode_Source);
    l.drawImage(QPoint(0, 0), pictureLevel, levelPart);
    // The frames' clip in the halving's pixels; Qt keeps a clip in device
    // pixels, so the blurred copy is then drawn untransformed through it.
    QTransform toLevel;
    toLevel.translate(-levelPart.left(), -levelPart.top());
    toLevel.scale(1.0 / f, 1.0 / f);
    toLevel.translate(-placed.left(), -placed.top());
    const QImage* blurredLevel = blurred.isNull() ? nullptr : &Level(m_blurredLevels, m_blurredKey, blurred, halvings);
    const QImage partBlurred =
        blurPart ? BlurPart(pictureLevel, levelPart, state->blurLevel, f, partOffset) : QImage();
    for (int i = 0, parts = doc->FrameClipParts(); i < parts; ++i) {
      l.setTransform(toLevel);
      doc->SetFrameClip(l, i);
      l.resetTransform();
      if (imageRows) l.setClipRect(levelRows, Qt::IntersectClip);
      if (hidePending) {
        l.fillRect(QRect(QPoint(0, 0), levelPart.size()), QColor::fromRgb(state->fillColor));
        l.setClipPath(toLevel.map(previousArea), Qt::IntersectClip);
      }
      doc->DrawHidden(l, blurredLevel, QPoint(0, 0), levelPart);
      if (!partBlurred.isNull()) l.drawImage(QPoint(0, 0), partBlurred, QRect(partOffset, levelPart.size()));
    }
  }
  if (imageRows) g.setClipRect(deviceRows);
  fillBackground();
  g.setTransform(toDevice);
  // The halving's last column and row may reach past the picture's edge;
  // the target stops at the edge and the source stops with it.
  const QRectF target = QRectF(placed.left() + double(levelPart.left()) * f, placed.top() + double(levelPart.top()) * f,
                               double(levelPart.width()) * f, double(levelPart.height()) * f)
                            .intersected(QRectF(placed));
  const QRectF source((target.left() - placed.left()) / f - levelPart.left(),
                      (target.top() - placed.top()) / f - levelPart.top(), target.width() / f, target.height() / f);
  g.setRenderHint(QPainter::SmoothPixmapTransform);
  g.drawImage(target, m_shrunkScene, source);
  return deviceRows;
}

void CKelvoView::PresentScene(const QRect& dirty) {
  QPainter s(&screenBitmap);
  s.setClipRect(dirty);
  s.setCompositionMode(QPainter::CompositionMode_Source);
  s.drawImage(dirty, backBuffer, dirty);
  s.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const CUndoItem* state = CurrentState();
  if (!state || !(hovering || dragging || menuOpen)) return;
  const int n = int(state->frames.size());
  for (int i = 0; i < n; ++i) DrawFrameOutline(i, i == n - 1, s, &dirty);
}

void CKelvoView::DrawFrameOutline(int index, bool highlighted, QPainter& surface, const QRect* within) {
  const CUndoItem* state = CurrentState();
  if (!state || index < 0 || index >= int(state->frames.size())) return;
  const BlurFrame& frame = state->frames[size_t(index)];
  const QRect r = ImageToClientRect(frame.x, frame.y, frame.width, frame.height);
  // A frame wholly outside the client area draws nothing; skipping it keeps
  // huge zooms from dashing outlines millions of pixels long.
  const QRect client(0, 0, clientWidth, clientHeight);
  const QRect drawn(r.x(), r.y(), r.width() + 1, r.height() + 1);
  if (!drawn.intersects(client.adjusted(-1, -1, 1, 1))) return;
  if (within && !drawn.intersects(within->adjusted(-1, -1, 1, 1))) return;
  const QPen& light = highlighted ? highlightPenLight : outlinePenLight;
  const QPen& dark = highlighted ? highlightPenDark : outlinePenDark;
  surface.setBrush(Qt::NoBrush);
  for (const QPen* pen : {&light, &dark}) {
    surface.setPen(*pen);
    surface.drawRect(r);
  }
  if (frame.kind == Ellipse) {
    for (const QPen* pen : {&light, &dark}) {
      surface.setPen(*pen);
      surface.drawEllipse(r);
    }
  }
}
