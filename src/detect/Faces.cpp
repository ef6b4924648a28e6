#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "detect/Detect.h"
#include "detect/DetectData.h"

namespace detect {
namespace {

// Each scale a tenth above the last: coarser steps measured to lose faces
// between two scales (7 of 15 found at 1.2 against 10 of 15 at 1.1).
constexpr double kScaleStep = 1.1;
// The profile passes step by a fifth: on the labelled set they found no
// frontal face fewer and one false frame fewer than at a tenth, in two
// thirds of the time (the two profile passes took two thirds of it).
constexpr double kProfileScaleStep = 1.2;
// The smallest face worth a frame is 40 pixels high and the cascades'
// smallest window 24: a picture is never searched at more than 24/40 of its
// size, which finds the same faces as searching it whole and takes a third
// of the time on a screenshot.
constexpr double kMaxSearchScale = 0.6;

// The trained cascades load in a tenth of a second each; they are kept for
// the next search. A classifier is not safe to run from two threads at once.
struct Cascades {
  std::mutex lock;
  bool tried = false;
  cv::CascadeClassifier frontal, profile;
};

Cascades& LoadedCascades() {
  static Cascades cascades;
  return cascades;
}

bool Load(Cascades& c) {
  if (!c.tried) {
    c.tried = true;
    c.frontal.load(CascadePath(kFrontalCascade));
    c.profile.load(CascadePath(kProfileCascade));
  }
  return !c.frontal.empty() && !c.profile.empty();
}

}  // namespace

std::vector<Box> FindFaces(const PictureView& picture, const Control& control) {
  std::vector<Box> found;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0) return found;
  Cascades& cascades = LoadedCascades();
  std::lock_guard<std::mutex> hold(cascades.lock);
  if (!Load(cascades) || control.Cancelled()) return found;

  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  const int longSide = std::max(picture.width, picture.height);
  const double scale = std::min(kMaxSearchScale, longSide > kFaceLongSide ? double(kFaceLongSide) / longSide : 1.0);
  cv::Mat gray;
  if (scale < 1.0) {
    // Area averaging first, on the colour picture: it is the one resampling
    // that keeps small faces' features instead of aliasing them away.
    cv::Mat small;
    cv::resize(source, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::cvtColor(small, gray, cv::COLOR_BGRA2GRAY);
  } else {
    cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  }
  cv::equalizeHist(gray, gray);
  control.Report(0.1f);

  // Faces under 24 grid pixels are below what the cascades were trained on.
  const cv::Size minSize(24, 24);
  const auto run = [&](cv::CascadeClassifier& cascade, const cv::Mat& image, bool mirrored,
                       int neighbours, double step) {
    std::vector<cv::Rect> hits;
    std::vector<int> levels;
    std::vector<double> weights;
    cascade.detectMultiScale(image, hits, levels, weights, step, neighbours, 0, minSize, cv::Size(), true);
    for (size_t i = 0; i < hits.size(); ++i) {
      cv::Rect r = hits[i];
      if (mirrored) r.x = image.cols - r.x - r.width;
      Box box;
      box.kind = Kind::Face;
      box.x = float(r.x);
      box.y = float(r.y);
      box.width = float(r.width);
      box.height = float(r.height);
      box.scale = float(scale);
      // The last stage's weight: above 0 for a face, higher for a surer one.
      const double w = i < weights.size() ? weights[i] : 0.0;
      box.confidence = float(1.0 / (1.0 + std::exp(-w)));
      found.push_back(box);
    }
  };
  run(cascades.frontal, gray, false, 5, kScaleStep);
  control.Report(0.5f);
  if (control.Cancelled()) return found;
  // The profile cascade knows faces looking one way; the mirrored picture
  // shows it the others.
  run(cascades.profile, gray, false, 5, kProfileScaleStep);
  control.Report(0.75f);
  if (control.Cancelled()) return found;
  cv::Mat mirrored;
  cv::flip(gray, mirrored, 1);
  run(cascades.profile, mirrored, true, 5, kProfileScaleStep);
  control.Report(1.0f);
  return found;
}

}  // namespace detect
