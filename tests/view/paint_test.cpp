// Painting: what the view shows against what a save would write, the
// background colour from the settings, the frame outlines, shrunk and
// enlarged views, the paint's dirty rectangle, and the cross-hair cursor.
#include <cstdlib>
#include <QBitmap>
#include <QPainter>
#include <functional>

#include "imaging/Blur.h"
#include "view_fixture.h"

using view_testing::LoneView;
using view_testing::Pattern;
using view_testing::Program;

namespace {

QImage Shown(CKelvoView* view) {
  return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the client pixels that differ from what they should be: the
// document's output under the picture, `background` everywhere else.
struct Mismatch {
  int count = 0;
  QPoint first;
  QRgb got = 0, want = 0;
};
Mismatch CompareWithOutput(CKelvoView* view, CKelvoDoc* doc, QRgb background) {
  const QImage shown = Shown(view);
  const QImage output = doc->CreateOutputBitmap().convertToFormat(QImage::Format_RGB32);
  const int w = output.width(), h = output.height();
  const QRect picture = view->ImageToClientRect(-(w / 2), -(h / 2), w, h);
  Mismatch m;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb want = picture.contains(x, y) ? output.pixel(x - picture.x(), y - picture.y()) : background;
      const QRgb got = shown.pixel(x, y);
      if ((got & 0xFFFFFF) != (want & 0xFFFFFF) && m.count++ == 0) {
        m.first = QPoint(x, y);
        m.got = got;
        m.want = want;
      }
    }
  }
  return m;
}

}  // namespace

// At 100 % the view is the saved picture, pixel for pixel, in the
// settings colour; the pointer is away, so no outlines.
TEST(ViewPaint, At100PercentTheViewShowsExactlyTheOutput) {
  struct Case {
    const char* name;
    QSize picture;
    int blurInside;
    QPoint scroll;  // (-1, -1): centred
  };
  const Case cases[] = {
      {"inside, whole picture", {300, 200}, 1, {-1, -1}},
      {"outside, whole picture", {300, 200}, 0, {-1, -1}},
      {"inside, scrolled part", {1200, 900}, 1, {100, 150}},
      {"outside, scrolled part", {1200, 900}, 0, {300, 20}},
  };
  // Every hiding style the same way.
  for (int style : {kHideBlur, kHideMosaic, kHideFill, kHideSurroundings}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", style " << style);
    Program p(Pattern(c.picture.width(), c.picture.height()));
    ASSERT_TRUE(p.ok);
    p.State().frames = {BlurFrame{Rectangle, -100, -80, 120, 90}, BlurFrame{Ellipse, 0, -20, 141, 99},
                        BlurFrame{Ellipse, -30, 40, 60, 300}};
    p.State().blurInside = c.blurInside;
    p.State().hideStyle = style;
    p.State().fillColor = 0xFF2050A0;
    p.view->GrowCanvasExtent();
    p.view->SetZoom(100.0f, -1, -1, true);
    if (c.scroll.x() >= 0) {
      p.view->horizontalScrollBar()->setValue(c.scroll.x());
      p.view->verticalScrollBar()->setValue(c.scroll.y());
      ASSERT_EQ(QPoint(p.view->scrollX, p.view->scrollY), c.scroll);
    }
    ASSERT_FALSE(p.view->hovering || p.view->dragging || p.view->menuOpen);
    const Mismatch m = CompareWithOutput(p.view, p.doc, qRgb(219, 215, 213));
    EXPECT_EQ(m.count, 0) << "first at " << m.first.x() << "," << m.first.y() << ": " << std::hex << m.got
                          << " instead of " << m.want;
  }
  }
}

TEST(ViewPaint, TheBackgroundComesFromTheSettingsLowByteOnly) {
  struct Case {
    int red;  // BackGround_R written before start, or -1 for none
    QRgb expected;
  };
  for (const Case& c : {Case{-1, qRgb(219, 215, 213)}, Case{300, qRgb(44, 215, 213)}}) {
    SCOPED_TRACE(c.red);
    if (c.red >= 0) {
      QSettings settings(QStringLiteral("Brindlewick"), QStringLiteral("Velmora"));
      settings.setValue(QStringLiteral("Settings/BackGround_R"), c.red);
      settings.sync();
    }
    Program p;  // no picture: the colour alone
    ASSERT_TRUE(p.ok);
    const QImage shown = Shown(p.view);
    ASSERT_EQ(shown.size(), QSize(800, 600));
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y) {
      // The middle band holds the empty window's hint (see the window's tests).
      if (std::abs(y - shown.height() / 2) < 40) continue;
      for (int x = 0; x < shown.width(); ++x) wrong += (shown.pixel(x, y) & 0xFFFFFF) != (c.expected & 0xFFFFFF);
    }
    EXPECT_EQ(wrong, 0) << std::hex << shown.pixel(0, 0);
  }
}

// Outlines show while the pointer is over the view: alternating 4-pixel
// white and black dashes, opaque on the last frame, half transparent on
// the others; an ellipse frame adds its ellipse to its rectangle.
TEST(ViewPaint, OutlinesShowOnlyWhileHoveringWithTheLastFrameHighlighted) {
  Program p(Pattern(300, 200));
  ASSERT_TRUE(p.ok);
  CKelvoView* view = p.view;
  p.State().frames = {BlurFrame{Ellipse, -120, -80, 100, 80}, BlurFrame{Rectangle, 20, -30, 100, 60}};
  view->SetZoom(100.0f, -1, -1, true);
  const QImage plain = Shown(view);
  view->hovering = 1;
  const QImage outlined = Shown(view);
  view->hovering = 0;
  EXPECT_EQ(Shown(view), plain);

  // Along an edge the two pens of a pair alternate in runs of 4 pixels.
  const auto expectDashes = [](const std::string& edge) {
    ASSERT_EQ(edge.find('?'), std::string::npos) << edge;
    std::vector<int> runs{1};
    for (size_t i = 1; i < edge.size(); ++i) {
      if (edge[i] == edge[i - 1]) ++runs.back();
      else runs.push_back(1);
    }
    ASSERT_GE(runs.size(), 5u) << edge;
    for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 4) << edge;
  };
  // The highlighted frame: opaque white and black, on all four sides.
  const QRect last = view->ImageToClientRect(20, -30, 100, 60);
  const auto opaque = [&](int x, int y) {
    const QRgb c = outlined.pixel(x, y) & 0xFFFFFF;
    return c == 0xFFFFFF ? 'W' : c == 0 ? 'B' : '?';
  };
  std::string topEdge, rightEdge;
  for (int x = last.left() + 1; x < last.left() + last.width(); ++x) topEdge += opaque(x, last.top());
  for (int y = last.top() + 1; y < last.top() + last.height(); ++y) rightEdge += opaque(last.left() + last.width(), y);
  expectDashes(topEdge);
  expectDashes(rightEdge);
  EXPECT_EQ(outlined.pixel(last.center()), plain.pixel(last.center()));

  // The other frame: each edge pixel is the picture half-way to white or
  // to black, away from the middle, where its ellipse touches the edge.
  const QRect first = view->ImageToClientRect(-120, -80, 100, 80);
  std::string firstTop;
  for (int x = first.left() + 1; x < first.left() + 33; ++x) {
    const QColor under(plain.pixel(x, first.top())), got(outlined.pixel(x, first.top()));
    const auto near = [](int v, int want) { return std::abs(v - want) <= 1; };
    if (near(got.red(), (under.red() + 256) / 2) && near(got.green(), (under.green() + 256) / 2)) firstTop += 'L';
    else if (near(got.red(), under.red() / 2) && near(got.green(), under.green() / 2)) firstTop += 'D';
    else firstTop += '?';
  }
  expectDashes(firstTop);
  // The ellipse: something drawn near its 45° point, nothing at its centre.
  const QPointF c = QRectF(first).center();
  const QPoint diagonal(qRound(c.x() - 0.7071 * first.width() / 2), qRound(c.y() - 0.7071 * first.height() / 2));
  int changed = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) changed += outlined.pixel(diagonal + QPoint(dx, dy)) != plain.pixel(diagonal + QPoint(dx, dy));
  }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(outlined.pixel(c.toPoint()), plain.pixel(c.toPoint()));
}

// Fine stripes shrunk to a quarter turn grey, not into stripes of another
// width: the view samples an area-averaged picture, not single pixels.
TEST(ViewPaint, AShrunkViewAveragesFineDetailInsteadOfAliasing) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  QImage stripes(400, 200, QImage::Format_RGB32);
  for (int x = 0; x < stripes.width(); ++x) {
    for (int y = 0; y < stripes.height(); ++y) stripes.setPixel(x, y, x % 3 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
  v.Open(stripes);
  v.view.SetZoom(25.0f, -1, -1, true);
  const QRect picture = v.view.ImageToClientRect(-200, -100, 400, 200);
  ASSERT_EQ(picture, QRect(350, 275, 100, 50));
  const QImage shown = Shown(&v.view);
  int lo = 255, hi = 0;
  for (int y = picture.top() + 1; y < picture.bottom(); ++y) {
    for (int x = picture.left() + 1; x < picture.right(); ++x) {
      lo = std::min(lo, qGreen(shown.pixel(x, y)));
      hi = std::max(hi, qGreen(shown.pixel(x, y)));
    }
  }
  // The mean is 170; two halvings of a 3-pixel period keep it within ±43.
  EXPECT_GE(lo, 120);
  EXPECT_LE(hi, 215);
}

// Shrunk by a power of two, the view is the output averaged down: the
// picture, and the blurred copy through the frames, in the right places.
// Pixels next to a frame's edge or the picture's border are left out; the
// clip falls on the shrunk pixels there.
TEST(ViewPaint, AShrunkViewIsTheOutputAveragedDown) {
  struct Case {
    float zoom;
    int blurInside;
  };
  for (int style : {kHideBlur, kHideMosaic, kHideFill, kHideSurroundings})
  for (const Case& c : {Case{50, 1}, Case{50, 0}, Case{25, 1}, Case{25, 0}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " inside " << c.blurInside << " style " << style);
    LoneView v(QSize(800, 600));
    ASSERT_TRUE(v.ok);
    v.Open(Pattern(400, 240));
    v.State().blurLevel = 8;
    v.State().blurInside = c.blurInside;
    v.State().hideStyle = style;
    v.State().frames = {BlurFrame{Rectangle, -160, -100, 120, 80}, BlurFrame{Ellipse, 20, -60, 120, 140}};
    v.view.SetZoom(c.zoom, -1, -1, true);
    const QImage shown = Shown(&v.view);
    const QRect picture = v.view.ImageToClientRect(-200, -120, 400, 240);
    const QImage expected = v.doc.CreateOutputBitmap()
                                .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    const QRect rect = v.view.ImageToClientRect(-160, -100, 120, 80);
    const QRect ellipse = v.view.ImageToClientRect(20, -60, 120, 140);
    int compared = 0, worst = 0;
    QPoint worstAt;
    for (int y = picture.top() + 2; y < picture.bottom() - 1; ++y) {
      for (int x = picture.left() + 2; x < picture.right() - 1; ++x) {
        const QPoint pt(x, y);
        const bool nearRectEdge = rect.adjusted(-2, -2, 3, 3).contains(pt) && !rect.adjusted(2, 2, -2, -2).contains(pt);
        if (nearRectEdge || ellipse.adjusted(-2, -2, 3, 3).contains(pt)) continue;
        const QRgb a = shown.pixel(pt), b = expected.pixel(pt - picture.topLeft());
        const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b))});
        if (diff > worst) worst = diff, worstAt = pt;
        ++compared;
      }
    }
    EXPECT_GT(compared, picture.width() * picture.height() / 2);
    EXPECT_LE(worst, 3) << "at " << worstAt.x() << "," << worstAt.y();
  }
}

// Enlarged, each picture pixel is a solid square of its own colour.
TEST(ViewPaint, AnEnlargedViewShowsCrispPixels) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  const QImage picture = Pattern(100, 80);
  v.Open(picture);
  v.view.SetZoom(800.0f, -1, -1, true);
  const QImage shown = Shown(&v.view);
  for (int y = -2; y <= 2; ++y) {
    for (int x = -2; x <= 2; ++x) {
      const QRect square = v.view.ImageToClientRect(x, y, 1, 1);
      ASSERT_EQ(square.size(), QSize(8, 8));
      const QRgb want = picture.pixel(x + 50, y + 40);
      for (int py = square.top(); py <= square.bottom(); ++py) {
        for (int px = square.left(); px <= square.right(); ++px) {
          ASSERT_EQ(shown.pixel(px, py) & 0xFFFFFF, want & 0xFFFFFF) << "pixel " << x << "," << y;
        }
      }
    }
  }
}

// A paint composes everything but puts only its rectangle on the surface;
// a suspended paint puts nothing there and isn't counted.
TEST(ViewPaint, OnlyTheDirtyRectangleReachesTheScreenAndNothingWhileSuspended) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  v.Open(Pattern(300, 200));
  const QImage full = Shown(&v.view);
  const QRgb magenta = qRgb(255, 0, 255);
  QImage surface(800, 600, QImage::Format_RGB32);

  surface.fill(magenta);
  const QRect dirty(240, 180, 200, 120);
  {
    QPainter painter(&surface);
    v.view.OnDraw(painter, dirty);
  }
  for (const QPoint pt : {QPoint(240, 180), QPoint(439, 299), QPoint(300, 250)}) {
    EXPECT_EQ(surface.pixel(pt), full.pixel(pt));
  }
  for (const QPoint pt : {QPoint(239, 180), QPoint(440, 250), QPoint(300, 300), QPoint(0, 0)}) {
    EXPECT_EQ(surface.pixel(pt), magenta);
  }

  surface.fill(magenta);
  const int paints = v.view.paintCount;
  v.view.paintSuspended = 1;
  {
    QPainter painter(&surface);
    v.view.OnDraw(painter, surface.rect());
  }
  v.view.paintSuspended = 0;
  EXPECT_EQ(v.view.paintCount, paints);
  EXPECT_EQ(surface.pixel(400, 300), magenta);
}

// Cursor 312: the hot spot at (9, 9) in a hollow ring, arms from 2 to 8
// pixels away, black edged with white, the rest transparent.
TEST(ViewPaint, TheCrossHairCursorIsDrawnAroundItsHotSpot) {
  LoneView v(QSize(200, 200));
  const QCursor& cursor = v.view.crossCursor;
  EXPECT_EQ(cursor.hotSpot(), QPoint(9, 9));
  const QImage bits = cursor.bitmap().toImage().convertToFormat(QImage::Format_Mono);
  const QImage mask = cursor.mask().toImage().convertToFormat(QImage::Format_Mono);
  ASSERT_EQ(bits.size(), QSize(32, 32));
  enum Look { Transparent, Black, White };
  // A set bit reads black: in the mask it makes the pixel opaque, in the
  // bitmap it makes an opaque pixel black rather than white.
  const auto set = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; };
  const auto look = [&](int x, int y) {
    if (!set(mask, x, y)) return Transparent;
    return set(bits, x, y) ? Black : White;
  };
  const std::pair<QPoint, Look> cases[] = {
      {{9, 9}, Transparent},   {{10, 10}, Transparent}, {{8, 9}, Transparent},  // the ring's hollow
      {{11, 9}, Black},        {{9, 7}, Black},         {{10, 11}, Black},     // the ring
      {{11, 11}, White},       {{7, 7}, White},                                 // its missing corners
      {{17, 9}, Black},        {{9, 1}, Black},         {{1, 9}, Black},       // arm ends, 8 away
      {{18, 9}, White},        {{9, 0}, White},         {{14, 10}, White},     // edging
      {{19, 9}, Transparent},  {{25, 25}, Transparent}, {{14, 12}, Transparent},
  };
  for (const auto& [at, expected] : cases) {
    EXPECT_EQ(look(at.x(), at.y()), expected) << at.x() << "," << at.y();
  }
}

// Enlarged views magnify the saved pixels themselves: every shown pixel is
// one of the output's pixels near its place, up to the picture's last row
// and column (where scaling the sharp and the blurred copy separately once
// left a sharp row in a blurred edge).
TEST(ViewPaint, EnlargedViewsMagnifyTheOutputUpToTheEdges) {
  for (float zoom : {105.0f, 300.0f}) {
    SCOPED_TRACE(zoom);
    Program p(Pattern(90, 60));
    ASSERT_TRUE(p.ok);
    p.State().frames = {BlurFrame{Ellipse, -20, -15, 40, 30}};
    p.State().blurInside = 0;
    p.view->SetZoom(zoom, -1, -1, true);
    const QImage shown = Shown(p.view);
    const QImage output = p.doc->CreateOutputBitmap().convertToFormat(QImage::Format_RGB32);
    const QRect picture = p.view->ImageToClientRect(-45, -30, 90, 60).intersected(shown.rect());
    ASSERT_FALSE(picture.isEmpty());
    const QRect whole = p.view->ImageToClientRect(-45, -30, 90, 60);
    const double s = zoom / 100.0;
    int wrong = 0;
    QPoint first;
    for (int y = picture.top(); y <= picture.bottom(); ++y) {
      for (int x = picture.left(); x <= picture.right(); ++x) {
        const int sx = int((x - whole.x()) / s), sy = int((y - whole.y()) / s);
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const QPoint q(sx + dx, sy + dy);
            near = output.rect().contains(q) && (output.pixel(q) & 0xFFFFFF) == (shown.pixel(x, y) & 0xFFFFFF);
          }
        if (!near && wrong++ == 0) first = QPoint(x, y);
      }
    }
    EXPECT_EQ(wrong, 0) << "first at " << first.x() << "," << first.y();
  }
}

// While the last of many frames is dragged, each paint makes only the rows
// the frame touches anew and keeps the rest of the last scene: what shows
// must be, pixel for pixel, what a view seeing that state for the first
// time shows, at shrunk and at 1:1 zooms, blurring inside and outside.
TEST(ViewPaint, ADraggedFrameShowsWhatAFreshViewShows) {
  struct Case {
    float zoom;  // 0: fitted (shrunk by less than half, drawn from the picture itself)
    int blurInside;
  };
  const QImage picture = Pattern(1200, 900);
  std::vector<BlurFrame> frames;
  for (int i = 0; i < 14; ++i) {
    frames.push_back(BlurFrame{i % 3 == 0 ? Rectangle : Ellipse, -560 + (i % 7) * 150, -400 + (i / 7) * 260 + (i % 2) * 70,
                               260 + 10 * i, 200 + 15 * (i % 4)});
  }
  frames.push_back(BlurFrame{Ellipse, -100, -90, 240, 170});  // dragged by its bottom-right corner
  for (const Case& c : {Case{0, 1}, Case{0, 0}, Case{30, 1}, Case{30, 0}, Case{100, 1}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " inside " << c.blurInside);
    LoneView v(QSize(800, 600));
    ASSERT_TRUE(v.ok);
    v.Open(picture);
    v.State().blurLevel = 6;
    v.State().blurInside = c.blurInside;
    v.State().frames = frames;
    v.view.GrowCanvasExtent();
    v.view.RecalcCanvas(true);
    if (c.zoom > 0) v.view.SetZoom(c.zoom, -1, -1, true);
    const BlurFrame& last = frames.back();
    const QRect outline = v.view.ImageToClientRect(last.x, last.y, last.width, last.height);
    const QPoint corner(outline.left() + outline.width(), outline.top() + outline.height());
    QTest::mouseMove(v.view.viewport(), corner - QPoint(20, 20));
    QTest::mouseMove(v.view.viewport(), corner);
    ASSERT_TRUE(v.view.hovering);
    QTest::mousePress(v.view.viewport(), Qt::LeftButton, {}, corner);
    ASSERT_TRUE(v.view.dragging);
    for (const QPoint step : {QPoint(9, 4), QPoint(37, 22), QPoint(-60, -41), QPoint(-3, 90), QPoint(120, -10)}) {
      QTest::mouseMove(v.view.viewport(), corner + step);
      const QImage shown = Shown(&v.view);

      LoneView fresh(QSize(800, 600));
      ASSERT_TRUE(fresh.ok);
      fresh.Open(picture);
      fresh.State().blurLevel = v.State().blurLevel;
      fresh.State().blurInside = v.State().blurInside;
      fresh.State().frames = v.State().frames;
      fresh.State().extent = v.State().extent;
      fresh.view.SetZoom(v.view.zoom, -1, -1, true);
      fresh.view.horizontalScrollBar()->setValue(v.view.scrollX);
      fresh.view.verticalScrollBar()->setValue(v.view.scrollY);
      fresh.view.hovering = 1;
      ASSERT_EQ(QPoint(fresh.view.scrollX, fresh.view.scrollY), QPoint(v.view.scrollX, v.view.scrollY));
      ASSERT_EQ(QPoint(fresh.view.originX, fresh.view.originY), QPoint(v.view.originX, v.view.originY));
      const QImage expected = Shown(&fresh.view);
      int wrong = 0;
      QPoint first;
      for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
          if (shown.pixel(x, y) != expected.pixel(x, y) && wrong++ == 0) first = QPoint(x, y);
        }
      }
      EXPECT_EQ(wrong, 0) << "step " << step.x() << "," << step.y() << ": first at " << first.x() << "," << first.y();
    }
    QTest::mouseRelease(v.view.viewport(), Qt::LeftButton, {}, corner + QPoint(120, -10));
  }
}

// A picture just opened has no frame, so none of its blurred copy shows:
// it is painted without waiting for the whole picture to be blurred. The
// copy is made as soon as anything needs it, and what is shown and saved
// is the same as ever: the picture itself, or with blurring outside, the
// whole picture blurred.
TEST(ViewPaint, APictureIsShownBeforeItIsBlurredAndSavedAsEver) {
  const QImage picture = Pattern(300, 200);
  Program p(picture);
  ASSERT_TRUE(p.ok);
  EXPECT_GT(p.view->paintCount, 0);
  EXPECT_EQ(p.doc->blurCount, 0);
  EXPECT_EQ(p.doc->CreateOutputBitmap(), picture.convertToFormat(QImage::Format_BGR888));

  p.State().blurInside = 0;
  p.view->Repaint();
  QImage blurred = picture.convertToFormat(QImage::Format_RGB32);
  imaging::GaussianBlurRGB32(blurred.constBits(), blurred.bytesPerLine(), blurred.bits(), blurred.bytesPerLine(),
                             blurred.width(), blurred.height(), p.State().blurLevel);
  EXPECT_EQ(p.doc->CreateOutputBitmap(), blurred.convertToFormat(QImage::Format_BGR888));
  const Mismatch m = CompareWithOutput(p.view, p.doc, qRgb(219, 215, 213));
  EXPECT_EQ(m.count, 0) << "first at " << m.first.x() << "," << m.first.y();
}

// On a big picture a new level shows at once: the view blurs the part it
// shows at the resolution it draws it from, while the whole picture is
// blurred on a thread of its own. A second level chosen while the first is
// still being blurred is the one saved; a save meanwhile waits for the
// whole blur, and once that is in, the view shows the output as ever.
TEST(ViewPaint, ABigPictureShowsANewLevelAtOnceAndSavesTheWholeBlur) {
  const QImage picture = Pattern(2400, 1800);
  QImage blurred = picture.convertToFormat(QImage::Format_RGB32);
  imaging::GaussianBlurRGB32(blurred.constBits(), blurred.bytesPerLine(), blurred.bits(), blurred.bytesPerLine(),
                             blurred.width(), blurred.height(), 12);
  // The largest difference between the view and the output (averaged down
  // to the view's size when shrunk), over the picture but its border.
  const auto worstDifference = [](CKelvoView& view, const QImage& shown, const QImage& output) {
    const QRect placed = view.ImageToClientRect(-(output.width() / 2), -(output.height() / 2), output.width(),
                                                output.height());
    const QRect picture = placed & QRect(0, 0, shown.width(), shown.height());
    const QImage expected = placed.size() == output.size()
                                ? output
                                : output.scaled(placed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int worst = 0;
    for (int y = picture.top() + 2; y < picture.bottom() - 1; ++y)
      for (int x = picture.left() + 2; x < picture.right() - 1; ++x) {
        const QRgb a = shown.pixel(x, y), b = expected.pixel(x - placed.x(), y - placed.y());
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    return worst;
  };
  struct Case {
    float zoom;  // 0: fitted
    int firstWorst, finalWorst;
  };
  for (const Case& c : {Case{0, 6, 3}, Case{100, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
    LoneView v(QSize(800, 600));
    ASSERT_TRUE(v.ok);
    v.Open(picture);
    v.State().blurInside = 0;  // no frame: the whole picture blurred
    if (c.zoom != 0) v.view.SetZoom(c.zoom, -1, -1, true);
    for (int level : {8, 12}) {
      v.State().blurLevel = level;
      v.view.Repaint();
    }
    const QImage first = Shown(&v.view);
    const QImage output = v.doc.CreateOutputBitmap();
    EXPECT_EQ(output, blurred.convertToFormat(QImage::Format_BGR888));
    EXPECT_LE(worstDifference(v.view, first, blurred), c.firstWorst);
    // The view learns of the whole copy from the event loop.
    for (int i = 0; i < 50 && worstDifference(v.view, Shown(&v.view), blurred) > c.finalWorst; ++i)
      QTest::qWait(20);
    EXPECT_LE(worstDifference(v.view, Shown(&v.view), blurred), c.finalWorst);
    EXPECT_TRUE(v.doc.BlurredBitmapReady());
  }
}

// On a big picture the mosaic and the fill from the surroundings are made
// behind the paint: a new style, level or frame returns to the window at
// once, the paint meanwhile showing the last copy made only where it hides
// anything and the fill colour elsewhere in the hidden area, never the
// picture itself; when the copy is made the view is the saved picture.
TEST(ViewPaint, ABigPictureIsHiddenBehindThePaintAndNeverShowsWhatItHides) {
  LoneView v(QSize(800, 600));
  ASSERT_TRUE(v.ok);
  const QImage picture = Pattern(2000, 1200);  // 2.4 megapixels
  v.Open(picture);
  const QRgb fill = qRgb(0x20, 0x50, 0xA0);
  v.State().fillColor = 0xFF000000u | fill;
  v.State().blurLevel = 8;
  v.State().frames = {BlurFrame{Rectangle, -200, -120, 200, 150}};
  v.view.SetZoom(100.0f, -1, -1, true);
  const auto waitForCopy = [&] {
    QTest::qWaitFor([&] { return v.doc.HiddenBitmapReady(); }, 120000);
    QCoreApplication::processEvents();
  };
  // How many pixels inside the frame show the picture's own colour there (a
  // few may, by chance, in a block mean or a smooth fill).
  const auto picturePixelsShown = [&](const BlurFrame& f) {
    const QImage shown = Shown(&v.view);
    const QRect r = v.view.ImageToClientRect(f.x, f.y, f.width, f.height);
    int leaked = 0;
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
      for (int x = r.left() + 1; x < r.right(); ++x) {
        const QPoint at = v.view.ClientToImage(x, y) + QPoint(1000, 600);
        leaked += (shown.pixel(x, y) & 0xFFFFFF) == (picture.pixel(at) & 0xFFFFFF);
      }
    }
    return leaked;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    bool pending;  // whether the copy is still being made after the repaint
  };
  const Step steps[] = {
      {"the mosaic chosen", [&] { v.State().hideStyle = kHideMosaic; }, true},
      {"a new block size", [&] { v.State().blurLevel = 24; }, true},
      {"a frame dragged, the mosaic kept", [&] { v.State().frames.back().width += 40; }, false},
      {"the fill from the surroundings chosen", [&] { v.State().hideStyle = kHideSurroundings; }, true},
      {"its frame dragged wider", [&] { v.State().frames.back().width += 60; }, true},
      {"its frame dragged taller", [&] { v.State().frames.back().height += 50; }, true},
      {"a new level", [&] { v.State().blurLevel = 40; }, true},
      {"the outside hidden", [&] { v.State().blurInside = 0; }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const int made = v.doc.hiddenCount;
    v.view.Repaint();
    EXPECT_EQ(!v.doc.HiddenBitmapReady(), step.pending);
    if (v.State().blurInside != 0) {
      const BlurFrame& f = v.State().frames.back();
      EXPECT_LT(picturePixelsShown(f) * 100, f.width * f.height);
    }
    waitForCopy();
    ASSERT_TRUE(v.doc.HiddenBitmapReady());
    EXPECT_EQ(v.doc.hiddenCount - made, step.pending ? 1 : 0);
    const Mismatch m = CompareWithOutput(&v.view, &v.doc, qRgb(219, 215, 213));
    EXPECT_EQ(m.count, 0) << "first at " << m.first.x() << "," << m.first.y() << ": " << std::hex << m.got
                          << " instead of " << m.want;
  }
}
