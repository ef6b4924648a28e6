// Composing the finished picture: the picture outside the clip, the blurred
// copy inside it, with a hard edge between them.
#include <QPainter>
#include <gtest/gtest.h>

#include "document/KelvoDoc.h"
#include "imaging/ImageOps.h"
#include "test_support.h"

namespace {

// A picture with enough texture that the blurred copy differs from it almost
// everywhere.
QImage Texture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  // The cells are 2 pixels wide and 3 high: at (0,0) the sum is 0, giving the second colour, and
  // at (2,0) it is 1, giving the first. Adding x and y to the green channel makes cells differ
  // along the picture too. 20 + x must stay within 255 and 200 - y must not go below 0, so sizes
  // have to stay moderate.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, ((x / 2 + y / 3) % 2) ? qRgb(250, 20 + x, 5) : qRgb(10, 200 - y, 240));
  return img;
}

class Render : public ::testing::Test {
 protected:
  // Sets the current state directly, without RecordChange, so no history entry is made and a test
  // can alter frames, side and level through state().
  void Load(const QImage& picture, int level = 20) {
    auto holder = std::make_shared<CBitmapHolder>();
    ASSERT_TRUE(holder->LoadFromBitmap(picture));
    doc.history.current = std::make_shared<CUndoItem>();
    doc.history.current->image = holder;
    doc.history.current->blurLevel = level;
    sharp = holder->bitmap;
    // This first request also fills the document's cache, so blurCount is already 1 when Load
    // returns. Sources compares against this copy, which matches the output only while blurLevel
    // keeps the value loaded here.
    blurred = doc.GetBlurredBitmap();
    ASSERT_FALSE(blurred.isNull());
  }
  // Needs a prior Load, because a new document has no current state to refer to.
  CUndoItem& state() { return *doc.history.current; }

  // Which source each output pixel came from: 'S' sharp, 'B' blurred,
  // '?' neither (a mix), '=' both are equal there.
  QVector<char> Sources(const QImage& out) const {
    QVector<char> src(out.width() * out.height());
    const QImage o = out.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) {
        // Forcing the alpha bits on makes the comparisons depend on colour alone.
        const QRgb p = o.pixel(x, y) | 0xFF000000, s = sharp.pixel(x, y) | 0xFF000000,
                   b = blurred.pixel(x, y) | 0xFF000000;
        // Equality of the two sources is tested first; otherwise such a pixel would count as 'S'
        // and could fail a test that expects blur there.
        src[y * out.width() + x] = s == b ? '=' : p == s ? 'S' : p == b ? 'B' : '?';
      }
    }
    return src;
  }

  CKelvoDoc doc;
  QImage sharp, blurred;
};

TEST_F(Render, OutputIs24BitAndThePicturesSize) {
  Load(Texture(31, 17));
  const QImage out = doc.CreateOutputBitmap();
  EXPECT_EQ(out.format(), QImage::Format_BGR888);
  EXPECT_EQ(out.size(), QSize(31, 17));
  EXPECT_TRUE(CKelvoDoc().CreateOutputBitmap().isNull());  // no picture, no output
}

TEST_F(Render, NoFramesGiveThePictureInsideAndTheBlurOutside) {
  Load(Texture(40, 30));
  // A new item has blurInside 1, and with no frames nothing is inside. With 0 the blurred side is
  // everything outside the frames, here the whole picture.
  EXPECT_FALSE(Sources(doc.CreateOutputBitmap()).contains('B'));
  state().blurInside = 0;
  EXPECT_FALSE(Sources(doc.CreateOutputBitmap()).contains('S'));
}

TEST_F(Render, RectanglesAreBlurredExactlyOverTheirPixels) {
  // Image coordinates: column c is x = c - W/2.
  const int W = 41, H = 30;
  Load(Texture(W, H));
  // The frames cover x -10..1, y -8..1 and x -2..6, y -3..8. They overlap at x -2..1, y -3..1,
  // where the blur must remain rather than cancel out.
  state().frames = {BlurFrame{Rectangle, -10, -8, 12, 10}, BlurFrame{Rectangle, -2, -3, 9, 12}};
  auto insideAny = [&](int c, int r) {
    const int x = c - W / 2, y = r - H / 2;
    for (const BlurFrame& f : state().frames)
      if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) return true;
    return false;
  };
  for (int inside : {1, 0}) {
    state().blurInside = inside;
    const QVector<char> src = Sources(doc.CreateOutputBitmap());
    for (int r = 0; r < H; ++r) {
      for (int c = 0; c < W; ++c) {
        const char got = src[r * W + c];
        if (got == '=') continue;
        // With inside 1 a covered pixel must be blurred; with inside 0 the comparison flips, so an
        // uncovered one must be.
        const bool blurredHere = insideAny(c, r) == (inside == 1);
        ASSERT_EQ(got, blurredHere ? 'B' : 'S') << "pixel " << c << "," << r << " inside=" << inside;
      }
    }
  }
}

TEST_F(Render, EllipseLeavesItsCornersAndTheSidesAreExactComplements) {
  const int W = 64, H = 48;
  Load(Texture(W, H));
  // The second ellipse spans x 5..34 and y 0..29, past the right and bottom edges at 31 and 23,
  // and overlaps the first.
  state().frames = {BlurFrame{Ellipse, -20, -15, 40, 30}, BlurFrame{Ellipse, 5, 0, 30, 30}};
  state().blurInside = 1;
  const QVector<char> in = Sources(doc.CreateOutputBitmap());
  state().blurInside = 0;
  const QVector<char> out = Sources(doc.CreateOutputBitmap());
  auto at = [&](const QVector<char>& v, int x, int y) { return v[(y + H / 2) * W + (x + W / 2)]; };
  // The first ellipse's rectangle corners stay sharp inside, blurred outside.
  EXPECT_EQ(at(in, -19, -14), 'S');
  EXPECT_EQ(at(out, -19, -14), 'B');
  EXPECT_EQ(at(in, 0, 0), 'B');
  EXPECT_EQ(at(out, 0, 0), 'S');
  int blurredIn = 0;
  for (int i = 0; i < in.size(); ++i) {
    // A '?' would mean a softened edge that blends both sources.
    ASSERT_NE(in[i], '?') << "mixed pixel at " << i;
    ASSERT_NE(out[i], '?') << "mixed pixel at " << i;
    if (in[i] == '=') continue;
    ASSERT_NE(in[i], out[i]) << "pixel " << i << " is on the same side both ways";
    blurredIn += in[i] == 'B';
  }
  // The first ellipse alone covers about 942 pixels (pi * 20 * 15), so 600 leaves room for those
  // where both sources are equal.
  EXPECT_GT(blurredIn, 600);
}

TEST_F(Render, FrameBeyondThePictureShowsOnlyItsPartOverThePicture) {
  const int W = 20, H = 10;
  Load(Texture(W, H));
  state().frames = {BlurFrame{Rectangle, 5, -50, 100, 100}};  // covers x >= 5 and beyond
  const QImage out = doc.CreateOutputBitmap();
  EXPECT_EQ(out.size(), QSize(W, H));
  const QVector<char> src = Sources(out);
  // Column c has x = c - 10, so columns 15 to 19 are blurred, in every row, since y runs only from
  // -5 to 4.
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c)
      if (src[r * W + c] != '=') ASSERT_EQ(src[r * W + c], c - W / 2 >= 5 ? 'B' : 'S');
}

TEST_F(Render, LevelZeroOutputEqualsThePicture) {
  const QImage picture = Texture(17, 9);
  Load(picture, 0);
  // This frame covers the whole picture: x -8..8 and y -4..4. The images are compared directly
  // because Sources would report only '=' when both sources match.
  state().frames = {BlurFrame{Rectangle, -8, -4, 17, 9}};
  EXPECT_EQ(doc.CreateOutputBitmap(), picture.convertToFormat(QImage::Format_BGR888));
}

TEST_F(Render, TheCacheHoldsOneLevelAndUndoLeavesItAlone) {
  Load(Texture(16, 16), 20);
  EXPECT_EQ(doc.blurCount, 1);
  doc.GetBlurredBitmap();
  EXPECT_EQ(doc.blurCount, 1);
  state().blurLevel = 30;
  doc.GetBlurredBitmap();
  state().blurLevel = 20;
  doc.GetBlurredBitmap();
  // One blur from Load, one for level 30, and one more for level 20, which the cache no longer
  // held.
  EXPECT_EQ(doc.blurCount, 3);
  // A new document empties the cache.
  doc.OnNewDocument();
  EXPECT_TRUE(doc.blurredCache.isNull());
  EXPECT_TRUE(doc.GetBlurredBitmap().isNull());
}

// A frame hides at least every pixel whose centre lies inside its ellipse,
// however small, and nothing outside its rectangle.
TEST_F(Render, EllipsesHideEveryPixelWhoseCentreIsInside) {
  Load(Texture(64, 48), 3);
  const int w = 64, h = 48;
  const QRect frames[] = {{3, 2, 6, 6}, {-10, -8, 5, 7}, {-30, -20, 41, 29}, {0, 0, 2, 3}, {-20, 5, 17, 4}};
  for (const QRect& f : frames) {
    SCOPED_TRACE(testing::Message() << f.width() << " x " << f.height());
    state().frames = {BlurFrame{Ellipse, f.x(), f.y(), f.width(), f.height()}};
    state().blurInside = 1;
    const QVector<char> src = Sources(doc.CreateOutputBitmap());
    // The frame in the picture's pixels (the document's origin is its centre).
    const double cx = w / 2 + f.x() + f.width() / 2.0, cy = h / 2 + f.y() + f.height() / 2.0;
    const double a = f.width() / 2.0, b = f.height() / 2.0;
    int inside = 0, missed = 0, outsideBox = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const char s = src[y * w + x];
        // Tests the pixel's centre, hence the 0.5. For the 2 x 3 frame the centre is (33, 25.5),
        // so pixel (32,24) gives 0.25 + 0.44 = 0.69 and is inside.
        const double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
        if (dx * dx + dy * dy <= 1) {
          ++inside;
          if (s == 'S' || s == '?') ++missed;
        } else if (s == 'B' && !QRectF(cx - a, cy - b, 2 * a, 2 * b).contains(x + 0.5, y + 0.5)) {
          // Blur outside the ellipse but within its rectangle is accepted; only blur beyond the
          // rectangle counts here.
          ++outsideBox;
        }
      }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(missed, 0) << "of " << inside << " pixels inside the ellipse";
    EXPECT_EQ(outsideBox, 0);
  }
}

}  // namespace
