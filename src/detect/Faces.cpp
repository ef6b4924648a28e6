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
#include <tuple>

#include "detect/Detect.h"
#include "detect/DetectData.h"
#include "detect/FaceCascade.h"
#include "detect/FaceCheck.h"
#include "detect/FaceSearch.h"
#include "imaging/SystemLimits.h"

namespace detect {
namespace {

// The trained cascades load in a tenth of a second each; they are kept for
// the next search. A classifier is not safe to run from two threads at
// once: each thread of the search takes a classifier of its own, loaded
// the first time that many were needed.
struct Cascades {
  std::mutex lock;
  std::map<std::string, std::vector<std::unique_ptr<cv::CascadeClassifier>>> loaded;
  // One check per thread of the search.
  std::vector<std::unique_ptr<FaceCheck>> checks;
  // The cascades the passes read, by file: shared by the threads.
  std::map<std::string, std::unique_ptr<FaceCascade>> read;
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

// A copy of the working copy that passes read: itself, or turned (and
// reduced). The frontal and the profile cascade, and the profile one
// mirrored, read the same copy.
struct View {
  double turn = 0;  // degrees, counter-clockwise as the picture is shown
  double shrink = 1;  // its size, as a share of the working copy's
  cv::Mat image;
  cv::Mat back;  // from the copy to the working copy, when turned
  // The working copy's outline in the copy, when turned: outside it lie
  // only the corners the turn brought in.
  std::vector<cv::Point2f> outline;
};

// The cascade `name` for the passes, read the first time; false when its
// file does not load or is of a kind not read here.
bool Read(Cascades& c, const std::string& name) {
  auto& have = c.read[name];
  if (!have) {
    auto one = std::make_unique<FaceCascade>();
    if (!one->Load(FilePath(name))) {
      c.read.erase(name);
      return false;
    }
    have = std::move(one);
  }
  return true;
}

struct Pass {
  size_t view = 0;
  std::string cascade;  // the file, in the cascades' folder
  // The cascade's features mirrored left to right: it then finds the faces
  // it knows looking the other way, in the same copy and its sums.
  bool mirrored = false;
  // How much wider than the cascade's box the face is, each side, as a
  // share of the box: the profile cascade's box sits on the eye and nose
  // and leaves out the ear side of the cheek.
  double widen = 0;
  double step = 1.1;
  int neighbours = 3;
  int minSize = 24;
  // A window's time, against the frontal cascade's: the profile cascade
  // reads about twice as many features before it gives up on a window.
  double cost = 1;
  // The second cascade that must find each hit again (none: empty), and
  // whether dlib's detector must too.
  std::string checker;
  int checkerNeighbours = 3;
  bool hog = false;
  // The cascade set out for sums of windows one and two pixels apart.
  const FaceCascade::Ready* ready[2] = {};
  int width = 0, height = 0;  // its window
  // The windows' raw hits, in the view's grid, before overlapping ones are
  // grouped.
  std::mutex lock;
  std::vector<cv::Rect> raw;
  std::vector<int> levels;
  std::vector<double> weights;
};

// One scale of a view, and the passes that read it: the view reduced by
// `factor`, so that the cascade's window stands for a face `factor` times
// its size.
struct Level {
  size_t view = 0;
  double factor = 1;
  int stride = 2;  // the windows' step, in pixels of the reduced copy
  std::vector<size_t> passes;
};

// One piece of the search: one level over one tile of its view, every pass
// of the level reading the same reduced tile and sums. A piece is the unit
// a stop waits for: the tiles are cut so that each holds about the same
// work, a few hundredths of a second on one core.
struct Piece {
  size_t level = 0;
  cv::Rect read;  // in the view
  cv::Size reduced;  // the tile reduced
  // A hit counts here when its centre lies inside, in the view.
  cv::Rect2d core;
  double windows = 0;  // about how many, weighed by their passes' cost
};

// The hit's surroundings, a window's width each side, enlarged or reduced
// so the hit is `size` pixels high, mirrored when asked: what a second
// detector reads.
cv::Mat Around(const cv::Mat& image, const cv::Rect& r, int size, bool mirrored, cv::Rect& hitInCrop) {
  const cv::Rect wide = cv::Rect(r.x - r.width / 2, r.y - r.height / 2, r.width * 2, r.height * 2) &
                        cv::Rect(0, 0, image.cols, image.rows);
  const double k = double(size) / r.height;
  cv::Mat crop;
  cv::resize(image(wide), crop, cv::Size(), k, k, k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  hitInCrop = cv::Rect(int((r.x - wide.x) * k), int((r.y - wide.y) * k), int(r.width * k), int(r.height * k));
  if (mirrored) {
    cv::flip(crop, crop, 1);
    hitInCrop.x = crop.cols - hitInCrop.x - hitInCrop.width;
  }
  return crop;
}

// A hit is kept when a cascade trained otherwise finds a face of about its
// size there too.
bool Confirmed(cv::CascadeClassifier& checker, int neighbours, const cv::Mat& image, const cv::Rect& r, bool mirrored) {
  cv::Rect hit;
  const cv::Mat crop = Around(image, r, 48, mirrored, hit);
  std::vector<cv::Rect> found;
  checker.detectMultiScale(crop, found, 1.05, neighbours, 0, cv::Size(32, 32), cv::Size(80, 80));
  return std::any_of(found.begin(), found.end(), [&](const cv::Rect& f) { return (f & hit).area() * 2 >= hit.area(); });
}

// Makes the copy a view reads: the working copy turned, or reduced. The
// working copy is shared by the views: a new copy, never written over it.
void Prepare(View& view, const cv::Mat& gray) {
  if (view.turn != 0) {
    const cv::Point2f centre(gray.cols / 2.0f, gray.rows / 2.0f);
    cv::Mat turn = cv::getRotationMatrix2D(centre, view.turn, view.shrink);
    const double c = std::abs(std::cos(view.turn * CV_PI / 180)), s = std::abs(std::sin(view.turn * CV_PI / 180));
    const int w = int(std::ceil((gray.cols * c + gray.rows * s) * view.shrink));
    const int h = int(std::ceil((gray.cols * s + gray.rows * c) * view.shrink));
    turn.at<double>(0, 2) += w / 2.0 - centre.x;
    turn.at<double>(1, 2) += h / 2.0 - centre.y;
    // The corners the turn brings in repeat the edge: a black wedge would
    // put a hard edge where the cascades look for a face's outline.
    cv::warpAffine(gray, view.image, turn, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::invertAffineTransform(turn, view.back);
    for (const cv::Point2f corner : {cv::Point2f(0, 0), cv::Point2f(float(gray.cols), 0),
                                     cv::Point2f(float(gray.cols), float(gray.rows)), cv::Point2f(0, float(gray.rows))}) {
      view.outline.emplace_back(float(turn.at<double>(0, 0) * corner.x + turn.at<double>(0, 1) * corner.y + turn.at<double>(0, 2)),
                                float(turn.at<double>(1, 0) * corner.x + turn.at<double>(1, 1) * corner.y + turn.at<double>(1, 2)));
    }
  } else if (view.shrink != 1) {
    cv::resize(gray, view.image, cv::Size(), view.shrink, view.shrink, cv::INTER_AREA);
  } else {
    view.image = gray;
  }
}

// Whether the convex outline and the rectangle share more than an edge.
bool Touches(const std::vector<cv::Point2f>& outline, const cv::Rect& r) {
  const std::vector<cv::Point2f> box = {cv::Point2f(float(r.x), float(r.y)), cv::Point2f(float(r.x + r.width), float(r.y)),
                                        cv::Point2f(float(r.x + r.width), float(r.y + r.height)),
                                        cv::Point2f(float(r.x), float(r.y + r.height))};
  std::vector<cv::Point2f> common;
  return cv::intersectConvexConvex(outline, box, common, true) > 0;
}

// The levels of each view: every scale of each pass (the cascade's window
// enlarged by the pass's step, as the library enlarges it), one level for
// the passes that share a scale.
std::vector<Level> Levels(const std::vector<View>& views, const std::vector<std::unique_ptr<Pass>>& passes,
                          double strideOneFrom) {
  std::vector<Level> levels;
  for (size_t i = 0; i < passes.size(); ++i) {
    const Pass& pass = *passes[i];
    const cv::Mat& image = views[pass.view].image;
    const int w = pass.width, h = pass.height;
    for (double f = 1;; f *= pass.step) {
      if (cvRound(image.cols / f) <= w || cvRound(image.rows / f) <= h) break;
      if (std::min(cvRound(w * f), cvRound(h * f)) < pass.minSize) continue;
      auto same = std::find_if(levels.begin(), levels.end(), [&](const Level& l) {
        return l.view == pass.view && std::abs(l.factor / f - 1) < 1e-6;
      });
      if (same == levels.end()) {
        Level level;
        level.view = pass.view;
        level.factor = f;
        // The library moves the window by two pixels of the reduced copy
        // below a factor of two, by one above.
        level.stride = f >= strideOneFrom ? 1 : 2;
        levels.push_back(level);
        same = levels.end() - 1;
      }
      same->passes.push_back(i);
    }
  }
  return levels;
}

// Cuts each level over tiles of about `budget` windows (weighed by their
// cost). A tile reaches past its core by half the largest window, so
// every window centred in the core lies whole in the tile.
void Cut(const std::vector<View>& views, const std::vector<std::unique_ptr<Pass>>& passes,
         const std::vector<Level>& levels, double budget, std::vector<Piece>& out) {
  for (size_t l = 0; l < levels.size(); ++l) {
    const Level& level = levels[l];
    const View& view = views[level.view];
    const cv::Mat& image = view.image;
    const double f = level.factor;
    int window = 0;
    double cost = 0;
    for (size_t p : level.passes) {
      window = std::max({window, passes[p]->width, passes[p]->height});
      cost += passes[p]->cost;
    }
    // In the view's pixels.
    const double stride = level.stride * f;
    const double reach = (window / 2 + 2) * f;
    // Cores at least two windows across, so the margins stay small.
    const double side = std::max(std::sqrt(budget / cost) * stride, 2.0 * window * f);
    const int nx = std::max(1, int(std::lround(image.cols / side)));
    const int ny = std::max(1, int(std::lround(image.rows / side)));
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        Piece piece;
        piece.level = l;
        const double x0 = double(image.cols) * i / nx, x1 = double(image.cols) * (i + 1) / nx;
        const double y0 = double(image.rows) * j / ny, y1 = double(image.rows) * (j + 1) / ny;
        piece.core = cv::Rect2d(x0, y0, x1 - x0, y1 - y0);
        const int left = std::max(0, int(std::floor(x0 - reach))), top = std::max(0, int(std::floor(y0 - reach)));
        const int right = std::min(image.cols, int(std::ceil(x1 + reach)));
        const int bottom = std::min(image.rows, int(std::ceil(y1 + reach)));
        piece.read = cv::Rect(left, top, right - left, bottom - top);
        piece.reduced = cv::Size(std::max(1, cvRound(piece.read.width / f)), std::max(1, cvRound(piece.read.height / f)));
        // A sliver at the copy's edge, too narrow for a window.
        if (piece.reduced.width < window || piece.reduced.height < window) continue;
        // The corners the turn brought in hold only the picture's edge
        // smeared outwards: no face there, only false hits. A tile wholly
        // in them is left out. Cutting the others down to the part that
        // reaches into the picture moved their windows' grid, and that
        // lost two faces of the labelled set for a false frame more.
        if (!view.outline.empty() && !Touches(view.outline, piece.read)) continue;
        piece.windows = cost * piece.read.area() / (stride * stride);
        out.push_back(piece);
      }
    }
  }
}

// What one thread keeps from piece to piece: the reduced tile and its sums.
struct Scratch {
  cv::Mat reduced;
  Integral sums;
};

// How the sums of each tile are laid out, by the windows' stride: as large
// as the largest tile's, so that the cascades are set out once for all.
struct Layout {
  int step = 1, rows = 1;
};

// The first and one past the last of the window steps along one side
// (`size` pixels of the reduced tile, read from `from` in the view, each
// reduced pixel `scale` of it) whose windows lie whole in the tile and are
// centred in [low, high) of the view.
std::pair<int, int> Steps(int size, int window, int stride, double from, double scale, double low, double high) {
  if (size < window) return {0, 0};
  const int last = (size - window) / stride;  // the last window that fits
  int begin = 0, end = last + 1;
  const auto centre = [&](int k) { return from + (k * stride + window / 2.0) * scale; };
  while (begin < end && centre(begin) < low) ++begin;
  while (end > begin && centre(end - 1) >= high) --end;
  return {begin, end};
}

// Reads one piece's windows with each pass of its level and keeps their
// raw hits centred in its core; they are grouped once every piece is read.
void RunPiece(const Piece& piece, const Level& level, const std::vector<View>& views,
              std::vector<std::unique_ptr<Pass>>& passes, const Layout& layout, Scratch& scratch) {
  const cv::Mat& image = views[level.view].image;
  cv::resize(image(piece.read), scratch.reduced, piece.reduced, 0, 0, cv::INTER_LINEAR_EXACT);
  const cv::Mat& small = scratch.reduced;
  Integral& sums = scratch.sums;
  sums.Make(small.data, small.cols, small.rows, small.step, level.stride, layout.step, layout.rows);
  const double sx = double(piece.read.width) / small.cols, sy = double(piece.read.height) / small.rows;
  struct Found {
    size_t pass;
    cv::Rect rect;
    double weight;
  };
  std::vector<Found> found;
  const int stride = level.stride;
  for (size_t p : level.passes) {
    const FaceCascade::Ready& c = *passes[p]->ready[stride - 1];
    const int w = c.width, h = c.height;
    // The window's size in the view, as the library gives it.
    const int boxW = cvRound(w * level.factor), boxH = cvRound(h * level.factor);
    const std::pair<int, int> steps =
        Steps(small.cols, w, stride, piece.read.x, sx, piece.core.x, piece.core.x + piece.core.width);
    const int x0 = steps.first, x1 = steps.second;
    if (x0 >= x1) continue;
    for (int y = 0; y + h <= small.rows; y += stride) {
      const double cy = piece.read.y + (y + h / 2.0) * sy;
      if (cy < piece.core.y || cy >= piece.core.y + piece.core.height) continue;
      c.RunRow(sums, sums.At(x0, y), x1 - x0, [&](int i, double weight) {
        const int x = (x0 + i) * stride;
        found.push_back({p, cv::Rect(cvRound(piece.read.x + x * sx), cvRound(piece.read.y + y * sy), boxW, boxH), weight});
      });
    }
  }
  for (const Found& f : found) {
    Pass& pass = *passes[f.pass];
    std::lock_guard<std::mutex> hold(pass.lock);
    pass.raw.push_back(f.rect);
    pass.levels.push_back(int(pass.ready[0]->stages.size()));
    pass.weights.push_back(f.weight);
  }
}

// A grouped hit of a pass, in the pass's own copy, with its weight.
struct Candidate {
  size_t pass = 0;
  cv::Rect rect;
  double weight = 0;
};

// The hit in the working copy's grid, as a face's box.
Box ToBox(const View& view, const Pass& pass, const cv::Rect& hit, double weight, float scale) {
  const cv::Rect r = hit;
  double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
  double w = r.width * (1 + 2 * pass.widen), h = r.height;
  if (!view.back.empty()) {
    const cv::Mat& back = view.back;
    const double c = std::abs(std::cos(view.turn * CV_PI / 180)), s = std::abs(std::sin(view.turn * CV_PI / 180));
    const double x = back.at<double>(0, 0) * cx + back.at<double>(0, 1) * cy + back.at<double>(0, 2);
    const double y = back.at<double>(1, 0) * cx + back.at<double>(1, 1) * cy + back.at<double>(1, 2);
    cx = x;
    cy = y;
    // The upright box around the turned one: the frame is an upright
    // ellipse, and it has to take in the turned face's corners too.
    w = (r.width * c + r.height * s) / view.shrink;
    h = (r.width * s + r.height * c) / view.shrink;
  } else if (view.shrink != 1) {
    cx /= view.shrink;
    cy /= view.shrink;
    w /= view.shrink;
    h /= view.shrink;
  }
  Box box;
  box.kind = Kind::Face;
  box.x = float(cx - w / 2);
  box.y = float(cy - h / 2);
  box.width = float(w);
  box.height = float(h);
  box.scale = scale;
  // The last stage's weight: above 0 for a face, higher for a surer one.
  box.confidence = float(1.0 / (1.0 + std::exp(-weight)));
  return box;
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

  // The views: upright first, since its boxes are kept where others find
  // the same face; then the turned ones, each read by the frontal cascade
  // and, when asked, by the profile one too.
  std::vector<View> views;
  const auto viewOf = [&](double turn, double shrink) {
    for (size_t i = 0; i < views.size(); ++i) {
      if (views[i].turn == turn && views[i].shrink == shrink) return i;
    }
    View view;
    view.turn = turn;
    view.shrink = shrink;
    views.push_back(view);
    return views.size() - 1;
  };
  std::vector<std::unique_ptr<Pass>> passes;
  const auto frontalPass = [&](size_t view, double step) {
    auto pass = std::make_unique<Pass>();
    pass->view = view;
    pass->cascade = how.frontal;
    pass->step = step;
    pass->neighbours = how.neighbours;
    pass->minSize = how.minFace;
    pass->checker = how.checker;
    pass->checkerNeighbours = how.checkerNeighbours;
    pass->hog = how.hogCheck;
    passes.push_back(std::move(pass));
  };
  frontalPass(viewOf(0.0, 1.0), how.step);
  for (double turn : how.turns) frontalPass(viewOf(turn, how.turnShrink), how.turnStep);
  if (how.profile) {
    // The profile cascade knows faces looking one way; mirrored, it finds
    // the others.
    std::vector<size_t> profileViews = {viewOf(0.0, how.profileShrink)};
    const double turnShrink = how.profileTurnShrink > 0 ? how.profileTurnShrink : how.turnShrink;
    for (double turn : how.profileTurns) profileViews.push_back(viewOf(turn, turnShrink));
    for (size_t t = 0; t < profileViews.size() * 2; ++t) {
      auto pass = std::make_unique<Pass>();
      pass->view = profileViews[t / 2];
      pass->cascade = how.profileCascade;
      pass->mirrored = t % 2 == 1;
      pass->widen = 0.15;
      pass->cost = 2;
      pass->step = t < 2 ? how.profileStep : how.profileTurnStep;
      pass->neighbours = how.profileNeighbours;
      pass->minSize = std::max(how.minFace, how.profileMin);
      pass->checker = how.profileChecker;
      pass->checkerNeighbours = how.profileCheckerNeighbours;
      pass->hog = how.profileHog;
      passes.push_back(std::move(pass));
    }
  }

  // As many at once as there are cores, and at least two: three on two
  // cores were no quicker.
  const size_t threads = size_t(std::max(2, imaging::UsableProcessors()));
  // The cascades the passes read are shared by the threads; the checkers
  // are the library's own classifiers, each thread with its own: one is
  // not safe to run from two threads at once.
  std::map<std::string, std::vector<cv::CascadeClassifier*>> checkers;
  bool hog = false;
  for (const auto& pass : passes) {
    hog = hog || pass->hog;
    if (!Read(cascades, pass->cascade)) return found;
    if (pass->checker.empty() || checkers.count(pass->checker)) continue;
    checkers[pass->checker] = Take(cascades, pass->checker, threads);
    if (checkers[pass->checker].empty()) return found;
  }
  std::vector<FaceCheck*> checks;
  if (hog) checks = TakeChecks(cascades, threads);
  if (control.Cancelled()) return found;

  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  // Runs `count` jobs on the threads, each job given its thread's number;
  // a stop is seen between jobs, so it waits for the running ones only.
  const auto spread = [&](size_t count, const std::function<void(size_t job, size_t thread)>& job,
                          const std::function<void()>& after) {
    std::atomic<size_t> next{0};
    const auto work = [&](size_t thread) {
      for (size_t i; (i = next.fetch_add(1)) < count;) {
        if (control.Cancelled()) return;
        job(i, thread);
        if (after) after();
      }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min(threads, count); ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& t : pool) t.join();
  };

  const int longSide = std::max(picture.width, picture.height);
  const double scale = longSide > how.longSide ? double(how.longSide) / longSide : 1.0;
  // Grey first, then area averaging: the one resampling that keeps small
  // faces' features instead of aliasing them away, on a quarter of the
  // bytes the colour picture has. Band by band, so that a stop waits for
  // one band even on the largest pictures, and no grey copy at full size
  // is ever held; each band reads the rows of the picture its own rows
  // stand for.
  const int width = std::max(1, int(std::lround(picture.width * scale)));
  const int height = std::max(1, int(std::lround(picture.height * scale)));
  cv::Mat gray(height, width, CV_8UC1);
  constexpr int kGreyRows = 128;
  const int bands = (height + kGreyRows - 1) / kGreyRows;
  spread(size_t(bands),
         [&](size_t band, size_t) {
           const int top = int(band) * kGreyRows, bottom = std::min(height, top + kGreyRows);
           const int from = int(std::lround(top / scale));
           const int to = bottom == height ? picture.height : std::min(picture.height, int(std::lround(bottom / scale)));
           cv::Mat rows = gray.rowRange(top, bottom);
           if (scale >= 1.0) {
             cv::cvtColor(source.rowRange(from, to), rows, cv::COLOR_BGRA2GRAY);
             return;
           }
           cv::Mat grey;
           cv::cvtColor(source.rowRange(from, std::max(to, from + 1)), grey, cv::COLOR_BGRA2GRAY);
           cv::resize(grey, rows, rows.size(), 0, 0, cv::INTER_AREA);
         },
         {});
  if (control.Cancelled()) return found;
  // No equalising of the histogram: the cascades normalise each window's
  // contrast themselves, and spreading the whole picture's levels over a
  // dark scene with a few light faces in it lost faces that were found
  // without it.

  spread(views.size(), [&](size_t i, size_t) { Prepare(views[i], gray); }, {});
  if (control.Cancelled()) return found;
  control.Report(0.1f);

  std::vector<Piece> pieces;
  for (const auto& pass : passes) {
    const FaceCascade& c = *cascades.read.at(pass->cascade);
    pass->width = c.Width();
    pass->height = c.Height();
  }
  const std::vector<Level> levels = Levels(views, passes, how.strideOneFrom);
  Cut(views, passes, levels, how.pieceWindows, pieces);
  // The cascades set out for the sums of the largest reduced tile, which
  // every tile's sums are laid out like.
  Layout layouts[2];
  for (const Piece& p : pieces) {
    const int stride = levels[p.level].stride;
    Layout& l = layouts[stride - 1];
    l.step = std::max(l.step, (p.reduced.width + stride) / stride);
    l.rows = std::max(l.rows, p.reduced.height + 1);
  }
  std::map<std::tuple<std::string, bool, int>, FaceCascade::Ready> ready;
  for (const auto& pass : passes) {
    for (int stride = 1; stride <= 2; ++stride) {
      const auto key = std::make_tuple(pass->cascade, pass->mirrored, stride);
      if (!ready.count(key)) {
        Integral shape;
        shape.stride = stride;
        shape.step = layouts[stride - 1].step;
        shape.plane = shape.step * layouts[stride - 1].rows;
        ready[key] = cascades.read.at(pass->cascade)->For(shape, pass->mirrored);
      }
      pass->ready[stride - 1] = &ready[key];
    }
  }
  // The largest pieces first, so that the last ones to run are short and
  // both cores stay busy to the end.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.windows > b.windows; });
  std::vector<Scratch> scratch(threads);
  std::atomic<size_t> done{0};
  spread(pieces.size(),
         [&](size_t i, size_t thread) {
           const Level& level = levels[pieces[i].level];
           RunPiece(pieces[i], level, views, passes, layouts[level.stride - 1], scratch[thread]);
         },
         [&] { control.Report(0.1f + 0.8f * float(done.fetch_add(1) + 1) / float(pieces.size())); });
  scratch.clear();
  if (control.Cancelled()) return found;

  // The raw hits grouped as the library groups them, then each checked.
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < passes.size(); ++i) {
    Pass& pass = *passes[i];
    cv::groupRectangles(pass.raw, pass.levels, pass.weights, pass.neighbours, 0.2);
    for (size_t k = 0; k < pass.raw.size(); ++k) {
      candidates.push_back({i, pass.raw[k], k < pass.weights.size() ? pass.weights[k] : 0.0});
    }
  }
  std::vector<char> kept(candidates.size(), 0);
  const double margin = how.hogMargin;
  spread(candidates.size(),
         [&](size_t i, size_t thread) {
           const Candidate& c = candidates[i];
           const Pass& pass = *passes[c.pass];
           const cv::Mat& image = views[pass.view].image;
           if (!pass.checker.empty() &&
               !Confirmed(*checkers.at(pass.checker)[thread], pass.checkerNeighbours, image, c.rect, pass.mirrored)) {
             return;
           }
           if (pass.hog && !checks[thread]->Confirm(image, c.rect, margin)) return;
           kept[i] = 1;
         },
         {});
  if (control.Cancelled()) return found;
  std::vector<std::vector<Box>> hits(passes.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Pass& pass = *passes[candidates[i].pass];
    if (kept[i]) hits[candidates[i].pass].push_back(ToBox(views[pass.view], pass, candidates[i].rect, candidates[i].weight, float(scale)));
  }
  control.Report(1.0f);
  return OnePerFace(std::move(hits));
}

std::vector<Box> FindFaces(const PictureView& picture, const Control& control) {
  return FindFacesWith(picture, FaceSearch{}, control);
}

}  // namespace detect
