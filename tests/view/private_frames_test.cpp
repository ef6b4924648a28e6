// What 個人情報を探す's boxes become: a frame over each detail's own
// characters (never merged into a line), counted once per detail by kind,
// and left out only where a frame already covers all of it.
#include <gtest/gtest.h>

#include "view/DetectFrames.h"

namespace {

using detect::Detail;

constexpr int kW = 1000, kH = 600;

detect::Box Detail_(Detail kind, float x, float y, float w, float h, bool continued = false) {
  detect::Box b;
  b.kind = detect::Kind::Private;
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  b.confidence = 1;
  b.detail = int(kind);
  b.continued = continued;
  return b;
}

BlurFrame Picture(int x, int y, int w, int h) { return BlurFrame{Rectangle, x - kW / 2, y - kH / 2, w, h}; }

TEST(PrivateFrames, EachDetailItsOwnFrameCountedOnce) {
  // An address over two lines, and a phone number a blank after it on the
  // second line: three frames, two details. Boxes 24 px high get 4 px
  // left and right, 5 px above and below.
  const std::vector<detect::Box> boxes = {
      Detail_(Detail::Email, 500, 100, 300, 24), Detail_(Detail::Email, 100, 130, 120, 24, true),
      Detail_(Detail::Phone, 232, 130, 200, 24)};
  const ProposedFrames p = ProposeFrames(boxes, kW, kH, {});
  ASSERT_EQ(p.frames.size(), 3u);
  EXPECT_EQ(p.frames[0], Picture(496, 95, 308, 34));
  EXPECT_EQ(p.frames[1], Picture(96, 125, 128, 34));
  EXPECT_EQ(p.frames[2], Picture(228, 125, 208, 34));
  EXPECT_EQ(p.details[size_t(Detail::Email)], 1);
  EXPECT_EQ(p.details[size_t(Detail::Phone)], 1);
  EXPECT_EQ(p.texts, 0);
}

TEST(PrivateFrames, OnlyAFrameOverAllOfItMakesItsOwnNeedless) {
  const std::vector<detect::Box> boxes = {Detail_(Detail::Card, 100, 100, 200, 20)};
  // A line frame from an earlier すべて探す over all of it: nothing new,
  // still counted.
  ProposedFrames p = ProposeFrames(boxes, kW, kH, {Picture(80, 90, 300, 40)});
  EXPECT_TRUE(p.frames.empty());
  EXPECT_EQ(p.details[size_t(Detail::Card)], 1);
  // A frame over most of it leaves the rest readable: the detail gets its own.
  p = ProposeFrames(boxes, kW, kH, {Picture(80, 90, 180, 40)});
  EXPECT_EQ(p.frames.size(), 1u);
}

}  // namespace
