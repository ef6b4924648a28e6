// What a search's boxes become: frames in image coordinates, scaled back
// from the detector's grid, merged, padded, clipped, and left out where a
// frame is already drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/DetectFrames.h"

namespace {

using detect::Box;
using detect::Kind;

Box B(Kind kind, float x, float y, float w, float h, float scale = 1.0f) {
  Box b;
  b.kind = kind;
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  b.scale = scale;
  b.confidence = 0.9f;
  return b;
}

// Frames are given with their left/top in picture pixels here, so the
// table reads in the detector's terms; the test moves them to image
// coordinates (origin at the picture's centre).
struct Case {
  const char* what;
  std::vector<Box> boxes;
  std::vector<BlurFrame> existing;  // picture pixels
  std::vector<BlurFrame> expected;  // picture pixels
  int faces, texts, codes;
};

constexpr int kW = 1000, kH = 600;

BlurFrame ToImage(BlurFrame f) {
  f.x -= kW / 2;
  f.y -= kH / 2;
  return f;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const std::vector<Case> kCases = {
    // Text: a margin of a fifth of the height (at least 2) on every side.
    {"text word", {B(Kind::Text, 100, 100, 50, 20)}, {}, {{Rectangle, 96, 96, 58, 28}}, 0, 1, 0},
    {"small text keeps 2 px", {B(Kind::Text, 100, 100, 20, 6)}, {}, {{Rectangle, 98, 98, 24, 10}}, 0, 1, 0},
    // Codes: the symbol's own box, a fiftieth of the short side (at least
    // 2) around it for the edge's antialiasing.
    {"code", {B(Kind::Code, 200, 200, 100, 60)}, {}, {{Rectangle, 198, 198, 104, 64}}, 0, 0, 1},
    {"large code", {B(Kind::Code, 200, 100, 400, 300)}, {}, {{Rectangle, 194, 94, 412, 312}}, 0, 0, 1},
    // Faces: an ellipse whose box reaches a quarter of the width and 3/10
    // of the height beyond the face's box, so the ellipse takes its corners.
    {"face", {B(Kind::Face, 400, 200, 80, 100)}, {}, {{Ellipse, 380, 170, 120, 160}}, 1, 0, 0},
    // A box from a half-size copy doubles, its edges rounded outwards.
    {"scaled back", {B(Kind::Code, 100.5f, 50.25f, 40, 30, 0.5f)}, {}, {{Rectangle, 199, 98, 84, 65}}, 0, 0, 1},
    // Words of one line within a letter's height join; the next line and a
    // far word stay apart.
    {"one line merges",
     {B(Kind::Text, 100, 100, 50, 20), B(Kind::Text, 165, 102, 40, 18), B(Kind::Text, 100, 140, 50, 20),
      B(Kind::Text, 400, 100, 30, 20)},
     {},
     {{Rectangle, 96, 96, 113, 28}, {Rectangle, 96, 136, 58, 28}, {Rectangle, 396, 96, 38, 28}},
     0, 3, 0},
    // Lines set tight (a terminal): the next line's frame lies half under
    // this one's, and its lower half would stay bare without its own.
    {"tight lines keep their own frames",
     {B(Kind::Text, 100, 100, 400, 40), B(Kind::Text, 100, 133, 400, 30)},
     {},
     {{Rectangle, 92, 92, 416, 56}, {Rectangle, 94, 127, 412, 42}},
     0, 2, 0},
    // A word in tiny print beside a heading is not the heading's line.
    {"different sizes stay apart",
     {B(Kind::Text, 100, 100, 100, 60), B(Kind::Text, 205, 140, 30, 12)},
     {},
     {{Rectangle, 88, 88, 124, 84}, {Rectangle, 202, 137, 36, 18}},
     0, 2, 0},
    // The frontal and the profile cascade finding one face make one frame.
    {"face hits merge",
     {B(Kind::Face, 400, 200, 80, 80), B(Kind::Face, 410, 205, 80, 80), B(Kind::Face, 700, 200, 50, 50)},
     {},
     {{Ellipse, 377, 174, 136, 137}, {Ellipse, 687, 185, 76, 80}},
     2, 0, 0},
    // Rectangles stop at the picture's edge; a face's ellipse may reach past it.
    {"rectangle clipped", {B(Kind::Code, -20, 580, 60, 60)}, {}, {{Rectangle, 0, 578, 42, 22}}, 0, 0, 1},
    {"ellipse reaches past", {B(Kind::Face, 960, -10, 60, 60)}, {}, {{Ellipse, 945, -28, 90, 96}}, 1, 0, 0},
    // Found, counted, but framed already: no second frame over it.
    {"existing frame kept, not doubled",
     {B(Kind::Text, 100, 100, 50, 20), B(Kind::Face, 400, 200, 80, 100)},
     {{Rectangle, 90, 90, 70, 40}},
     {{Ellipse, 380, 170, 120, 160}},
     1, 1, 0},
    // The recogniser reads "words" into a code: the code's frame takes them.
    {"words in a code",
     {B(Kind::Text, 210, 210, 30, 10), B(Kind::Code, 200, 200, 100, 100)},
     {},
     {{Rectangle, 198, 198, 104, 104}},
     0, 0, 1},
    // A "word" read into a code's top modules joins no line beside it: the
    // word next to the code keeps a frame of its own, not one reaching
    // into the code.
    {"word beside a code",
     {B(Kind::Text, 210, 190, 80, 30), B(Kind::Text, 300, 192, 60, 28), B(Kind::Code, 200, 200, 100, 100)},
     {},
     {{Rectangle, 198, 198, 104, 104}, {Rectangle, 294, 186, 72, 40}},
     0, 1, 1},
    // A frame that covers less than half of the proposal does not stop it.
    {"small existing frame",
     {B(Kind::Code, 200, 200, 100, 60)},
     {{Ellipse, 200, 200, 20, 20}},
     {{Rectangle, 198, 198, 104, 64}},
     0, 0, 1},
    // Nothing sane comes of these: off the picture, empty, not numbers.
    {"insane boxes dropped",
     {B(Kind::Text, 2000, 100, 50, 20), B(Kind::Text, 10, 10, 0, 20), B(Kind::Code, kNaN, 10, 5, 5),
      B(Kind::Code, 10, 10, kInf, 5), B(Kind::Face, 10, 10, 50, 50, 0.0f), B(Kind::Face, 10, 10, -5, 50)},
     {},
     {},
     0, 0, 0},
    // A huge box from a broken scale still gives 32-bit frames on the picture.
    {"huge box clipped", {B(Kind::Code, -1e9f, -1e9f, 3e9f, 3e9f)}, {}, {{Rectangle, 0, 0, kW, kH}}, 0, 0, 1},
};

TEST(DetectFrames, BoxesBecomeFrames) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<BlurFrame> existing;
    for (const BlurFrame& f : c.existing) existing.push_back(ToImage(f));
    const ProposedFrames got = ProposeFrames(c.boxes, kW, kH, existing);
    std::vector<BlurFrame> expected;
    for (const BlurFrame& f : c.expected) expected.push_back(ToImage(f));
    ASSERT_EQ(got.frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const BlurFrame& g = got.frames[i];
      const BlurFrame& e = expected[i];
      EXPECT_EQ(g, e) << "frame " << i << ": got kind " << g.kind << " at " << g.x + kW / 2 << ","
                      << g.y + kH / 2 << " " << g.width << "x" << g.height << "; expected " << e.x + kW / 2
                      << "," << e.y + kH / 2 << " " << e.width << "x" << e.height;
    }
    EXPECT_EQ(got.faces, c.faces);
    EXPECT_EQ(got.texts, c.texts);
    EXPECT_EQ(got.codes, c.codes);
  }
}

// Frames padded from boxes cover every pixel of the boxes, whatever the
// grid's scale: the hiding must not leave an object's edge bare.
TEST(DetectFrames, FramesCoverTheirBoxes) {
  for (float scale : {0.1f, 0.333f, 0.5f, 1.0f, 1.7f}) {
    for (Kind kind : {Kind::Text, Kind::Code, Kind::Face}) {
      const Box box = B(kind, 37.3f, 41.9f, 23.7f, 17.2f, scale);
      const ProposedFrames got = ProposeFrames({box}, kW, kH, {});
      ASSERT_EQ(got.frames.size(), 1u);
      const BlurFrame f = got.frames[0];
      const double left = box.x / scale, top = box.y / scale;
      const double right = (box.x + box.width) / scale, bottom = (box.y + box.height) / scale;
      const double fl = f.x + kW / 2, ft = f.y + kH / 2, fr = fl + f.width, fb = ft + f.height;
      if (kind == Kind::Face) {
        // Every corner of the box inside the inscribed ellipse.
        const double cx = (fl + fr) / 2, cy = (ft + fb) / 2, a = f.width / 2.0, b = f.height / 2.0;
        for (double x : {left, right}) {
          for (double y : {top, bottom}) {
            EXPECT_LE(std::pow((x - cx) / a, 2) + std::pow((y - cy) / b, 2), 1.0) << scale;
          }
        }
      } else {
        EXPECT_LE(fl, std::floor(left)) << scale;
        EXPECT_LE(ft, std::floor(top)) << scale;
        EXPECT_GE(fr, std::ceil(right)) << scale;
        EXPECT_GE(fb, std::ceil(bottom)) << scale;
      }
    }
  }
}

}  // namespace
