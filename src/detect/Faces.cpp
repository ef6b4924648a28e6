#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <thread>

#include "detect/Detect.h"
#include "detect/DetectData.h"

namespace detect {
namespace {

// Each scale a tenth above the last: coarser steps measured to lose faces
// between two scales (7 of 15 found at 1.2 against 10 of 15 at 1.1; 12 of
// 15 at 1.15 against 15 of 15 at 1.1 on the labelled set).
constexpr double kScaleStep = 1.1;
// The profile passes step by three tenths and look for faces of 32 grid
// pixels and more: on the labelled set they found no frontal face fewer and
// one false frame fewer than at a fifth and 24 pixels, and the labelled
// profile still, in four fifths of the time (on a 24-megapixel photo the
// three passes took 2.5 s of processor time against 3.0 s).
constexpr double kProfileScaleStep = 1.3;
// A frontal face is kept where three hits overlap: at five, the same four
// faces of a 24-megapixel photo were found at some sizes of the copy and
// not at others (two of four at 0.30 of its size, four at 0.33), at three
// at every size tried from 0.25 to 0.36. On the labelled set it found the
// same faces, with 12 false frames over 56 MP instead of 8 (0.43 per 2 MP).
constexpr int kFrontalNeighbours = 3;
constexpr int kProfileNeighbours = 5;
constexpr int kProfileMinSize = 32;
// The smallest face worth a frame is 40 pixels high and the cascades'
// smallest window 24: a picture is never searched at more than 24/40 of its
// size, which finds the same faces as searching it whole and takes a third
// of the time on a screenshot.
constexpr double kMaxSearchScale = 0.6;

// The trained cascades load in a tenth of a second each; they are kept for
// the next search. A classifier is not safe to run from two threads at
// once: the two profile passes, which run beside the frontal one, have a
// classifier each.
struct Cascades {
  std::mutex lock;
  bool tried = false;
  cv::CascadeClassifier frontal, profile, mirroredProfile;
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
    c.mirroredProfile.load(CascadePath(kProfileCascade));
  }
  return !c.frontal.empty() && !c.profile.empty() && !c.mirroredProfile.empty();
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
  // Grey first, then area averaging: the one resampling that keeps small
  // faces' features instead of aliasing them away, on a quarter of the
  // bytes the colour picture has.
  cv::Mat gray;
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  if (scale < 1.0) {
    cv::Mat small;
    cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
    gray = small;
  }
  // No equalising of the histogram: the cascades normalise each window's
  // contrast themselves, and spreading the whole picture's levels over a
  // dark scene with a few light faces in it left no face that was found
  // without it (none of nine faces of 56 to 160 px over a night sky in a
  // 24-megapixel picture, against all of those of 80 px and more). On the
  // labelled set it found the same faces, with 8 false frames against 12.
  control.Report(0.1f);
  if (control.Cancelled()) return found;

  // Faces under 24 grid pixels are below what the frontal cascade was
  // trained on.
  const cv::Size minSize(24, 24);
  const auto run = [&](cv::CascadeClassifier& cascade, const cv::Mat& image, bool mirrored, double step,
                       int neighbours, cv::Size smallest, std::vector<Box>& out) {
    std::vector<cv::Rect> hits;
    std::vector<int> levels;
    std::vector<double> weights;
    cascade.detectMultiScale(image, hits, levels, weights, step, neighbours, 0, smallest, cv::Size(), true);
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
      out.push_back(box);
    }
  };
  // The three passes run side by side. Each spreads its windows over the
  // library's worker threads, but builds each scale's sums alone: side by
  // side, one pass's sums are built while another's windows keep the other
  // core busy. The profile cascade knows faces looking one way; the
  // mirrored picture shows it the others.
  const cv::Size profileMin(kProfileMinSize, kProfileMinSize);
  std::vector<Box> profiles, mirroredProfiles;
  std::thread profile([&] { run(cascades.profile, gray, false, kProfileScaleStep, kProfileNeighbours, profileMin, profiles); });
  std::thread mirrored([&] {
    cv::Mat flipped;
    cv::flip(gray, flipped, 1);
    run(cascades.mirroredProfile, flipped, true, kProfileScaleStep, kProfileNeighbours, profileMin, mirroredProfiles);
  });
  run(cascades.frontal, gray, false, kScaleStep, kFrontalNeighbours, minSize, found);
  control.Report(0.6f);
  profile.join();
  mirrored.join();
  found.insert(found.end(), profiles.begin(), profiles.end());
  found.insert(found.end(), mirroredProfiles.begin(), mirroredProfiles.end());
  control.Report(1.0f);
  return found;
}

}  // namespace detect
