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
// once: each thread of the search takes a classifier of its own, loaded
// the first time that many were needed.
struct Cascades {
  std::mutex lock;
  std::map<std::string, std::vector<std::unique_ptr<cv::CascadeClassifier>>> loaded;
  // One check per thread of the search.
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
  std::string cascade;  // the file, in the cascades' folder
  double turn = 0;  // degrees, counter-clockwise as the picture is shown
  double shrink = 1;  // the searched copy's size, as a share of the working copy's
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
  // The copy searched, made before the windows are read.
  cv::Mat image;
  cv::Mat back;  // from the searched copy to the working copy, when turned
  // The working copy's outline in the searched copy, when turned: outside
  // it lie only the corners the turn brought in.
  std::vector<cv::Point2f> outline;
  // The windows' raw hits, before overlapping ones are grouped.
  std::mutex lock;
  std::vector<cv::Rect> raw;
  std::vector<int> levels;
  std::vector<double> weights;
};

// One piece of a pass: the windows of a few neighbouring scales over one
// tile of its copy. A piece is the unit a stop waits for: the tiles are cut
// so that each holds about the same number of windows, a few hundredths of
// a second's work on one core.
struct Piece {
  size_t pass = 0;
  cv::Rect tile;  // read
  cv::Rect core;  // a hit counts here when its centre lies inside
  cv::Size minSize, maxSize;  // the windows read
  double windows = 0;  // about how many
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

// Makes the copy a pass searches: the working copy turned, mirrored or
// reduced. The working copy is shared by the passes: a new copy, never
// written over it.
void Prepare(Pass& pass, const cv::Mat& gray) {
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
    cv::warpAffine(gray, pass.image, turn, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::invertAffineTransform(turn, pass.back);
    if (pass.mirrored) cv::flip(pass.image, pass.image, 1);
    for (const cv::Point2f corner : {cv::Point2f(0, 0), cv::Point2f(float(gray.cols), 0),
                                     cv::Point2f(float(gray.cols), float(gray.rows)), cv::Point2f(0, float(gray.rows))}) {
      cv::Point2f p(float(turn.at<double>(0, 0) * corner.x + turn.at<double>(0, 1) * corner.y + turn.at<double>(0, 2)),
                    float(turn.at<double>(1, 0) * corner.x + turn.at<double>(1, 1) * corner.y + turn.at<double>(1, 2)));
      if (pass.mirrored) p.x = float(w) - p.x;
      pass.outline.push_back(p);
    }
    // The mirror turns the outline's order round; keep it one way.
    if (pass.mirrored) std::reverse(pass.outline.begin(), pass.outline.end());
  } else {
    cv::Mat sized = gray;
    if (pass.shrink != 1) cv::resize(gray, sized, cv::Size(), pass.shrink, pass.shrink, cv::INTER_AREA);
    if (pass.mirrored) {
      cv::flip(sized, pass.image, 1);
    } else {
      pass.image = sized;
    }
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

// Cuts a pass into pieces: each of its scales (the cascade's window
// enlarged by the pass's step, as the library enlarges it) over tiles of
// about `budget` windows. A tile reaches past its core by half the window,
// so every window centred in the core lies whole in the tile. One scale a
// piece: the margins then cost least, as each tile reaches out by its own
// window only.
void Cut(size_t index, const Pass& pass, cv::Size window, double budget, std::vector<Piece>& out) {
  const cv::Mat& image = pass.image;
  for (double f = 1;; f *= pass.step) {
    if (cvRound(image.cols / f) <= window.width || cvRound(image.rows / f) <= window.height) break;
    const cv::Size size(cvRound(window.width * f), cvRound(window.height * f));
    if (std::min(size.width, size.height) < pass.minSize) continue;
    // The library moves the window by two pixels of the reduced copy below
    // a factor of two, by one above.
    const double stride = f > 2 ? f : 2 * f;
    const int reach = std::max(size.width, size.height) / 2 + 2;
    // Cores at least two windows across, so the margins stay small.
    const double side = std::max(std::sqrt(budget) * stride, 2.0 * std::max(size.width, size.height));
    const int nx = std::max(1, int(std::lround(image.cols / side)));
    const int ny = std::max(1, int(std::lround(image.rows / side)));
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        Piece piece;
        piece.pass = index;
        const int x0 = image.cols * i / nx, x1 = image.cols * (i + 1) / nx;
        const int y0 = image.rows * j / ny, y1 = image.rows * (j + 1) / ny;
        piece.core = cv::Rect(x0, y0, x1 - x0, y1 - y0);
        piece.tile = cv::Rect(x0 - reach, y0 - reach, x1 - x0 + 2 * reach, y1 - y0 + 2 * reach) &
                     cv::Rect(0, 0, image.cols, image.rows);
        // The corners the turn brought in hold only the picture's edge
        // smeared outwards: no face there, only false hits. A tile wholly
        // in them is left out. Cutting the others down to the part that
        // reaches into the picture moved their windows' grid, and that
        // lost two faces of the labelled set for a false frame more.
        if (!pass.outline.empty() && !Touches(pass.outline, piece.tile)) continue;
        piece.minSize = piece.maxSize = size;
        piece.windows = pass.cost * piece.tile.area() / (stride * stride);
        out.push_back(piece);
      }
    }
  }
}

// Reads one piece's windows and keeps its raw hits centred in its core;
// they are grouped once the whole pass is read.
void RunPiece(const Piece& piece, cv::CascadeClassifier& cascade, Pass& pass) {
  std::vector<cv::Rect> hits;
  std::vector<int> levels;
  std::vector<double> weights;
  cascade.detectMultiScale(pass.image(piece.tile), hits, levels, weights, pass.step, 0, 0,
                           piece.minSize, piece.maxSize, true);
  std::lock_guard<std::mutex> hold(pass.lock);
  for (size_t i = 0; i < hits.size(); ++i) {
    const cv::Rect r = hits[i] + piece.tile.tl();
    if (!piece.core.contains(cv::Point(r.x + r.width / 2, r.y + r.height / 2))) continue;
    pass.raw.push_back(r);
    pass.levels.push_back(i < levels.size() ? levels[i] : 0);
    pass.weights.push_back(i < weights.size() ? weights[i] : 0.0);
  }
}

// A grouped hit of a pass, in the pass's own copy, with its weight.
struct Candidate {
  size_t pass = 0;
  cv::Rect rect;
  double weight = 0;
};

// The hit in the working copy's grid, as a face's box.
Box ToBox(const Pass& pass, const cv::Rect& hit, double weight, float scale) {
  cv::Rect r = hit;
  const cv::Mat& image = pass.image;
  if (pass.mirrored) r.x = image.cols - r.x - r.width;
  double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
  double w = r.width * (1 + 2 * pass.widen), h = r.height;
  if (!pass.back.empty()) {
    const cv::Mat& back = pass.back;
    const double c = std::abs(std::cos(pass.turn * CV_PI / 180)), s = std::abs(std::sin(pass.turn * CV_PI / 180));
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

  // The passes: upright first, since its boxes are kept where others find
  // the same face.
  std::vector<std::unique_ptr<Pass>> passes;
  const auto frontalPass = [&](double turn, double shrink, double step) {
    auto pass = std::make_unique<Pass>();
    pass->cascade = how.frontal;
    pass->turn = turn;
    pass->shrink = shrink;
    pass->step = step;
    pass->neighbours = how.neighbours;
    pass->minSize = how.minFace;
    pass->checker = how.checker;
    pass->checkerNeighbours = how.checkerNeighbours;
    pass->hog = how.hogCheck;
    passes.push_back(std::move(pass));
  };
  frontalPass(0.0, 1.0, how.step);
  for (double turn : how.turns) frontalPass(turn, how.turnShrink, how.turnStep);
  if (how.profile) {
    // The profile cascade knows faces looking one way; the mirrored
    // picture shows it the others.
    std::vector<double> turns = {0.0};
    turns.insert(turns.end(), how.profileTurns.begin(), how.profileTurns.end());
    for (size_t t = 0; t < turns.size() * 2; ++t) {
      const bool mirrored = t % 2 == 1;
      auto pass = std::make_unique<Pass>();
      pass->cascade = how.profileCascade;
      pass->turn = turns[t / 2];
      pass->shrink = t < 2 ? how.profileShrink : how.turnShrink;
      pass->mirrored = mirrored;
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

  // As many at once as there are cores, and at least three: fewer left one
  // core idle while a piece built its sums.
  const size_t threads = std::min(passes.size(), size_t(std::max(3, imaging::UsableProcessors())));
  // Each thread reads with classifiers and checks of its own: a classifier
  // is not safe to run from two threads at once.
  std::map<std::string, std::vector<cv::CascadeClassifier*>> byName;
  bool hog = false;
  for (const auto& pass : passes) {
    hog = hog || pass->hog;
    for (const std::string& name : {pass->cascade, pass->checker}) {
      if (name.empty() || byName.count(name)) continue;
      byName[name] = Take(cascades, name, threads);
      if (byName[name].empty()) return found;
    }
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
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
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

  spread(passes.size(), [&](size_t i, size_t) { Prepare(*passes[i], gray); }, {});
  if (control.Cancelled()) return found;
  control.Report(0.1f);

  std::vector<Piece> pieces;
  for (size_t i = 0; i < passes.size(); ++i) {
    const cv::CascadeClassifier* cascade = byName.at(passes[i]->cascade).front();
    Cut(i, *passes[i], cascade->getOriginalWindowSize(), how.pieceWindows / passes[i]->cost, pieces);
  }
  // The largest pieces first, so that the last ones to run are short and
  // both cores stay busy to the end.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.windows > b.windows; });
  std::atomic<size_t> done{0};
  spread(pieces.size(),
         [&](size_t i, size_t thread) {
           Pass& pass = *passes[pieces[i].pass];
           RunPiece(pieces[i], *byName.at(pass.cascade)[thread], pass);
         },
         [&] { control.Report(0.1f + 0.8f * float(done.fetch_add(1) + 1) / float(pieces.size())); });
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
           if (!pass.checker.empty() &&
               !Confirmed(*byName.at(pass.checker)[thread], pass.checkerNeighbours, pass.image, c.rect)) {
             return;
           }
           if (pass.hog && !checks[thread]->Confirm(pass.image, c.rect, margin)) return;
           kept[i] = 1;
         },
         {});
  if (control.Cancelled()) return found;
  std::vector<std::vector<Box>> hits(passes.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (kept[i]) hits[candidates[i].pass].push_back(ToBox(*passes[candidates[i].pass], candidates[i].rect, candidates[i].weight, float(scale)));
  }
  control.Report(1.0f);
  return OnePerFace(std::move(hits));
}

std::vector<Box> FindFaces(const PictureView& picture, const Control& control) {
  return FindFacesWith(picture, FaceSearch{}, control);
}

}  // namespace detect
