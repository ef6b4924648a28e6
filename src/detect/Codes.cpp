#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "detect/Detect.h"

namespace detect {
namespace {

using F = ZXing::BarcodeFormat;

// The long side of the copy the candidate regions are looked for on.
constexpr int kLocateLongSide = 2000;
// At most this many candidate regions are read, the largest first: a
// photo's texture makes many, a code makes one of the larger.
constexpr size_t kMaxCandidates = 48;
// A region read on its own is cut with this much of its size around it,
// and at least kCandidateMinMargin pixels: the code's quiet zone, what the
// region missed of its edge, and the room the readers' search for the
// symbol's outline needs (an Aztec code cut with a quarter of its size
// around it was not read, with half of it was).
constexpr double kCandidateMargin = 0.5;
constexpr double kCandidateMinMargin = 24;
// A cut larger than this is read at this size: its modules stay readable
// and its time bounded.
constexpr int kCandidateMaxSide = 1200;
// A region smaller than this is read enlarged to this size, up to
// kMaxEnlarge times: turning a symbol of 2-pixel modules level blurs them
// past reading (a Data Matrix at 12 degrees was read where its cut started
// at a whole pixel and not where it started half a pixel away; enlarged
// three times it was read from every start tried).
constexpr double kSmallRegionSide = 120;
constexpr double kMaxEnlarge = 3;
// A region that looks like a code fills at least this share of the
// rectangle around it. A code on a photo joins the texture beside its
// quiet zone into its region (a PDF417 symbol's region filled 0.51).
constexpr double kMinFilledShare = 0.45;

struct Found {
  ZXing::BarcodeFormat format;
  cv::Rect2f box;  // in picture pixels
};

// The box around `result`'s corners, taken through `back` (cut to
// picture), grown for linear codes to the bars' full height.
cv::Rect2f BoxOf(const ZXing::Result& result, const cv::Matx23d& back) {
  float left = 1e30f, right = -1e30f, top = 1e30f, bottom = -1e30f;
  for (const auto& p : result.position()) {
    const float x = float(back(0, 0) * p.x + back(0, 1) * p.y + back(0, 2));
    const float y = float(back(1, 0) * p.x + back(1, 1) * p.y + back(1, 2));
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  float x = left, y = top, w = right - left + 1, h = bottom - top + 1;
  // A barcode is read along a few scan lines: its box is those lines,
  // not the bars' full height. The lines read may lie anywhere across the
  // bars: the box grows by half the length on both sides.
  if (int(result.format()) & int(F::LinearCodes)) {
    if (w >= h && h < w / 2) {
      y -= w / 2;
      h += w;
    } else if (h > w && w < h / 2) {
      x -= h / 2;
      w += h;
    } else {
      // Read along a slant: grow both ways by half the longer side.
      const float grow = std::max(w, h) / 2;
      x -= grow;
      y -= grow;
      w += 2 * grow;
      h += 2 * grow;
    }
  }
  return {x, y, w, h};
}

// Adds `f` unless it is a symbol `found` holds already: one read twice
// (by a whole picture's pass and in a cut of its own) is one code.
void Keep(const Found& f, std::vector<Found>& found) {
  for (const Found& other : found) {
    const float overlap = (f.box & other.box).area();
    if (other.format == f.format && overlap > 0.3f * std::min(f.box.area(), other.box.area())) return;
  }
  found.push_back(f);
}

void Keep(const ZXing::Results& results, const cv::Matx23d& back, std::vector<Found>& found) {
  for (const ZXing::Result& result : results) {
    if (result.isValid()) Keep(Found{result.format(), BoxOf(result, back)}, found);
  }
}

// Regions that look like a code: dense, high-contrast edges filling a
// roughly rectangular patch, at any turn. In `gray`'s pixels.
std::vector<cv::RotatedRect> Candidates(const cv::Mat& gray) {
  cv::Mat edges;
  cv::morphologyEx(gray, edges, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
  cv::threshold(edges, edges, 48, 255, cv::THRESH_BINARY);
  std::vector<cv::RotatedRect> out;
  // Two closings: one joins the modules of small codes without joining
  // neighbouring words, the other bridges the white runs of large ones.
  for (int k : {9, 21}) {
    cv::Mat joined;
    cv::morphologyEx(edges, joined, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {k, k}));
    // Thin strokes (a line of text, an edge in a photo) go; a code's
    // patch stays.
    cv::morphologyEx(joined, joined, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(joined, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
      const cv::RotatedRect r = cv::minAreaRect(c);
      const float lo = std::min(r.size.width, r.size.height), hi = std::max(r.size.width, r.size.height);
      if (lo < 14 || lo < hi / 6 || hi > 0.8f * float(std::max(gray.cols, gray.rows))) continue;
      if (cv::contourArea(c) < kMinFilledShare * double(lo) * double(hi)) continue;
      bool known = false;
      for (const cv::RotatedRect& o : out) {
        const cv::Rect2f a = r.boundingRect2f(), b = o.boundingRect2f();
        known = known || (a & b).area() > 0.7f * std::max(a.area(), b.area());
      }
      if (!known) out.push_back(r);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const cv::RotatedRect& a, const cv::RotatedRect& b) { return a.size.area() > b.size.area(); });
  if (out.size() > kMaxCandidates) out.resize(kMaxCandidates);
  return out;
}

}  // namespace

std::vector<Box> FindCodes(const PictureView& picture, const Control& control) {
  std::vector<Box> boxes;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return boxes;
  const ZXing::ImageView image(picture.bgrx, picture.width, picture.height, ZXing::ImageFormat::BGRX,
                               int(picture.stride));
  const cv::Matx23d same(1, 0, 0, 0, 1, 0);
  // The other readers look for their symbol from the middle of what they
  // are given, and a barcode at a slant has no level scan line: each
  // region that looks like a code is cut out, turned level and read on
  // its own.
  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  cv::Mat gray;
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  const int longSide = std::max(picture.width, picture.height);
  const double locate = longSide > kLocateLongSide ? double(kLocateLongSide) / longSide : 1.0;
  cv::Mat small = gray;
  if (locate < 1.0) cv::resize(gray, small, cv::Size(), locate, locate, cv::INTER_AREA);
  const std::vector<cv::RotatedRect> candidates = Candidates(small);
  control.Report(0.1f);
  if (control.Cancelled()) return boxes;

  // Two threads share the work: each reads the whole picture once (one for
  // QR codes, one for barcodes), then takes the next region not yet taken.
  std::atomic<size_t> next{0}, done{0};
  const auto readRegions = [&](std::vector<Found>& found) {
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(false);
    hints.setFormats(F::DataMatrix | F::Aztec | F::PDF417 | F::MaxiCode | F::LinearCodes);
    cv::Mat cut;
    for (size_t i = next++; i < candidates.size(); i = next++) {
      if (control.Cancelled()) return;
      cv::RotatedRect r = candidates[i];
      // The turn that makes the region level, the least one: a region level
      // already is cut without resampling.
      float angle = std::fmod(r.angle, 90.0f);
      if (angle > 45.0f) angle -= 90.0f;
      if (angle < -45.0f) angle += 90.0f;
      if (std::fabs(std::fabs(r.angle - angle) - 90.0f) < 1.0f) std::swap(r.size.width, r.size.height);
      if (std::fabs(angle) < 1.0f) angle = 0;
      const double rw = r.size.width / locate, rh = r.size.height / locate;
      const double w = rw + 2 * std::max(kCandidateMinMargin, kCandidateMargin * rw);
      const double h = rh + 2 * std::max(kCandidateMinMargin, kCandidateMargin * rh);
      const double enlarge = std::clamp(kSmallRegionSide / std::max(rw, rh), 1.0, kMaxEnlarge);
      const double fit = std::min(enlarge, kCandidateMaxSide / std::max(w, h));
      const cv::Size size(std::max(8, int(std::lround(w * fit))), std::max(8, int(std::lround(h * fit))));
      // The readers are particular about where in the cut the symbol lies
      // and which way up it stands (an Aztec code read with its cut moved by
      // a few pixels, a PDF417 symbol only upside down): a square region
      // not read is cut again around points beside its middle, an oblong
      // one turned half round.
      const double d = 0.12 * std::min(rw, rh);
      const bool square = std::max(rw, rh) < 1.3 * std::min(rw, rh);
      struct Try {
        double dx, dy, turn;
      };
      std::vector<Try> tries = {{0, 0, 0}};
      if (square) {
        tries.insert(tries.end(), {{d, d, 0}, {-d, -d, 0}, {d, -d, 0}, {-d, d, 0}});
      } else {
        tries.push_back({0, 0, 180});
      }
      for (const Try& t : tries) {
        const cv::Point2f centre(float(r.center.x / locate + t.dx), float(r.center.y / locate + t.dy));
        // Picture to cut: turn about the region's centre, scale by `fit`,
        // and put the centre in the middle of the cut.
        cv::Matx23d to = cv::getRotationMatrix2D(centre, angle + t.turn, fit);
        to(0, 2) += std::round(size.width / 2.0 - centre.x);
        to(1, 2) += std::round(size.height / 2.0 - centre.y);
        cv::warpAffine(gray, cut, to, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::Matx23d back;
        cv::invertAffineTransform(to, back);
        const ZXing::ImageView view(cut.data, cut.cols, cut.rows, ZXing::ImageFormat::Lum, int(cut.step));
        const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        Keep(results, back, found);
        if (!results.empty()) break;
      }
      control.Report(0.1f + 0.9f * float(++done) / float(candidates.size() + 2));
    }
  };
  // The whole picture once for QR codes, whose finder patterns are found
  // anywhere, and once for barcodes level or upright. The linear readers
  // merge their scan lines into a result that the library's own
  // comparison of results does not expect from its reduced-size passes
  // (it stops the program on an assertion): they read the picture at its
  // own size only.
  const auto readWhole = [&](bool linear, std::vector<Found>& found) {
    if (control.Cancelled()) return;
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(linear);
    hints.setTryDownscale(!linear);
    hints.setFormats(linear ? ZXing::BarcodeFormats(F::LinearCodes) : ZXing::BarcodeFormats(F::QRCode | F::MicroQRCode));
    Keep(ZXing::ReadBarcodes(image, hints), same, found);
    control.Report(0.1f + 0.9f * float(++done) / float(candidates.size() + 2));
  };
  std::vector<Found> found, others;
  std::thread helper([&] {
    readWhole(false, others);
    readRegions(others);
  });
  readWhole(true, found);
  readRegions(found);
  helper.join();
  if (control.Cancelled()) return boxes;
  for (const Found& f : others) Keep(f, found);

  for (const Found& f : found) {
    Box box;
    box.kind = Kind::Code;
    box.x = f.box.x;
    box.y = f.box.y;
    box.width = f.box.width;
    box.height = f.box.height;
    box.confidence = 1.0f;  // a code that decodes is a code
    boxes.push_back(box);
  }
  control.Report(1.0f);
  return boxes;
}

}  // namespace detect
