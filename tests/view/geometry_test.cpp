// The view's geometry: canvas, image-to-client mapping, fitting, zooming
// about a point, the scroll bars, the wheel and resizing. The real view on
// the offscreen platform, sized to exact client areas, driven by real
// scroll bar clicks and wheel events.
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <limits>

#include "view_fixture.h"

using view_testing::LoneView;
using view_testing::SetClientSize;

namespace {

QImage Plain(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(90, 140, 60));
  return image;
}

// One wheel message at a client point (device pixel ratio 1 here).
void Wheel(CKelvoView& view, QPoint at, QPoint angleDelta, Qt::KeyboardModifiers modifiers = {}) {
  QWheelEvent event(QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), QPoint(), angleDelta,
                    Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.viewport(), &event);
}

// A left click on one part of a scroll bar, where the style draws it.
void ClickBar(QScrollBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = bar->orientation();
  if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.upsideDown = bar->invertedAppearance();
  const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
  ASSERT_FALSE(r.isEmpty()) << "no room for part " << part;
  QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
}

}  // namespace

// Part of the behaviour's own worked example: a small picture centred in a
// larger client area, then zoomed so far that only one direction scrolls.
TEST(ViewGeometry, SmallPictureCentredAtZoom100AndScrollsSidewaysAt1000) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  v.Open(Plain(100, 50));
  CKelvoView& view = v.view;

  EXPECT_EQ(view.zoom, 100.0f);  // fitting never enlarges
  EXPECT_EQ(QSize(view.canvasWidth, view.canvasHeight), QSize(800, 600));
  EXPECT_EQ(QPoint(view.originX, view.originY), QPoint(400, 300));
  EXPECT_EQ(QPoint(view.maxScrollX, view.maxScrollY), QPoint(0, 0));
  EXPECT_EQ(view.ImageToClientRect(-50, -25, 100, 50), QRect(350, 275, 100, 50));
  EXPECT_EQ(view.ClientToImage(350, 275), QPoint(-50, -25));
  for (QScrollBar* bar : {view.horizontalScrollBar(), view.verticalScrollBar()}) {
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isEnabled());
  }

  view.SetZoom(1000.0f, -1, -1, true);
  EXPECT_EQ(QSize(view.canvasWidth, view.canvasHeight), QSize(1016, 600));
  EXPECT_EQ(QPoint(view.maxScrollX, view.maxScrollY), QPoint(216, 0));
  EXPECT_TRUE(view.horizontalScrollBar()->isEnabled());
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 216);
  EXPECT_EQ(view.horizontalScrollBar()->pageStep(), 800);
  EXPECT_EQ(view.horizontalScrollBar()->value(), view.scrollX);
  EXPECT_FALSE(view.verticalScrollBar()->isEnabled());
  // Zoomed about the centre: the image origin stays at the client centre.
  EXPECT_EQ(view.ImageToClientRect(0, 0, 0, 0).topLeft(), QPoint(400, 300));
}

// Single-precision rounding of edges: widths are differences of converted
// edges, and halves round upward, negative ones too.
TEST(ViewGeometry, EdgesRoundHalfUpInSinglePrecision) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  v.Open(Plain(100, 50));
  CKelvoView& view = v.view;
  view.SetZoom(50.0f, -1, -1, true);  // canvas = client, origin (400, 300)
  ASSERT_EQ(QPoint(view.originX, view.originY), QPoint(400, 300));
  // x = -3 → -1.5 → -1; x + w = 2 → 1: width 2, not round(5 · 0.5) = 3.
  EXPECT_EQ(view.ImageToClientRect(-3, -1, 5, 3), QRect(399, 300, 2, 1));
  // 1.5 → 2 and 0.5 → 1 upward.
  EXPECT_EQ(view.ImageToClientRect(3, 1, 0, 0).topLeft(), QPoint(402, 301));
  // Client to image divides: (401 - 400) / 0.5 = 2; (-1) / 0.5 = -2.
  EXPECT_EQ(view.ClientToImage(401, 299), QPoint(2, -2));
  view.SetZoom(30.0f, -1, -1, true);
  // 1 / 0.3 = 3.33 → 3; 5 / 0.3 = 16.67 → 17.
  EXPECT_EQ(view.ClientToImage(401, 305), QPoint(3, 17));
}

TEST(ViewGeometry, FitZoomLeaves16PixelsAndStaysBetween5And100) {
  struct Case {
    QSize picture, client;
    float fit;
  };
  const Case cases[] = {
      {{4000, 3000}, {1016, 766}, 25.0f},  // both directions give 25
      {{200, 100}, {1016, 766}, 100.0f},   // would be 500: never enlarged
      {{300, 200}, {40, 30}, 7.0f},        // 24·100/300 = 8, 14·100/200 = 7: the smaller
      {{400, 300}, {16, 300}, 5.0f},       // no room left at all: the floor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " in "
                                    << c.client.width() << "x" << c.client.height());
    LoneView v(c.client);
    ASSERT_TRUE(v.ok) << "client area " << v.view.ClientSize().width() << "x" << v.view.ClientSize().height();
    v.Open(Plain(c.picture.width(), c.picture.height()));
    EXPECT_EQ(v.view.FitZoom(), c.fit);
    // The initial update fits and centres.
    EXPECT_EQ(v.view.zoom, c.fit);
    EXPECT_EQ(v.view.scrollX, (v.view.canvasWidth - v.view.clientWidth) / 2);
    EXPECT_EQ(v.view.scrollY, (v.view.canvasHeight - v.view.clientHeight) / 2);
  }
}

// A 2000 × 1500 picture at 100 % in 800 × 600: canvas 2016 × 1516, so the
// bars run over 0..1216 and 0..916.
class ScrollingView : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(v.ok);
    v.Open(Plain(2000, 1500));
    view.SetZoom(100.0f, -1, -1, true);
    ASSERT_EQ(QPoint(view.maxScrollX, view.maxScrollY), QPoint(1216, 916));
  }
  LoneView v{QSize(800, 600)};
  CKelvoView& view = v.view;
};

TEST_F(ScrollingView, BarArrowsMove8AndTroughClicksAPageWithinTheLimits) {
  using SC = QStyle::SubControl;
  struct Case {
    Qt::Orientation bar;
    SC part;
    int from, to;
  };
  const Case cases[] = {
      {Qt::Horizontal, QStyle::SC_ScrollBarAddLine, 100, 108},
      {Qt::Horizontal, QStyle::SC_ScrollBarSubLine, 100, 92},
      {Qt::Horizontal, QStyle::SC_ScrollBarSubLine, 5, 0},
      {Qt::Horizontal, QStyle::SC_ScrollBarAddLine, 1212, 1216},
      {Qt::Horizontal, QStyle::SC_ScrollBarAddPage, 100, 900},
      {Qt::Horizontal, QStyle::SC_ScrollBarAddPage, 900, 1216},
      {Qt::Horizontal, QStyle::SC_ScrollBarSubPage, 1000, 200},
      {Qt::Horizontal, QStyle::SC_ScrollBarSubPage, 500, 0},
      {Qt::Vertical, QStyle::SC_ScrollBarAddLine, 100, 108},
      {Qt::Vertical, QStyle::SC_ScrollBarSubLine, 3, 0},
      {Qt::Vertical, QStyle::SC_ScrollBarAddLine, 910, 916},
      {Qt::Vertical, QStyle::SC_ScrollBarAddPage, 100, 700},
      {Qt::Vertical, QStyle::SC_ScrollBarAddPage, 500, 916},
      {Qt::Vertical, QStyle::SC_ScrollBarSubPage, 800, 200},
      {Qt::Vertical, QStyle::SC_ScrollBarSubPage, 300, 0},
  };
  for (const Case& c : cases) {
    const bool horizontal = c.bar == Qt::Horizontal;
    SCOPED_TRACE(testing::Message() << (horizontal ? "horizontal" : "vertical") << " part " << c.part
                                    << " from " << c.from);
    QScrollBar* bar = horizontal ? view.horizontalScrollBar() : view.verticalScrollBar();
    bar->setValue(c.from);  // as a thumb drag would
    ASSERT_EQ(horizontal ? view.scrollX : view.scrollY, c.from);
    ClickBar(bar, c.part);
    EXPECT_EQ(horizontal ? view.scrollX : view.scrollY, c.to);
    EXPECT_EQ(bar->value(), c.to);
  }
}

TEST_F(ScrollingView, WheelScrolls24PixelsANotchVerticallyOnly) {
  struct Case {
    int from;
    QPoint delta;
    int to;
  };
  const Case cases[] = {
      {100, {0, -120}, 124},  // backward scrolls down
      {100, {0, 120}, 76},
      {100, {0, -240}, 148},
      {100, {0, 60}, 88},     // 60 / 5 = 12
      {10, {0, 120}, 0},
      {900, {0, -120}, 916},
      {100, {-120, 0}, 100},  // a sideways wheel does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " delta " << c.delta.x() << "," << c.delta.y());
    view.horizontalScrollBar()->setValue(300);
    view.verticalScrollBar()->setValue(c.from);
    Wheel(view, QPoint(400, 300), c.delta);
    EXPECT_EQ(view.scrollY, c.to);
    EXPECT_EQ(view.verticalScrollBar()->value(), c.to);
    EXPECT_EQ(view.scrollX, 300);
  }
}

TEST_F(ScrollingView, CtrlWheelZooms5PercentANotchAboutThePointerUpTo1000AndDownTo5) {
  const QPoint pointer(300, 200);
  const QPoint underPointer = view.ClientToImage(pointer.x(), pointer.y());
  Wheel(view, pointer, {0, 120}, Qt::ControlModifier);
  EXPECT_EQ(view.zoom, 105.0f);
  EXPECT_EQ(view.ClientToImage(pointer.x(), pointer.y()), underPointer);

  for (int i = 0; i < 60 && view.zoom < 1000.0f; ++i) {
    Wheel(view, pointer, {0, 120}, Qt::ControlModifier);
    ASSERT_EQ(view.ClientToImage(pointer.x(), pointer.y()), underPointer) << "at zoom " << view.zoom;
  }
  EXPECT_EQ(view.zoom, 1000.0f);
  Wheel(view, pointer, {0, 120}, Qt::ControlModifier);
  EXPECT_EQ(view.zoom, 1000.0f);
  EXPECT_EQ(view.horizontalScrollBar()->value(), view.scrollX);
  EXPECT_EQ(view.verticalScrollBar()->value(), view.scrollY);

  for (int i = 0; i < 120 && view.zoom > 5.0f; ++i) Wheel(view, pointer, {0, -120}, Qt::ControlModifier);
  EXPECT_EQ(view.zoom, 5.0f);
  Wheel(view, pointer, {0, -360}, Qt::ControlModifier);
  EXPECT_EQ(view.zoom, 5.0f);
}

// Qt can't look into the queue for more wheel messages, so no wheel step
// paints by itself; the one paint comes after the burst.
TEST_F(ScrollingView, ABurstOfWheelEventsPaintsOnceAfterTheLast) {
  QCoreApplication::processEvents();
  const int paintsBefore = view.paintCount;
  const int scrollBefore = view.scrollY;
  for (int i = 0; i < 3; ++i) Wheel(view, QPoint(400, 300), {0, -120});
  EXPECT_EQ(view.scrollY, scrollBefore + 72);  // the geometry followed every step
  Wheel(view, QPoint(400, 300), {0, 120}, Qt::ControlModifier);
  EXPECT_EQ(view.zoom, 105.0f);
  EXPECT_EQ(view.paintCount, paintsBefore);
  EXPECT_EQ(view.paintSuspended, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.paintCount, paintsBefore + 1);
}

TEST_F(ScrollingView, ResizingKeepsTheScrollPositionAndCentresWhenTheCanvasFits) {
  view.horizontalScrollBar()->setValue(300);
  view.verticalScrollBar()->setValue(200);
  ASSERT_TRUE(SetClientSize(&view, QSize(1000, 700)));
  EXPECT_EQ(QPoint(view.scrollX, view.scrollY), QPoint(300, 200));
  EXPECT_EQ(QPoint(view.maxScrollX, view.maxScrollY), QPoint(1016, 816));
  EXPECT_EQ(view.horizontalScrollBar()->pageStep(), 1000);
  EXPECT_EQ(view.backBuffer.size(), QSize(1000, 700));
  EXPECT_EQ(view.screenBitmap.size(), QSize(1000, 700));

  // Larger than the canvas: the canvas becomes the client area and the
  // picture sits in its middle.
  ASSERT_TRUE(SetClientSize(&view, QSize(2100, 1600)));
  EXPECT_EQ(QSize(view.canvasWidth, view.canvasHeight), QSize(2100, 1600));
  EXPECT_EQ(QPoint(view.scrollX, view.scrollY), QPoint(0, 0));
  EXPECT_EQ(view.ImageToClientRect(-1000, -750, 2000, 1500), QRect(50, 50, 2000, 1500));
  EXPECT_FALSE(view.horizontalScrollBar()->isEnabled());
  EXPECT_FALSE(view.verticalScrollBar()->isEnabled());
}

TEST(ViewGeometry, WithoutAPictureNothingZoomsOrScrolls) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  v.doc.OnNewDocument();
  v.doc.SendInitialUpdate();
  CKelvoView& view = v.view;
  EXPECT_EQ(view.zoom, 100.0f);
  EXPECT_EQ(view.FitZoom(), 100.0f);
  EXPECT_EQ(QSize(view.canvasWidth, view.canvasHeight), QSize(800, 600));
  Wheel(view, QPoint(400, 300), {0, 120}, Qt::ControlModifier);
  Wheel(view, QPoint(400, 300), {0, -120});
  view.SetZoom(300.0f, -1, -1, true);
  EXPECT_EQ(view.zoom, 100.0f);
  EXPECT_EQ(QPoint(view.scrollX, view.scrollY), QPoint(0, 0));
  EXPECT_FALSE(view.verticalScrollBar()->isEnabled());
}

// A zoom typed far beyond sense must not overflow the canvas: refused when
// the canvas can't be measured in 32 bits, accepted, however large, when
// it can.
TEST(ViewGeometry, AZoomWhoseCanvasOverflows32BitsIsRefused) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  v.Open(Plain(6000, 40));
  CKelvoView& view = v.view;
  view.SetZoom(5000.0f, -1, -1, true);
  EXPECT_EQ(view.zoom, 5000.0f);
  EXPECT_EQ(view.canvasWidth, 2 * (150000 + 8));
  for (float huge : {1e30f, 1e8f, std::numeric_limits<float>::infinity()}) {
    view.SetZoom(huge, -1, -1, true);
    EXPECT_EQ(view.zoom, 5000.0f) << huge;
  }
  EXPECT_EQ(view.canvasWidth, 300016);
  EXPECT_GE(view.scrollX, 0);
  EXPECT_LE(view.scrollX, view.maxScrollX);
  // A huge zoom that still fits is taken: 40 pixels at 1e6 % are 400000.
  LoneView small(QSize(800, 600));
  ASSERT_TRUE(small.ok);
  small.Open(Plain(40, 20));
  small.view.SetZoom(1e6f, -1, -1, true);
  EXPECT_EQ(small.view.zoom, 1e6f);
  EXPECT_EQ(small.view.canvasWidth, 2 * (200000 + 8));
  const int paints = small.view.paintCount;
  small.view.Repaint();
  EXPECT_EQ(small.view.paintCount, paints + 1);
}
