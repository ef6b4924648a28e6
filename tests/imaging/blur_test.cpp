// Accuracy and contract of the Gaussian blur kernel, checked against a plain
// double-precision convolution with the same truncated kernel, on every
// instruction set the processor offers.
#include "imaging/Blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using imaging::detail::BlurIsa;

constexpr double kWorstBound = 3.0;
constexpr double kMeanBound = 0.5;

std::vector<BlurIsa> AvailableIsas() {
  std::vector<BlurIsa> isas;
  for (BlurIsa isa : {BlurIsa::kSse2, BlurIsa::kAvx2, BlurIsa::kAvx512})
    if (imaging::detail::BlurIsaAvailable(isa)) isas.push_back(isa);
  return isas;
}

const char* IsaName(BlurIsa isa) {
  switch (isa) {
    case BlurIsa::kSse2: return "sse2";
    case BlurIsa::kAvx2: return "avx2";
    case BlurIsa::kAvx512: return "avx512";
  }
  return "?";
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;  // tightly packed BGRX rows
  Picture(int w, int h) : width(w), height(h), bytes(std::size_t(w) * h * 4) {}
  uint8_t* At(int x, int y) { return bytes.data() + (std::size_t(y) * width + x) * 4; }
  std::ptrdiff_t Stride() const { return std::ptrdiff_t(width) * 4; }
};

enum class Kind { kNoise, kEdge, kSpot, kPhoto };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNoise: return "noise";
    case Kind::kEdge: return "edge";
    case Kind::kSpot: return "spot";
    case Kind::kPhoto: return "photo";
  }
  return "?";
}

// Every kind gets random bytes in X: they must not leak into the colours.
Picture MakePicture(Kind kind, int w, int h, unsigned seed = 7) {
  Picture p(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255), grain(-14, 14);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p.At(x, y);
      for (int c = 0; c < 3; ++c) {
        int v = 0;
        switch (kind) {
          case Kind::kNoise:
            v = byte(rng);
            break;
          case Kind::kEdge:  // corner-to-corner, so rows and columns both cross it
            v = (std::int64_t(x) * 2 - w) * h + (std::int64_t(y) * 2 - h) * w >= 0 ? 255 : 0;
            break;
          case Kind::kSpot:
            v = x == w / 2 && y == h / 2 ? 255 : 0;
            break;
          case Kind::kPhoto: {  // soft light, a sharp-edged object, film grain
            const double sx = double(x) / std::max(w, 1), sy = double(y) / std::max(h, 1);
            double base = 120 + 80 * std::sin(7 * sx + 2 * c) * std::cos(5 * sy - c) + 40 * sx;
            if (sx > 0.3 && sx < 0.55 && sy > 0.2 && sy < 0.7) base = 40 + 60 * c;
            v = std::clamp(int(std::lround(base)) + grain(rng), 0, 255);
            break;
          }
        }
        px[c] = uint8_t(v);
      }
      px[3] = uint8_t(byte(rng));
    }
  }
  return p;
}

// Blurs `count` lines of `length` samples, clamp-to-edge; sample i of line l
// is at data[l * lineStep + i * step]. Raw pointers and a padded copy of the
// line keep it quick in unoptimised sanitizer builds.
void ConvolveLines(double* data, int count, std::ptrdiff_t lineStep, int length, std::ptrdiff_t step,
                   const std::vector<double>& kernel) {
  const int radius = int(kernel.size() / 2);
  const double* k = kernel.data();
  std::vector<double> padded(length + 2 * radius);
  double* pad = padded.data();
  for (int l = 0; l < count; ++l) {
    double* line = data + l * lineStep;
    for (int i = -radius; i < length + radius; ++i) pad[i + radius] = line[std::clamp(i, 0, length - 1) * step];
    for (int i = 0; i < length; ++i) {
      const double* window = pad + i;
      double acc = 0;
      for (int j = 0; j <= 2 * radius; ++j) acc += k[j] * window[j];
      line[i * step] = acc;
    }
  }
}

// The exact result: separable double-precision convolution, clamp-to-edge,
// three colour values per pixel.
std::vector<double> ReferenceBlur(const Picture& in, int radius) {
  const int w = in.width, h = in.height;
  std::vector<double> kernel(2 * radius + 1, 0.0);
  if (radius == 0) {
    kernel[0] = 1;
  } else {
    const double sigma = radius / 3.0;
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) sum += kernel[k + radius] = std::exp(-k * k / (2 * sigma * sigma));
    for (double& v : kernel) v /= sum;
  }
  std::vector<double> out(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = in.bytes[i * 4 + c];
  for (int c = 0; c < 3; ++c) {
    ConvolveLines(out.data() + c, h, std::ptrdiff_t(w) * 3, w, 3, kernel);  // rows
    ConvolveLines(out.data() + c, w, 3, h, std::ptrdiff_t(w) * 3, kernel);  // columns
  }
  return out;
}

struct Error {
  double worst = 0, mean = 0;
  int worstX = -1, worstY = -1;
  int opaqueFailures = 0;  // pixels whose fourth byte is not 0xFF
};

Error Measure(const Picture& out, const std::vector<double>& reference) {
  Error e;
  double sum = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const std::size_t i = std::size_t(y) * out.width + x;
      for (int c = 0; c < 3; ++c) {
        const double d = std::fabs(out.bytes[i * 4 + c] - reference[i * 3 + c]);
        sum += d;
        if (d > e.worst) {
          e.worst = d;
          e.worstX = x;
          e.worstY = y;
        }
      }
      if (out.bytes[i * 4 + 3] != 0xFF) ++e.opaqueFailures;
    }
  e.mean = sum / (double(out.width) * out.height * 3);
  return e;
}

Picture Blurred(BlurIsa isa, const Picture& in, int radius) {
  Picture out(in.width, in.height);
  imaging::detail::GaussianBlurRGB32(isa, in.bytes.data(), in.Stride(), out.bytes.data(), out.Stride(),
                                     in.width, in.height, radius);
  return out;
}

// ---- Accuracy against the exact convolution ---------------------------------

struct Case {
  int radius;
  Kind kind;
  int width, height;
};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return "r" + std::to_string(c.radius) + "_" + KindName(c.kind) + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height);
}

std::vector<Case> AccuracyCases() {
  std::vector<Case> cases;
  const Kind kinds[] = {Kind::kNoise, Kind::kEdge, Kind::kSpot, Kind::kPhoto};
  for (int radius : {1, 2, 3, 5, 20})
    for (Kind kind : kinds) cases.push_back({radius, kind, 64, 48});
  // Large radii: long enough one way for the kernel to fit inside, both ways
  // round so that each pass gets its turn at the long side.
  for (Kind kind : kinds) {
    cases.push_back({80, kind, 400, 24});
    cases.push_back({80, kind, 24, 400});
    cases.push_back({255, kind, 700, 16});
    cases.push_back({255, kind, 16, 700});
  }
  // Pictures smaller than the kernel: nearly everything is edge pixels.
  for (Kind kind : {Kind::kNoise, Kind::kPhoto})
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 40}, std::pair{40, 1}, std::pair{3, 3}})
      cases.push_back({80, kind, w, h});
  // Large enough to be split over threads, with odd sizes so that no thread
  // gets a tidy share.
  for (Kind kind : {Kind::kNoise, Kind::kPhoto}) {
    cases.push_back({5, kind, 321, 241});
    cases.push_back({20, kind, 321, 241});
  }
  // Long lines: the sliding sums must not drift.
  for (Kind kind : {Kind::kNoise, Kind::kPhoto}) {
    cases.push_back({255, kind, 4000, 2});
    cases.push_back({255, kind, 2, 4000});
  }
  return cases;
}

class GaussianBlurAccuracy : public testing::TestWithParam<Case> {};

TEST_P(GaussianBlurAccuracy, MatchesExactConvolution) {
  const Case& c = GetParam();
  const Picture in = MakePicture(c.kind, c.width, c.height);
  const std::vector<double> reference = ReferenceBlur(in, c.radius);
  std::string figures;
  for (BlurIsa isa : AvailableIsas()) {
    SCOPED_TRACE(IsaName(isa));
    const Error e = Measure(Blurred(isa, in, c.radius), reference);
    EXPECT_LE(e.worst, kWorstBound) << "at (" << e.worstX << ", " << e.worstY << ")";
    EXPECT_LE(e.mean, kMeanBound);
    EXPECT_EQ(e.opaqueFailures, 0);
    char line[96];
    std::snprintf(line, sizeof line, " %s worst %.3f mean %.3f;", IsaName(isa), e.worst, e.mean);
    figures += line;
    RecordProperty(std::string("worst_") + IsaName(isa), std::to_string(e.worst));
    RecordProperty(std::string("mean_") + IsaName(isa), std::to_string(e.mean));
  }
  std::printf("[ figures  ] r=%d %s %dx%d:%s\n", c.radius, KindName(c.kind), c.width, c.height,
              figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(GaussianBlur, GaussianBlurAccuracy, testing::ValuesIn(AccuracyCases()), CaseName);

// Every radius, not just the tabled ones: each has its own fitted kernel, and
// the small ones take a different road.
TEST(GaussianBlur, EveryRadiusMatchesExactConvolution) {
  Picture in = MakePicture(Kind::kNoise, 48, 5, 11);
  for (int x = 0; x < 24; ++x)  // half noise, half hard edges
    for (int y = 0; y < 5; ++y)
      for (int c = 0; c < 3; ++c) in.At(x, y)[c] = (x / 3 + y) % 2 ? 255 : 0;
  for (int radius = 1; radius <= 255; ++radius) {
    const std::vector<double> reference = ReferenceBlur(in, radius);
    for (BlurIsa isa : AvailableIsas()) {
      const Error e = Measure(Blurred(isa, in, radius), reference);
      ASSERT_LE(e.worst, kWorstBound) << "radius " << radius << " " << IsaName(isa);
      ASSERT_LE(e.mean, kMeanBound) << "radius " << radius << " " << IsaName(isa);
    }
  }
}

// A flat picture must come back exactly, whatever the radius: the kernel sums
// to one and nothing creeps in at the borders.
TEST(GaussianBlur, FlatPictureStaysExactlyFlat) {
  Picture in(37, 9);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      uint8_t* px = in.At(x, y);
      px[0] = 0, px[1] = 131, px[2] = 255, px[3] = uint8_t(x * 7);
    }
  for (int radius = 0; radius <= 255; ++radius)
    for (BlurIsa isa : AvailableIsas()) {
      const Picture out = Blurred(isa, in, radius);
      int wrong = 0;
      for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
          const uint8_t* px = out.bytes.data() + (std::size_t(y) * out.width + x) * 4;
          wrong += px[0] != 0 || px[1] != 131 || px[2] != 255 || px[3] != 0xFF;
        }
      ASSERT_EQ(wrong, 0) << "radius " << radius << " " << IsaName(isa);
    }
}

// Small radii walk the picture in stripes of columns, each reading a few
// pixels of its neighbours: wide pictures, and one whose last stripe is a
// single pixel wide, come out within one level of the exact result and the
// same in place, where a stripe may already have written over what its
// neighbour reads. (Up to radius 8, a little beyond where the other road
// takes over.)
TEST(GaussianBlur, SmallRadiiAcrossStripesMatchAndWorkInPlace) {
  for (auto [w, h] : {std::pair{700, 9}, std::pair{7937, 3}}) {
    const Picture in = MakePicture(Kind::kPhoto, w, h);
    for (int radius = 1; radius <= 8; ++radius) {
      const std::vector<double> reference = ReferenceBlur(in, radius);
      for (BlurIsa isa : AvailableIsas()) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " radius " << radius << " " << IsaName(isa));
        const Picture out = Blurred(isa, in, radius);
        const Error e = Measure(out, reference);
        EXPECT_LE(e.worst, 1.0) << "at (" << e.worstX << ", " << e.worstY << ")";
        Picture inPlace = in;
        imaging::detail::GaussianBlurRGB32(isa, inPlace.bytes.data(), inPlace.Stride(), inPlace.bytes.data(),
                                           inPlace.Stride(), w, h, radius);
        EXPECT_EQ(inPlace.bytes, out.bytes);
      }
    }
  }
}

// A picture looks the same whichever processor blurred it: every path gives
// the very bytes of the plain one, at every radius of both roads and on
// widths that leave each vector width a partial strip.
TEST(GaussianBlur, EveryInstructionSetGivesTheSameBytes) {
  const std::vector<BlurIsa> isas = AvailableIsas();
  for (auto [w, h] : {std::pair{331, 57}, std::pair{29, 300}}) {
    const Picture in = MakePicture(Kind::kPhoto, w, h);
    for (int radius : {1, 2, 3, 4, 5, 8, 12, 20, 40, 80, 255}) {
      const Picture plain = Blurred(BlurIsa::kSse2, in, radius);
      for (BlurIsa isa : isas) {
        if (isa == BlurIsa::kSse2) continue;
        EXPECT_EQ(Blurred(isa, in, radius).bytes, plain.bytes) << w << "x" << h << " radius " << radius << " "
                                                               << IsaName(isa);
      }
    }
  }
}

// ---- The calling contract ------------------------------------------------------

// Rows with padding between them, on both sides and of different lengths; the
// padding belongs to someone else and must survive.
TEST(GaussianBlur, HonoursStridesAndWorksInPlace) {
  const int w = 53, h = 37;
  const Picture tight = MakePicture(Kind::kPhoto, w, h);
  for (int radius : {2, 9, 120}) {
    SCOPED_TRACE("radius " + std::to_string(radius));
    Picture expected(w, h);
    imaging::GaussianBlurRGB32(tight.bytes.data(), tight.Stride(), expected.bytes.data(), expected.Stride(), w, h,
                               radius);

    const std::ptrdiff_t srcStride = w * 4 + 12, dstStride = w * 4 + 20;
    std::vector<uint8_t> src(srcStride * h, 0xA5), dst(dstStride * h, 0x5A);
    for (int y = 0; y < h; ++y)
      std::copy_n(tight.bytes.data() + y * tight.Stride(), w * 4, src.data() + y * srcStride);
    const std::vector<uint8_t> srcBefore = src;
    imaging::GaussianBlurRGB32(src.data(), srcStride, dst.data(), dstStride, w, h, radius);
    EXPECT_EQ(src, srcBefore) << "the source was written to";
    for (int y = 0; y < h; ++y) {
      ASSERT_TRUE(std::equal(dst.begin() + y * dstStride, dst.begin() + y * dstStride + w * 4,
                             expected.bytes.begin() + y * expected.Stride()))
          << "row " << y;
      ASSERT_TRUE(std::all_of(dst.begin() + y * dstStride + w * 4, dst.begin() + (y + 1) * dstStride,
                              [](uint8_t b) { return b == 0x5A; }))
          << "padding after row " << y;
    }

    imaging::GaussianBlurRGB32(src.data(), srcStride, src.data(), srcStride, w, h, radius);
    for (int y = 0; y < h; ++y) {
      ASSERT_TRUE(std::equal(src.begin() + y * srcStride, src.begin() + y * srcStride + w * 4,
                             expected.bytes.begin() + y * expected.Stride()))
          << "in place, row " << y;
      ASSERT_TRUE(std::all_of(src.begin() + y * srcStride + w * 4, src.begin() + (y + 1) * srcStride,
                              [](uint8_t b) { return b == 0xA5; }))
          << "in place, padding after row " << y;
    }
  }
}

TEST(GaussianBlur, RadiusZeroKeepsColoursAndMakesOpaque) {
  const Picture in = MakePicture(Kind::kNoise, 19, 7);
  Picture copy(in.width, in.height), inPlace = in;
  imaging::GaussianBlurRGB32(in.bytes.data(), in.Stride(), copy.bytes.data(), copy.Stride(), in.width, in.height, 0);
  imaging::GaussianBlurRGB32(inPlace.bytes.data(), inPlace.Stride(), inPlace.bytes.data(), inPlace.Stride(),
                             in.width, in.height, 0);
  for (std::size_t i = 0; i < in.bytes.size(); ++i) {
    const uint8_t expected = i % 4 == 3 ? 0xFF : in.bytes[i];
    ASSERT_EQ(copy.bytes[i], expected) << "byte " << i;
    ASSERT_EQ(inPlace.bytes[i], expected) << "in place, byte " << i;
  }
}

TEST(GaussianBlur, RadiusOutsideRangeIsClamped) {
  const Picture in = MakePicture(Kind::kPhoto, 300, 11);
  struct {
    int given, meant;
  } const table[] = {{256, 255}, {100000, 255}, {-1, 0}, {-100000, 0}};
  for (const auto& row : table) {
    Picture given(in.width, in.height), meant(in.width, in.height);
    imaging::GaussianBlurRGB32(in.bytes.data(), in.Stride(), given.bytes.data(), given.Stride(), in.width,
                               in.height, row.given);
    imaging::GaussianBlurRGB32(in.bytes.data(), in.Stride(), meant.bytes.data(), meant.Stride(), in.width,
                               in.height, row.meant);
    EXPECT_EQ(given.bytes, meant.bytes) << "radius " << row.given;
  }
}

TEST(GaussianBlur, EmptySizeTouchesNothing) {
  std::vector<uint8_t> src(64, 0x11), dst(64, 0x22);
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 4}, std::pair{4, -3}, std::pair{0, 0}}) {
    imaging::GaussianBlurRGB32(src.data(), 16, dst.data(), 16, w, h, 5);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0x22; })) << w << "x" << h;
  }
}

}  // namespace
