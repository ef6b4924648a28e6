#include "detect/Strokes.h"

#include <algorithm>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace detect {
namespace {

// Letters from 6 px (small print) to 160 px high; a shape taller is a
// picture's part, not a letter.
constexpr int kMinHeight = 6, kMaxHeight = 160;
// The neighbourhood of the local threshold, and how far from its mean a
// pixel must be to be ink: a grey label on white and white print on a
// coloured bubble both stand out against their own surroundings.
constexpr int kBlock = 31;
constexpr double kOffset = 12;

struct Shape {
  int x, y, width, height;
  int Right() const { return x + width; }
  float CentreY() const { return float(y) + float(height) / 2.0f; }
};

int Find(std::vector<int>& parent, int i) {
  while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
  return i;
}

// Letter-like shapes of one polarity: `ink` is 255 where the ink is.
std::vector<Shape> Shapes(const cv::Mat& ink) {
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  std::vector<Shape> shapes;
  for (int i = 1; i < n; ++i) {
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    if (h < kMinHeight || h > kMaxHeight || w > 2 * h || area < 8) continue;
    // Strokes fill part of their box: a solid block or a lone line is none.
    const double fill = double(area) / (double(w) * double(h));
    if (fill < 0.08 || fill > 0.9) continue;
    shapes.push_back({stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), w, h});
  }
  return shapes;
}

// Shapes of about one height, on one line, no further apart than a letter
// or two, make a row.
void Rows(std::vector<Shape> shapes, std::vector<Box>& rows, const Control& control) {
  std::sort(shapes.begin(), shapes.end(), [](const Shape& a, const Shape& b) { return a.x < b.x; });
  std::vector<int> parent(shapes.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t i = 0; i < shapes.size(); ++i) {
    if ((i & 0xFFF) == 0 && control.Cancelled()) return;
    const Shape& a = shapes[i];
    for (size_t j = i + 1; j < shapes.size() && shapes[j].x <= a.Right() + 2 * a.height; ++j) {
      const Shape& b = shapes[j];
      const int hi = std::max(a.height, b.height), lo = std::min(a.height, b.height);
      if (2 * lo < hi || std::abs(a.CentreY() - b.CentreY()) > 0.4f * float(hi)) continue;
      if (b.x - a.Right() > hi) continue;
      parent[size_t(Find(parent, int(i)))] = Find(parent, int(j));
    }
  }
  std::vector<int> count(shapes.size(), 0);
  std::vector<cv::Rect> box(shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    const int r = Find(parent, int(i));
    const cv::Rect s(shapes[i].x, shapes[i].y, shapes[i].width, shapes[i].height);
    box[size_t(r)] = count[size_t(r)]++ ? (box[size_t(r)] | s) : s;
  }
  for (size_t r = 0; r < shapes.size(); ++r) {
    if (count[r] < kStrokeRowShapes) continue;
    Box b;
    b.kind = Kind::Strokes;
    b.x = float(box[r].x);
    b.y = float(box[r].y);
    b.width = float(box[r].width);
    b.height = float(box[r].height);
    b.confidence = 0;
    rows.push_back(b);
  }
}

}  // namespace

std::vector<Box> FindTextLikeStrokes(const PictureView& picture, const Control& control) {
  std::vector<Box> rows;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return rows;
  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  cv::Mat gray, ink;
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  // Dark print on light, then light print on dark.
  for (int pass = 0; pass < 2 && !control.Cancelled(); ++pass) {
    cv::adaptiveThreshold(gray, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C,
                          pass == 0 ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY, kBlock,
                          pass == 0 ? kOffset : -kOffset);
    if (control.Cancelled()) break;
    Rows(Shapes(ink), rows, control);
    control.Report(0.5f * float(pass + 1));
  }
  return rows;
}

}  // namespace detect
