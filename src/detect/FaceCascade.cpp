/*
 * Reads a trained cascade into flat tables and runs it over eight neighbouring windows at a time
 * on integral sums. Load fills the tables, Integral::Make lays out the sums, and For turns each
 * rectangle's corners into element offsets for that layout, which RunLanes adds to a window's
 * start. A Ready therefore fits any Integral with the same stride, step and plane, and no other.
 * The stumps stand in one list in stage order while a stage holds just its count, so both are
 * walked together from the front.
 */
#include "detect/FaceCascade.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>

namespace detect {

void Integral::Make(const uint8_t* pixels, int w, int h, size_t bytes, int windowStride, int rowStep, int rows) {
  width = w;
  height = h;
  stride = windowStride;
  step = rowStep;
  plane = step * rows;
  // Room past the end for the windows read side by side beyond a row's last.
  const size_t size = size_t(plane) * size_t(stride) + 64;
  // The buffers grow but are not cleared for a smaller picture, so elements beyond its own columns
  // and rows may hold an earlier picture's sums; windows that count must lie inside it.
  if (sum.size() < size) {
    sum.assign(size, 0);
    squares.assign(size, 0u);
  }
  // At stride 2, column 5 goes to plane 1 at index 2 and column 7 beside it at index 3: the same
  // corner of two neighbouring windows.
  const auto put = [&](int x, int y, int32_t v, uint32_t q) {
    const size_t at = size_t(x % stride) * size_t(plane) + size_t(y) * size_t(step) + size_t(x / stride);
    sum[at] = v;
    squares[at] = q;
  };
  // Running totals per column: after row y, above[x + 1] is the sum of rows 0 to y over columns 0
  // to x, and above[0] stays 0. The signed sums have room for 2^31 / 255, about 8.4 million, white
  // pixels.
  std::vector<int32_t> above(size_t(w) + 1, 0);
  std::vector<uint32_t> aboveSq(size_t(w) + 1, 0u);
  for (int x = 0; x <= w; ++x) put(x, 0, 0, 0u);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = pixels + size_t(y) * bytes;
    int32_t s = 0;
    uint32_t q = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = row[x];
      s += int32_t(v);
      q += v * v;
      above[size_t(x) + 1] += s;
      aboveSq[size_t(x) + 1] += q;
    }
    int32_t* sums = sum.data() + size_t(y + 1) * size_t(step);
    uint32_t* sq = squares.data() + size_t(y + 1) * size_t(step);
    for (int p = 0; p < stride; ++p) {
      int32_t* to = sums + size_t(p) * size_t(plane);
      uint32_t* toSq = sq + size_t(p) * size_t(plane);
      for (int x = p, i = 0; x <= w; x += stride, ++i) {
        to[i] = above[size_t(x)];
        toSq[i] = aboveSq[size_t(x)];
      }
    }
  }
}

// After false the tables may be partly filled, so nothing may be run from them until a later call
// returns true.
bool FaceCascade::Load(const std::string& path) {
  cv::FileStorage file;
  try {
    if (!file.open(path, cv::FileStorage::READ)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  const cv::FileNode root = file["cascade"];
  if (root.empty() || std::string(root["stageType"]) != "BOOST" || std::string(root["featureType"]) != "HAAR") {
    return false;
  }
  width_ = int(root["width"]);
  height_ = int(root["height"]);
  // For trims a pixel off each side to measure contrast, which must leave an area above zero.
  if (width_ <= 2 || height_ <= 2) return false;
  features_.clear();
  stumps_.clear();
  stages_.clear();
  for (const cv::FileNode& f : root["features"]) {
    Feature feature;
    // Tilted rectangles need sums along diagonals, which Integral does not hold.
    if (!f["tilted"].empty() && int(f["tilted"]) != 0) return false;
    for (const cv::FileNode& r : f["rects"]) {
      if (feature.count == 3 || r.size() != 5) return false;
      std::vector<float> v;
      r >> v;
      Rect& rect = feature.rects[feature.count++];
      rect = {int(v[0]), int(v[1]), int(v[2]), int(v[3]), v[4]};
      if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.x + rect.width > width_ ||
          rect.y + rect.height > height_) {
        return false;
      }
    }
    if (feature.count < 2) return false;
    features_.push_back(feature);
  }
  for (const cv::FileNode& s : root["stages"]) {
    // The library takes a hundred-thousandth off each stage's threshold,
    // so that a sum equal to it within rounding passes.
    Stage stage{0, float(s["stageThreshold"]) - 1e-5f};
    for (const cv::FileNode& w : s["weakClassifiers"]) {
      std::vector<float> nodes, leaves;
      w["internalNodes"] >> nodes;
      w["leafValues"] >> leaves;
      // One split, both sides leaves: the only kind read here.
      if (nodes.size() != 4 || leaves.size() != 2 || nodes[0] != 0 || nodes[1] != -1) return false;
      const int feature = int(nodes[2]);
      if (feature < 0 || feature >= int(features_.size())) return false;
      stumps_.push_back({feature, nodes[3], leaves[0], leaves[1]});
      ++stage.count;
    }
    stages_.push_back(stage);
  }
  return !stages_.empty();
}

FaceCascade::Ready FaceCascade::For(const Integral& sums, bool mirrored) const {
  Ready ready;
  ready.width = width_;
  ready.height = height_;
  const int stride = sums.stride, step = sums.step, plane = sums.plane;
  // A window starts on a multiple of the stride, so a corner's plane is the same for every window.
  // With stride 2, step 50 and plane 1000, corner (5, 3) is 1000 + 150 + 2 = 1152 elements from
  // the start.
  const auto corner = [&](int x, int y) { return (x % stride) * plane + y * step + x / stride; };
  const auto corners = [&](Rect r, int* out) {
    // In a 24-pixel window a rectangle at 2, 6 wide, moves to 16; the corners are still taken left
    // to right, so the signs of the sum hold.
    if (mirrored) r.x = width_ - r.x - r.width;
    out[0] = corner(r.x, r.y);
    out[1] = corner(r.x + r.width, r.y);
    out[2] = corner(r.x, r.y + r.height);
    out[3] = corner(r.x + r.width, r.y + r.height);
  };
  const Rect norm{1, 1, width_ - 2, height_ - 2, 0};
  corners(norm, ready.norm);
  ready.area = double(norm.width) * norm.height;
  // Offsets grow with y, so the bottom row holds the farthest corner; which column it is depends
  // on the planes, so each is tried.
  for (int x = 0; x <= width_; ++x) ready.reach = std::max(ready.reach, corner(x, height_));
  ready.stages = stages_;
  ready.stumps.reserve(stumps_.size());
  for (const Stump& s : stumps_) {
    Ready::Stump out{};
    const Feature& f = features_[size_t(s.feature)];
    for (int i = 0; i < 3; ++i) {
      if (i < f.count) {
        corners(f.rects[i], out.offsets + 4 * i);
        out.weights[i] = f.rects[i].weight;
      } else {
        // Read as an empty rectangle, weighed by nothing.
        for (int k = 0; k < 4; ++k) out.offsets[4 * i + k] = out.offsets[k];
        out.weights[i] = 0;
      }
    }
    out.threshold = s.threshold;
    out.left = s.left;
    out.right = s.right;
    ready.stumps.push_back(out);
  }
  return ready;
}

namespace {

// The vectors never cross a call: a helper function taking or returning
// one would pass it differently in the two builds of RunSideBySide (and
// clang refuses that outright), so loads and the any-lane test are macros.
#pragma GCC diagnostic ignored "-Wpsabi"
using Ints = int32_t __attribute__((vector_size(32)));
using Unsigned = uint32_t __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(32)));
static_assert(sizeof(Ints) / sizeof(int32_t) == FaceCascade::Ready::kLanes, "one lane a window");

#define VELMORA_LOAD(V, p)                 \
  __extension__({                          \
    V loaded_;                             \
    std::memcpy(&loaded_, (p), sizeof(V)); \
    loaded_;                               \
  })
#define VELMORA_ANY(v)                                \
  __extension__({                                     \
    uint64_t bits_[4];                                \
    std::memcpy(bits_, &(v), sizeof bits_);           \
    (bits_[0] | bits_[1] | bits_[2] | bits_[3]) != 0; \
  })

}  // namespace

// Built for the processors with 256-bit vectors too, chosen when the
// program starts; the same results either way.
__attribute__((target_clones("avx2", "default"))) static int RunSideBySide(const FaceCascade::Ready& c,
                                                                           const Integral& sums, int at, int count,
                                                                           int* passed, float* weights) {
  constexpr int kLanes = FaceCascade::Ready::kLanes;
  const int32_t* s = sums.sum.data() + at;
  const uint32_t* q = sums.squares.data() + at;
  const Ints total = VELMORA_LOAD(Ints, s + c.norm[0]) - VELMORA_LOAD(Ints, s + c.norm[1]) -
                     VELMORA_LOAD(Ints, s + c.norm[2]) + VELMORA_LOAD(Ints, s + c.norm[3]);
  const Unsigned squares = VELMORA_LOAD(Unsigned, q + c.norm[0]) - VELMORA_LOAD(Unsigned, q + c.norm[1]) -
                           VELMORA_LOAD(Unsigned, q + c.norm[2]) + VELMORA_LOAD(Unsigned, q + c.norm[3]);
  // The windows' contrast, 1 / (area × deviation), for all lanes at once:
  // in double, where the integers' products are exact. A window whose
  // deviation is 10 grey levels or less is too flat to read.
  double spread[kLanes];
  float normings[kLanes];
  Ints alive{};
  // This is area² × variance, so area * n below is 1 / deviation: a deviation of 20 gives 0.05 and
  // is read, one of 8 gives 0.125 and is not. The floor of 1 keeps the root and the division
  // defined for a flat window, which spread > 0 then turns away.
  for (int k = 0; k < kLanes; ++k) spread[k] = c.area * double(squares[k]) - double(total[k]) * double(total[k]);
  for (int k = 0; k < kLanes; ++k) {
    const float n = float(1.0 / std::sqrt(std::max(spread[k], 1.0)));
    normings[k] = n;
    // Lanes from count on were loaded past the row's last window and must not report a hit.
    alive[k] = k < count && spread[k] > 0 && c.area * n < 0.1 ? -1 : 0;
  }
  if (!VELMORA_ANY(alive)) return 0;
  const Floats norming = VELMORA_LOAD(Floats, normings);
  const FaceCascade::Ready::Stump* stump = c.stumps.data();
  // Every stage side by side, to the end: the lanes turned away still
  // take their turn, yet reading the windows left one by one took twice
  // the time.
  Floats sum{};
  for (const FaceCascade::Stage& stage : c.stages) {
    sum = Floats{};
    for (int i = 0; i < stage.count; ++i, ++stump) {
      const int* o = stump->offsets;
      const Ints a = VELMORA_LOAD(Ints, s + o[0]) - VELMORA_LOAD(Ints, s + o[1]) - VELMORA_LOAD(Ints, s + o[2]) +
                     VELMORA_LOAD(Ints, s + o[3]);
      const Ints b = VELMORA_LOAD(Ints, s + o[4]) - VELMORA_LOAD(Ints, s + o[5]) - VELMORA_LOAD(Ints, s + o[6]) +
                     VELMORA_LOAD(Ints, s + o[7]);
      Floats v = stump->weights[0] * __builtin_convertvector(a, Floats) +
                 stump->weights[1] * __builtin_convertvector(b, Floats);
      // Features of two rectangles carry a zero third weight, which spares four loads.
      if (stump->weights[2] != 0.0f) {
        const Ints d = VELMORA_LOAD(Ints, s + o[8]) - VELMORA_LOAD(Ints, s + o[9]) - VELMORA_LOAD(Ints, s + o[10]) +
                       VELMORA_LOAD(Ints, s + o[11]);
        v += stump->weights[2] * __builtin_convertvector(d, Floats);
      }
      v *= norming;
      const Floats left = Floats{} + stump->left, right = Floats{} + stump->right;
      sum += v < stump->threshold ? left : right;
    }
    // A comparison gives -1 or 0 in each lane, so a window that fails one stage stays out whatever
    // the later sums are.
    alive &= sum >= stage.threshold;
    if (!VELMORA_ANY(alive)) return 0;
  }
  // Here sum still holds the last stage's votes; lanes go out in rising order, so RunRow reports
  // its hits from left to right.
  int n = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    if (!alive[lane]) continue;
    passed[n] = lane;
    weights[n] = sum[lane];
    ++n;
  }
  return n;
}

int FaceCascade::Ready::RunLanes(const Integral& sums, int at, int count, int* passed, float* weights) const {
  // Eight elements are loaded at every corner even when count is smaller, so the farthest one read
  // is at + reach + 7.
  assert(at >= 0 && size_t(at) + size_t(reach) + kLanes <= sums.sum.size());
  return RunSideBySide(*this, sums, at, count, passed, weights);
}

}  // namespace detect
