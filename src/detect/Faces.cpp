#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <thread>

#include "detect/Detect.h"
#include "detect/DetectData.h"
#include "detect/FaceCheck.h"
#include "detect/FaceSearch.h"
#include "imaging/SystemLimits.h"

namespace detect {
namespace {

// The trained cascades load in a tenth of a second each; they are kept for
// the next search. A classifier is not safe to run from two threads at
// once: each pass that runs beside the others takes a classifier of its
// own, loaded the first time that many were needed.
struct Cascades {
  std::mutex lock;
  std::map<std::string, std::vector<std::unique_ptr<cv::CascadeClassifier>>> loaded;
  // One check per pass that runs beside the others.
  std::vector<std::unique_ptr<FaceCheck>> checks;
};

std::vector<FaceCheck*> TakeChecks(Cascades& c, size_t count) {
  std::vector<FaceCheck*> out;
  for (size_t i = 0; i < count; ++i) {
    if (i >= c.checks.size()) c.checks.push_back(std::make_unique<FaceCheck>());
    out.push_back(c.checks[i].get());
  }
  return out;
}

Cascades& LoadedCascades() {
  static Cascades cascades;
  return cascades;
}

// The cascades of local binary patterns lie beside the Haar ones.
std::string FilePath(const std::string& name) {
  std::string path = CascadePath(name.c_str());
  const std::string haar = "haarcascades/";
  const size_t at = path.rfind(haar);
  if (name.rfind("lbp", 0) == 0 && at != std::string::npos) path.replace(at, haar.size(), "lbpcascades/");
  return path;
}

// The `count` classifiers of `name`, or none when its file does not load.
std::vector<cv::CascadeClassifier*> Take(Cascades& c, const std::string& name, size_t count) {
  auto& have = c.loaded[name];
  while (have.size() < count) {
    auto one = std::make_unique<cv::CascadeClassifier>();
    if (!one->load(FilePath(name))) return {};
    have.push_back(std::move(one));
  }
  std::vector<cv::CascadeClassifier*> out;
  for (size_t i = 0; i < count; ++i) out.push_back(have[i].get());
  return out;
}

struct Pass {
  cv::CascadeClassifier* cascade = nullptr;
  double turn = 0;  // degrees, counter-clockwise as the picture is shown
  double shrink = 1;  // the turned copy's size, as a share of the working copy's
  bool mirrored = false;
  // How much wider than the cascade's box the face is, each side, as a
  // share of the box: the profile cascade's box sits on the eye and nose
  // and leaves out the ear side of the cheek.
  double widen = 0;
  double step = 1.1;
  int neighbours = 3;
  int minSize = 24;
  int maxSize = 0;  // 0: no limit
  // The rows of the working copy searched (all when empty).
  cv::Rect band;
  // A second opinion on each hit, in the image the pass searched; none
  // keeps every hit.
  std::function<bool(const cv::Mat&, const cv::Rect&)> confirm;
};

// The hit's surroundings, a window's width each side, enlarged or reduced
// so the hit is `size` pixels high: what a second detector reads.
cv::Mat Around(const cv::Mat& image, const cv::Rect& r, int size, cv::Rect& hitInCrop) {
  const cv::Rect wide = cv::Rect(r.x - r.width / 2, r.y - r.height / 2, r.width * 2, r.height * 2) &
                        cv::Rect(0, 0, image.cols, image.rows);
  const double k = double(size) / r.height;
  cv::Mat crop;
  cv::resize(image(wide), crop, cv::Size(), k, k, k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  hitInCrop = cv::Rect(int((r.x - wide.x) * k), int((r.y - wide.y) * k), int(r.width * k), int(r.height * k));
  return crop;
}

// A frontal hit is kept when a cascade trained otherwise finds a face of
// about its size there too.
bool Confirmed(cv::CascadeClassifier& checker, int neighbours, const cv::Mat& image, const cv::Rect& r) {
  cv::Rect hit;
  const cv::Mat crop = Around(image, r, 48, hit);
  std::vector<cv::Rect> found;
  checker.detectMultiScale(crop, found, 1.05, neighbours, 0, cv::Size(32, 32), cv::Size(80, 80));
  return std::any_of(found.begin(), found.end(), [&](const cv::Rect& f) { return (f & hit).area() * 2 >= hit.area(); });
}

// Runs one cascade over the working copy, turned or mirrored as the pass
// says, and gives its hits in the working copy's own grid.
void RunPass(const Pass& pass, const cv::Mat& gray, float scale, std::vector<Box>& out) {
  // The working copy is shared by the passes running beside this one: a
  // turned or mirrored copy is a new one, never written over it.
  cv::Mat image;
  cv::Mat back;  // from the turned copy to the working copy
  if (pass.turn != 0) {
    const cv::Point2f centre(gray.cols / 2.0f, gray.rows / 2.0f);
    cv::Mat turn = cv::getRotationMatrix2D(centre, pass.turn, pass.shrink);
    const double c = std::abs(std::cos(pass.turn * CV_PI / 180)), s = std::abs(std::sin(pass.turn * CV_PI / 180));
    const int w = int(std::ceil((gray.cols * c + gray.rows * s) * pass.shrink));
    const int h = int(std::ceil((gray.cols * s + gray.rows * c) * pass.shrink));
    turn.at<double>(0, 2) += w / 2.0 - centre.x;
    turn.at<double>(1, 2) += h / 2.0 - centre.y;
    // The corners the turn brings in repeat the edge: a black wedge would
    // put a hard edge where the cascades look for a face's outline.
    cv::warpAffine(gray, image, turn, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::invertAffineTransform(turn, back);
  } else if (pass.mirrored) {
    cv::flip(gray, image, 1);
  } else if (pass.shrink != 1) {
    cv::resize(gray, image, cv::Size(), pass.shrink, pass.shrink, cv::INTER_AREA);
  } else if (!pass.band.empty()) {
    image = gray(pass.band);
  } else {
    image = gray;
  }
  std::vector<cv::Rect> hits;
  std::vector<int> levels;
  std::vector<double> weights;
  pass.cascade->detectMultiScale(image, hits, levels, weights, pass.step, pass.neighbours, 0,
                                 cv::Size(pass.minSize, pass.minSize), cv::Size(pass.maxSize, pass.maxSize), true);
  const double c = std::abs(std::cos(pass.turn * CV_PI / 180)), s = std::abs(std::sin(pass.turn * CV_PI / 180));
  for (size_t i = 0; i < hits.size(); ++i) {
    cv::Rect r = hits[i];
    if (pass.confirm && !pass.confirm(image, r)) continue;
    if (pass.mirrored) r.x = image.cols - r.x - r.width;
    double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
    double w = r.width * (1 + 2 * pass.widen), h = r.height;
    if (!back.empty()) {
      const double x = back.at<double>(0, 0) * cx + back.at<double>(0, 1) * cy + back.at<double>(0, 2);
      const double y = back.at<double>(1, 0) * cx + back.at<double>(1, 1) * cy + back.at<double>(1, 2);
      cx = x;
      cy = y;
      // The upright box around the turned one: the frame is an upright
      // ellipse, and it has to take in the turned face's corners too.
      w = (r.width * c + r.height * s) / pass.shrink;
      h = (r.width * s + r.height * c) / pass.shrink;
    } else if (pass.shrink != 1) {
      cx /= pass.shrink;
      cy /= pass.shrink;
      w /= pass.shrink;
      h /= pass.shrink;
    } else if (!pass.band.empty()) {
      cx += pass.band.x;
      cy += pass.band.y;
    }
    Box box;
    box.kind = Kind::Face;
    box.x = float(cx - w / 2);
    box.y = float(cy - h / 2);
    box.width = float(w);
    box.height = float(h);
    box.scale = scale;
    // The last stage's weight: above 0 for a face, higher for a surer one.
    const double weight = i < weights.size() ? weights[i] : 0.0;
    box.confidence = float(1.0 / (1.0 + std::exp(-weight)));
    out.push_back(box);
  }
}

double Overlap(const Box& a, const Box& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0.0;
}

// One box per face: the same face found by several passes gets one box,
// around all of theirs. The upright pass frames a face leaning by 25° too,
// but only the middle of it; the turned pass's box takes in the rest.
// Within a pass, the surest hit first.
std::vector<Box> OnePerFace(std::vector<std::vector<Box>> byPass) {
  std::vector<Box> kept;
  for (std::vector<Box>& boxes : byPass) {
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.confidence > b.confidence; });
    const size_t before = kept.size();
    for (const Box& b : boxes) {
      const auto same = std::find_if(kept.begin(), kept.begin() + std::ptrdiff_t(before), [&](const Box& k) {
        return 2 * Overlap(b, k) >= std::min(double(b.width) * b.height, double(k.width) * k.height);
      });
      if (same == kept.begin() + std::ptrdiff_t(before)) {
        kept.push_back(b);
        continue;
      }
      const float right = std::max(same->x + same->width, b.x + b.width);
      const float bottom = std::max(same->y + same->height, b.y + b.height);
      same->x = std::min(same->x, b.x);
      same->y = std::min(same->y, b.y);
      same->width = right - same->x;
      same->height = bottom - same->y;
    }
  }
  return kept;
}

}  // namespace

std::vector<Box> FindFacesWith(const PictureView& picture, const FaceSearch& how, const Control& control) {
  std::vector<Box> found;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0) return found;
  Cascades& cascades = LoadedCascades();
  std::lock_guard<std::mutex> hold(cascades.lock);

  std::vector<Pass> passes;
  const size_t frontalCount = 1 + how.turns.size();
  std::vector<cv::CascadeClassifier*> frontal = Take(cascades, how.frontal, frontalCount);
  if (frontal.empty()) return found;
  std::vector<cv::CascadeClassifier*> checkers;
  if (!how.checker.empty()) {
    checkers = Take(cascades, how.checker, frontalCount);
    if (checkers.empty()) return found;
  }
  const auto frontalPass = [&](size_t i, double turn, double shrink) {
    Pass pass{frontal[i], turn, shrink, false, 0.0, how.step, how.neighbours, how.minFace, 0, {}, {}};
    if (!checkers.empty()) {
      cv::CascadeClassifier* checker = checkers[i];
      const int n = how.checkerNeighbours;
      pass.confirm = [checker, n](const cv::Mat& image, const cv::Rect& r) { return Confirmed(*checker, n, image, r); };
    }
    return pass;
  };
  // The upright pass first: its boxes are kept where others find the same
  // face. Its bands are added below, once the working copy's size is known.
  passes.push_back(frontalPass(0, 0.0, 1.0));
  for (size_t i = 1; i < frontalCount; ++i) passes.push_back(frontalPass(i, how.turns[i - 1], how.turnShrink));
  if (how.profile) {
    const std::vector<cv::CascadeClassifier*> profile = Take(cascades, kProfileCascade, 2);
    if (profile.empty()) return found;
    // The profile cascade knows faces looking one way; the mirrored
    // picture shows it the others.
    for (bool mirrored : {false, true}) {
      passes.push_back({profile[mirrored], 0.0, 1.0, mirrored, 0.15, how.profileStep, how.profileNeighbours,
                        std::max(how.minFace, how.profileMin), 0, {}, {}});
    }
  }
  if (control.Cancelled()) return found;

  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  const int longSide = std::max(picture.width, picture.height);
  const double scale = longSide > how.longSide ? double(how.longSide) / longSide : 1.0;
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
  // dark scene with a few light faces in it lost faces that were found
  // without it.
  // On a large copy the upright pass runs band by band, for faces up to
  // kBandFace pixels, so that it stops soon when asked and spreads over
  // the cores; a copy at a quarter of the size finds the larger faces.
  // The bands overlap by a face, so each face lies whole in one of them.
  constexpr int kBandFace = 200, kBandStep = 400;
  if (gray.rows > kBandStep + kBandFace && gray.cols > kBandFace * 2) {
    const Pass whole = passes[0];
    std::vector<Pass> upright;
    for (int top = 0; top < gray.rows - kBandFace; top += kBandStep) {
      Pass band = whole;
      band.band = cv::Rect(0, top, gray.cols, std::min(kBandStep + kBandFace, gray.rows - top));
      band.maxSize = kBandFace;
      upright.push_back(band);
    }
    Pass large = whole;
    large.shrink = 0.25;
    upright.push_back(large);
    // The bands share the upright pass's classifier and checker; each
    // needs its own to run beside the others.
    const std::vector<cv::CascadeClassifier*> more = Take(cascades, how.frontal, frontalCount + upright.size());
    const std::vector<cv::CascadeClassifier*> moreCheckers =
        how.checker.empty() ? std::vector<cv::CascadeClassifier*>{} : Take(cascades, how.checker, frontalCount + upright.size());
    if (more.empty() || (!how.checker.empty() && moreCheckers.empty())) return found;
    for (size_t i = 0; i < upright.size(); ++i) {
      upright[i].cascade = more[frontalCount + i];
      if (!moreCheckers.empty()) {
        cv::CascadeClassifier* checker = moreCheckers[frontalCount + i];
        const int n = how.checkerNeighbours;
        upright[i].confirm = [checker, n](const cv::Mat& image, const cv::Rect& r) { return Confirmed(*checker, n, image, r); };
      }
    }
    passes.erase(passes.begin());
    passes.insert(passes.begin(), upright.begin(), upright.end());
  }
  if (how.hogCheck) {
    std::vector<FaceCheck*> checks = TakeChecks(cascades, passes.size());
    const double margin = how.hogMargin;
    for (size_t i = 0; i < passes.size(); ++i) {
      FaceCheck* check = checks[i];
      auto first = passes[i].confirm;
      passes[i].confirm = [check, first, margin](const cv::Mat& image, const cv::Rect& r) {
        return (!first || first(image, r)) && check->Confirm(image, r, margin);
      };
    }
  }
  control.Report(0.1f);
  if (control.Cancelled()) return found;

  // The passes run side by side. Each spreads its windows over the
  // library's worker threads, but builds each scale's sums alone: side by
  // side, one pass's sums are built while another's windows keep the other
  // cores busy. A pass does not stop once started; the search is stopped
  // between passes.
  std::vector<std::vector<Box>> hits(passes.size());
  std::atomic<size_t> next{0}, done{0};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < passes.size();) {
      if (control.Cancelled()) continue;
      RunPass(passes[i], gray, float(scale), hits[i]);
      control.Report(0.1f + 0.9f * float(done.fetch_add(1) + 1) / float(passes.size()));
    }
  };
  // As many passes at once as there are cores, and at least three: fewer
  // left one core idle while a pass built its sums.
  const size_t threads = std::min(passes.size(), size_t(std::max(3, imaging::UsableProcessors())));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (control.Cancelled()) return found;
  return OnePerFace(std::move(hits));
}

std::vector<Box> FindFaces(const PictureView& picture, const Control& control) {
  return FindFacesWith(picture, FaceSearch{}, control);
}

}  // namespace detect
