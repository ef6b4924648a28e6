#pragma once
// A boosted cascade of Haar features, read from the library's trained files
// and run over windows here rather than through the library's own search:
// that search makes its own reduced copy and sums for each cascade, reads
// every window of a scale, and knows one cascade at a time. Here the
// frontal cascade, the profile one and the profile one mirrored read the
// same sums of the same reduced copy, window by window.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace detect {

// The sums a cascade reads: the integral images of a grey picture (one row
// and column more than it), the squares summed modulo 2^32 (a window's
// difference of four of them is still exact). The windows move by
// `stride` pixels; the columns are dealt out over `stride` planes
// (column c to plane c % stride, at c / stride), so that the sums of
// neighbouring windows lie side by side and are read together.
struct Integral {
  std::vector<int32_t> sum;
  std::vector<uint32_t> squares;
  int width = 0, height = 0;  // the picture's
  int stride = 1;
  int step = 0;  // a plane's row, in elements
  int plane = 0;  // a plane, in elements
  // Sets them for the `width` × `height` grey pixels at `pixels`, rows
  // `bytes` apart, in planes `step` × `rows` elements large (at least
  // (width + 1) / stride rounded up × height + 1).
  void Make(const uint8_t* pixels, int width, int height, size_t bytes, int stride, int step, int rows);
  // Where the window `x` steps along row `y` starts.
  int At(int x, int y) const { return y * step + x; }
};

class FaceCascade {
 public:
  // Reads a cascade of Haar features with single-split weak classifiers
  // (the frontal and the profile face cascades); false for any other kind
  // or an unreadable file.
  bool Load(const std::string& path);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The cascade set out for sums laid out as `sums` (their stride, step
  // and planes; any picture in that layout), mirrored left to right or
  // not: ready to run on any window of them.
  struct Ready;
  // A stage: its weak classifiers, and the sum of their votes a window
  // needs to pass.
  struct Stage {
    int count;
    float threshold;
  };
  Ready For(const Integral& sums, bool mirrored) const;

 private:
  struct Rect {
    int x, y, width, height;
    float weight;
  };
  struct Feature {
    Rect rects[3];
    int count = 0;
  };
  struct Stump {
    int feature;
    float threshold, left, right;
  };
  int width_ = 0, height_ = 0;
  std::vector<Feature> features_;
  std::vector<Stump> stumps_;
  std::vector<Stage> stages_;
  friend struct Ready;
};

struct FaceCascade::Ready {
  struct Stump {
    int offsets[12];  // the rectangles' corners, from the window's top left
    float weights[3];
    float threshold, left, right;
  };
  int width = 0, height = 0;
  int norm[4] = {};  // the corners of the window less its edge
  double area = 0;
  int reach = 0;  // the farthest corner read, from the window's top left
  std::vector<Stump> stumps;
  std::vector<FaceCascade::Stage> stages;
  // Runs the `count` windows from `at` (from Integral::At) on, one step
  // apart, and calls `hit(i, weight)` for the i-th of them that passes
  // every stage, `weight` being the last stage's sum. Neighbouring windows
  // are read side by side. A window flatter than the cascade's training
  // accepts (a deviation of 10 grey levels or less) passes none, as in the
  // library's own search.
  template <typename Hit>
  void RunRow(const Integral& sums, int at, int count, Hit&& hit) const {
    int passed[kLanes];
    float weights[kLanes];
    for (int i = 0; i < count; i += kLanes) {
      const int n = RunLanes(sums, at + i, std::min(kLanes, count - i), passed, weights);
      for (int k = 0; k < n; ++k) hit(i + passed[k], double(weights[k]));
    }
  }
  static constexpr int kLanes = 8;

 private:
  // Up to kLanes windows side by side; returns how many passed, their
  // lanes in `passed`.
  int RunLanes(const Integral& sums, int at, int count, int* passed, float* weights) const;
};

}  // namespace detect
