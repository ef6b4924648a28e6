#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "detect/Detect.h"
#include "detect/DetectData.h"
#include "detect/PhotoText.h"
#include "detect/TextPrivate.h"
#include "imaging/SystemLimits.h"

namespace detect {

#ifdef VELMORA_SEARCH_HOLD
std::function<void()> holdTextReading;
#endif

namespace {

constexpr int kTextEnlargeUpTo = 2560;
// Screen print of 14 px has letters 7 px high, below what the engine
// separates from noise: pictures of screen size are read enlarged by half.
// On the drawn set that found more words than twice the size (172 of 184
// against 154, with no more false frames: the Japanese print on a photo
// came apart into pieces at twice its size) in half the time; enlarged by
// a quarter, 154; at their own size, 132.
constexpr float kTextEnlarge = 1.5f;
// Background darker than this is read inverted.
constexpr int kDarkBackground = 170;
// Print whose glyphs are mostly this many pixels high or more is read at
// its own size.
constexpr int kLargePrint = 14;

// The picture is read in tiles of at most this many grid pixels a side,
// each converted on its own: memory stays that of a few tiles whatever the
// picture's size, and the engine's page layout, which looks at no stop
// request, never runs long on one piece. Neighbouring tiles overlap, so
// that a line up to kTileOverlap high (and a word up to kTileOverlapX
// long) lies whole in one of them; each word belongs to the tile its
// middle lies in.
constexpr int kTileRows = 1100;
constexpr int kTileCols = 4096;
constexpr int kTileOverlap = 200;
constexpr int kTileOverlapX = 640;

// Loading the Latin and Japanese models takes most of a second: each
// engine is made once and kept. One engine reads one tile at a time.
constexpr int kEngines = 2;
struct Engine {
  std::mutex lock;  // held by the search that reads with it
  bool tried = false;
  std::unique_ptr<tesseract::TessBaseAPI> api;
  std::mutex use;  // held by the thread that runs the reader
};

// Threads of readings still running, given up or not (see Reading).
struct Readings {
  std::mutex lock;
  std::condition_variable ended;
  int alive = 0;
};
Readings& TheReadings() {
  // Never destroyed, like the engines: a reading given up may still end
  // while the program exits. The exit waits for them a while, before the
  // recogniser's own statics go.
  static Readings* readings = [] {
    auto* made = new Readings;
    std::atexit([] {
      Readings& r = TheReadings();
      std::unique_lock<std::mutex> hold(r.lock);
      r.ended.wait_for(hold, std::chrono::seconds(3), [&r] { return r.alive == 0; });
    });
    return made;
  }();
  return *readings;
}

Engine& TheEngine(int n) {
  TheReadings();
  static auto* engines = new std::array<Engine, kEngines>;
  return (*engines)[size_t(n)];
}

tesseract::TessBaseAPI* Ready(Engine& e) {
  if (!e.tried) {
    e.tried = true;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Its warnings go nowhere: the program has no console to show them on.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(TessdataDir().c_str(), kTextLanguages, tesseract::OEM_LSTM_ONLY) == 0) {
      // Screenshots and photos hold scattered words, not pages of
      // paragraphs: the sparse layout finds those the page layout drops.
      api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
      // Light print on dark is read from an inverted copy of its own
      // (below), where the engine's line finding sees it as print at all;
      // the engine's own second reading of unsure lines, inverted, only
      // read more "words" into photos' texture.
      api->SetVariable("tessedit_do_invert", "0");
      e.api = std::move(api);
    }
  }
  return e.api.get();
}

// The recogniser splits each line's small matrix products over threads
// of its own; on two cores their start and wait cost more than they gain
// (two thirds of a screenshot's time went to waiting in them). The tiles
// keep the cores busy instead, each read on one thread. The setting
// belongs to the thread that makes it: each reading thread makes it.
void OneThreadPerRecogniser() { omp_set_max_active_levels(0); }

// One piece of work: a tile of the picture in one preparation.
struct Job {
  cv::Rect grid;          // the tile, in grid pixels
  cv::Rect keep;          // words whose middle lies here are this tile's
  bool inverted = false;  // read light print on dark
};

struct Progress {
  const Control* control;
  std::atomic<int> done{0};  // jobs finished, in hundredths
  int jobs = 1;
  std::array<std::atomic<int>, kEngines> current{};  // each engine's job, percent
};

struct Monitor {
  Progress* progress;
  int engine;
};

// Tells the search how far it is, with `percent` of the engine's current
// reading done.
void ReportProgress(const Monitor& m, int percent) {
  Progress& p = *m.progress;
  p.current[size_t(m.engine)].store(percent, std::memory_order_relaxed);
  int sum = p.done.load(std::memory_order_relaxed);
  for (const auto& c : p.current) sum += c.load(std::memory_order_relaxed);
  p.control->Report(std::min(1.0f, float(sum) / (100.0f * float(p.jobs))));
}

// A line as one tile read it, with the tile's ink near it, in grid pixels.
struct ReadLine {
  TextLine line;  // in grid pixels until the end
  bool inverted = false;
};

// One call of a reader, on a thread of its own. The engine's page layout
// of a part looks at no stop request (a photo's tile took a third of a
// second on a busy machine), so a search asked to stop does not wait for
// it: it gives the reading up. The reading owns what it reads (its part of
// the tile) and what it finds; given up, it ends on its own and what it
// found goes with it. Only one reading runs per engine, so at most one
// part per engine is still read after a stop.
struct Reading {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::atomic<bool> givenUp{false};
  std::atomic<int> percent{0};
  std::vector<ReadLine> lines;
};

bool CancelRequested(void* r, int) { return static_cast<const Reading*>(r)->givenUp.load(std::memory_order_relaxed); }

bool ProgressMade(tesseract::ETEXT_DESC* monitor, int, int, int, int) {
  static_cast<Reading*>(monitor->cancel_this)->percent.store(monitor->progress, std::memory_order_relaxed);
  return true;
}

// The tile's ink: strokes that stand out from their neighbourhood, light or
// dark. Lines are widened over it to their first and last glyphs.
cv::Mat InkOf(const cv::Mat& gray) {
  cv::Mat mean, diff;
  cv::blur(gray, mean, cv::Size(31, 31));
  cv::absdiff(gray, mean, diff);
  cv::Mat ink;
  cv::threshold(diff, ink, 24, 255, cv::THRESH_BINARY);
  return ink;
}

// Widens `line` (tile pixels) sideways over the ink of its middle rows: the
// engine leaves out a line's first characters where it cannot read them
// (set tight, the start of an address), and those are what stays bare.
void WidenOverInk(const cv::Mat& ink, float& x, float& y, float& w, float& h) {
  const int top = std::clamp(int(y + h * 0.3f), 0, ink.rows), bottom = std::clamp(int(y + h * 0.7f), 0, ink.rows);
  if (bottom <= top) return;
  const int maxGap = std::max(3, int(h * 0.6f));
  const int reach = int(h * 3);
  const auto inkAt = [&](int col) {
    if (col < 0 || col >= ink.cols) return false;
    for (int r = top; r < bottom; ++r) {
      if (ink.at<uint8_t>(r, col)) return true;
    }
    return false;
  };
  int left = int(x), right = int(x + w);
  for (int c = left - 1, gap = 0; c >= 0 && c >= int(x) - reach && gap <= maxGap; --c) {
    if (inkAt(c)) {
      left = c;
      gap = 0;
    } else {
      ++gap;
    }
  }
  for (int c = right, gap = 0; c < ink.cols && c < int(x + w) + reach && gap <= maxGap; ++c) {
    if (inkAt(c)) {
      right = c + 1;
      gap = 0;
    } else {
      ++gap;
    }
  }
  w = float(right - left);
  x = float(left);
  // Up and down over strokes the engine's box left out (the tops of
  // brackets and accents, descenders), as far as the ink goes on, by at
  // most a fifth of the line: where lines are set tight that reaches into
  // the next line's ink, and further the frames of two lines would join
  // (a third joined a terminal's lines into blocks and lost words).
  const int l = std::clamp(left, 0, ink.cols), r = std::clamp(right, 0, ink.cols);
  const auto rowInk = [&](int row) {
    return row >= 0 && row < ink.rows && r > l && cv::countNonZero(ink.row(row).colRange(l, r)) > 0;
  };
  const int vreach = std::max(1, int(h / 5));
  int upper = int(y), lower = int(y + h);
  for (int k = 0; k < vreach && rowInk(upper - 1); ++k) --upper;
  for (int k = 0; k < vreach && rowInk(lower); ++k) ++lower;
  y = float(upper);
  h = float(lower - upper);
}

// How close to its neighbourhood's mean the engine's threshold lies
// (Sauvola's k): on flat screens the labelled screens read 0.980 of their
// words at 0.1 against 0.876 at the default 0.34, and pictures of print
// over photos lost a tenth of their words at 0.1 and doubled their false
// frames. Inverted (light print on a dark screen) the threshold sits
// between: at the default, muted grey on a dark card (#6b7280 on #2a2a2a)
// was lost; at 0.1 a button's inside along its edge turned to ink and
// light print on the buttons went (page JPEGs at scale 1: 0.937 of their
// words at the default, 0.978 at 0.1, 0.987 at 0.2, 0.991 at 0.25, when
// a button's corner began to read as a word of its own).
constexpr const char* kFlatKFactor = "0.1";
constexpr const char* kTextureKFactor = "0.34";
constexpr const char* kInvertedKFactor = "0.25";
// On a tile that looks flat, words from this confidence on are print.
constexpr float kSureOnScreen = 0.9f;

// Whether much of a tile is exactly flat, as a screen's background is
// (JPEG keeps a flat block flat) and neither a photo's noise nor the
// smooth gradients of an enlarged photo are.
// A 3 x 3 neighbourhood is not enough: a small photo enlarged holds
// gradients gentle enough for neighbours to be equal, and read as a screen
// its texture gave twenty times the false frames.
bool Flat(const cv::Mat& gray) {
  cv::Mat range;
  cv::morphologyEx(gray, range, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
  return cv::countNonZero(range == 0) >= int(0.3 * double(gray.total()));
}

// Whether `word` is a rule read as text: dashes, bars and long strokes of
// any script ("ーー" along a dark bar's edge or a table's grid).
bool RuleLike(const std::string& word) {
  static const char32_t kStrokes[] = {U'-', U'_', U'=', U'|', U'~', U'\u2010', U'\u2013', U'\u2014', U'\u2015',
                                      U'\u2500', U'\u2501', U'\u2502', U'\u30FC', U'\u4E00', U'\u4E28', U'\uFF3F',
                                      U'\uFF5C', U'\uFF0D'};
  if (word.empty()) return false;
  for (size_t i = 0; i < word.size();) {
    const auto b = static_cast<unsigned char>(word[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < n && i + size_t(k) < word.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(word[i + size_t(k)]) & 0x3F);
    if (std::find(std::begin(kStrokes), std::end(kStrokes), c) == std::end(kStrokes)) return false;
    i += size_t(n);
  }
  return true;
}

// Whether `word` holds a letter or a digit of any script: print, not a
// lone mark or a rule.
bool HasLetters(const std::string& word) {
  if (RuleLike(word)) return false;
  return std::any_of(word.begin(), word.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) != 0;
  });
}

// Read again, a row's words count from this confidence on.
constexpr float kSureAgain = 0.6f;
constexpr int kTallestGlyph = 60;  // grid pixels
constexpr int kRuleLength = 40;    // a straight stroke this long is no glyph
// Print this much darker than the background beside it is ink, for the
// rows read again: #4b5263 line numbers on #282c34 after JPEG stand out
// by less than the widening's 24.
constexpr int kFaintInk = 16;
// The grey levels a JPEG spreads a flat background over.
constexpr int kJpegNoise = 2;

int Codepoints(const std::string& text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Whether most of the ink in `box` belongs to strokes reaching well beyond
// it (more than its own size on either side), as an edge's do and a
// glyph's do not.
bool PartOfEdge(const cv::Mat& ink, cv::Rect box) {
  const int m = std::max(box.width, box.height) + 2;
  const cv::Rect tile(0, 0, ink.cols, ink.rows);
  box &= tile;
  const cv::Rect around = cv::Rect(box.x - m, box.y - m, box.width + 2 * m, box.height + 2 * m) & tile;
  if (box.empty()) return false;
  cv::Mat labels, stats, centroids;
  cv::connectedComponentsWithStats(ink(around), labels, stats, centroids, 8, CV_32S);
  const cv::Rect inside = box - around.tl();
  int all = 0, beyond = 0;
  for (int r = inside.y; r < inside.y + inside.height; ++r) {
    for (int c = inside.x; c < inside.x + inside.width; ++c) {
      const int l = labels.at<int>(r, c);
      if (l == 0) continue;
      ++all;
      beyond += stats.at<int>(l, cv::CC_STAT_WIDTH) > 2 * box.width + 4 || stats.at<int>(l, cv::CC_STAT_HEIGHT) > 2 * box.height + 4;
    }
  }
  return all > 0 && 2 * beyond > all;
}

// A row of glyphs to read again: the part of the tile around them, with
// everything else painted over with its background and the contrast
// stretched from the darkest glyph to the background.
struct Leftover {
  cv::Mat image;
  cv::Point at;  // its place in the tile
  int glyphs = 0;  // the pieces of ink in it
};

// `gray` holds dark print on light; `inverted`, that it is the tile
// inverted for the light print on a light page's small dark parts (a
// toggle, a badge, a button) that no inverted reading covers.
std::vector<Leftover> LeftoverRows(const cv::Mat& gray, const std::vector<cv::Rect>& read, bool inverted) {
  // Print darker than the background next to it (light print is the
  // inverted reading's), without the halo a neighbourhood's mean gives
  // dense print, which would join a cell's digits into one blob.
  cv::Mat ink, nearRule;
  {
    cv::Mat background;
    cv::dilate(gray, background, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    cv::threshold(background - gray, ink, kFaintInk, 255, cv::THRESH_BINARY);
    // Without the rules (a table's grid, a selected cell's outline) that
    // glyphs touch.
    cv::Mat across, down;
    cv::morphologyEx(ink, across, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kRuleLength, 1)));
    cv::morphologyEx(ink, down, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, kRuleLength)));
    const cv::Mat rules = across | down;
    ink &= ~rules;
    cv::dilate(rules, nearRule, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
  }
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  const cv::Rect tile(0, 0, gray.cols, gray.rows);
  struct Piece {
    cv::Rect box;
    int label;
  };
  // Where something was read, with a little room.
  cv::Mat seen = cv::Mat::zeros(gray.size(), CV_8U);
  for (const cv::Rect& r : read) seen(cv::Rect(r.x - 2, r.y - 2, r.width + 4, r.height + 4) & tile).setTo(255);
  std::vector<Piece> pieces;
  for (int i = 1; i < n; ++i) {
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    // Glyph-sized: from small print's letters to a heading's, or a word
    // whose letters touch (white print on a button).
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    if (box.height < 6 || box.height > kTallestGlyph || box.width > 12 * box.height || area < 10) continue;
    // A solid block is no glyph: a code's module, a bullet, an icon.
    if (2 * box.width >= box.height && area * 10 >= box.area() * 9) continue;
    if (cv::countNonZero(seen(box)) > 0) continue;
    // What is left of a rounded box's corners once its sides are gone.
    if (cv::countNonZero(nearRule(box) & (labels(box) == i)) > 0) continue;
    // Print darker than the background of its neighbourhood, the median
    // there: not the background beside light print (the ring round a
    // glyph in the tile inverted).
    const cv::Rect around = cv::Rect(box.x - box.height, box.y - box.height, box.width + 2 * box.height, 3 * box.height) & tile;
    const cv::Mat near = gray(around);
    std::vector<uint8_t> values(near.begin<uint8_t>(), near.end<uint8_t>());
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    if (cv::mean(gray(box), labels(box) == i)[0] >= double(values[values.size() / 2]) - kFaintInk) continue;
    // On a screen's one-coloured background: a smooth photo's flat parts
    // hold blobs too.
    if (!ScreenAround(gray, box, kJpegNoise)) continue;
    if (inverted) {
      const int m = 3 * box.height;
      const cv::Rect page = cv::Rect(box.x - m, box.y - m, box.width + 2 * m, box.height + 2 * m) & tile;
      if (cv::mean(gray(page))[0] > 255 - kDarkBackground) continue;
    }
    pieces.push_back({box, i});
  }
  // Rows: pieces whose middles lie within one another's height.
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.box.y < b.box.y; });
  std::vector<std::vector<Piece>> rows;
  for (const Piece& p : pieces) {
    const int middle = p.box.y + p.box.height / 2;
    bool joined = false;
    // Rows are met from the top; one that began a tallest glyph's height
    // above takes no more.
    for (auto row = rows.rbegin(); row != rows.rend() && row->front().box.y + kTallestGlyph >= p.box.y; ++row) {
      const cv::Rect& f = row->front().box;
      if (middle >= f.y && middle < f.y + std::max(f.height, p.box.height)) {
        row->push_back(p);
        joined = true;
        break;
      }
    }
    if (!joined) rows.push_back({p});
  }
  std::vector<Leftover> out;
  for (auto& all : rows) {
    // A thin upright stroke is a glyph ("l", "1", "|") beside other
    // glyphs, and a rule (a table's grid) where it stands alone.
    const auto thin = [](const cv::Rect& b) { return b.height >= 8 && 2 * b.height >= 7 * b.width; };
    std::vector<Piece> row;
    for (const Piece& p : all) {
      bool beside = !thin(p.box);
      for (const Piece& q : all) {
        if (!beside && !thin(q.box) && std::abs((q.box.x + q.box.width / 2) - (p.box.x + p.box.width / 2)) <= p.box.height) beside = true;
      }
      if (beside) row.push_back(p);
    }
    if (row.empty()) continue;
    cv::Rect box = row.front().box;
    int tallest = 0;
    for (const Piece& p : row) {
      box |= p.box;
      tallest = std::max(tallest, p.box.height);
    }
    const int margin = std::max(6, tallest);
    const cv::Rect area = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin) & tile;
    // Each piece's box with room around it: faint print stands out of its
    // neighbourhood only in parts, and the glyph is all of it.
    cv::Mat keep = cv::Mat::zeros(area.size(), CV_8U);
    for (const Piece& p : row) {
      const int room = std::max(2, tallest / 4);
      keep((cv::Rect(p.box.x - room, p.box.y - room, p.box.width + 2 * room, p.box.height + 2 * room) & area) - area.tl())
          .setTo(255);
    }
    const cv::Mat part = gray(area);
    std::vector<uint8_t> values(part.begin<uint8_t>(), part.end<uint8_t>());
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    const double background = values[values.size() / 2];
    double darkest = 255;
    cv::minMaxLoc(part, &darkest, nullptr, nullptr, nullptr, keep);
    if (background - darkest < 16) continue;
    Leftover l;
    l.at = area.tl();
    l.glyphs = int(row.size());
    l.image = cv::Mat(area.size(), CV_8U, cv::Scalar(255));
    cv::Mat stretched;
    part.convertTo(stretched, CV_8U, 255.0 / (background - darkest), -darkest * 255.0 / (background - darkest));
    stretched.copyTo(l.image, keep);
    out.push_back(std::move(l));
  }
  return out;
}

// Reads `part` of the prepared `tile` (tile pixels; the tile's top left
// lies at `origin` in grid pixels) and adds the lines of the words whose
// middle (grid pixels) `keep` takes.
void ReadNow(tesseract::TessBaseAPI* api, const cv::Mat& tile, bool flat, bool inverted, const cv::Rect& part,
             cv::Point2f origin, const std::function<bool(cv::Point)>& keep, Reading& reading,
             std::vector<ReadLine>& found) {
  // Screens are flat between their glyphs: there the threshold may sit
  // close to the background, which keeps grey print (#bbb on white is
  // lost at the engine's default). Photos' texture would then read as
  // print: they keep the default.
  api->SetVariable("thresholding_kfactor", !flat ? kTextureKFactor : inverted ? kInvertedKFactor : kFlatKFactor);
  // One threshold for the whole tile loses grey print wherever a dark
  // block lies elsewhere on a screen (a code, a black square): there each
  // neighbourhood gets its own (Sauvola). On photos that turns texture
  // into strokes everywhere (the drawn photos' false frames went from 30
  // to 226 in 80 MP): there one threshold for the tile is kept.
  api->SetVariable("thresholding_method", flat ? "2" : "0");
  const cv::Mat gray = tile(part);
  const float originX = origin.x + float(part.x), originY = origin.y + float(part.y);
  api->SetImage(gray.data, gray.cols, gray.rows, 1, int(gray.step));
  // The picture carries no trustworthy resolution; a screen's keeps the
  // engine's size guesses for small print sane.
  api->SetSourceResolution(96);
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &CancelRequested;
  monitor.cancel_this = &reading;
  monitor.progress_callback2 = &ProgressMade;
  const int failed = api->Recognize(&monitor);
  if (failed != 0 || reading.givenUp.load()) {
    api->Clear();
    return;
  }
  const cv::Mat ink = InkOf(gray);
  // Every word read in the tile, in tile pixels, whoever's share it is.
  std::vector<cv::Rect> read;
  // Adds what the engine read on a picture lying at `at` in the tile: the
  // tile itself, or a row read `again`.
  const auto collect = [&](cv::Point at, bool again) {
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    ReadLine line;
    line.inverted = inverted;
    const auto toGrid = [&](int left, int upper, int right, int lower, float& x, float& y, float& w, float& h) {
      x = originX + float(left + at.x);
      y = originY + float(upper + at.y);
      w = float(right - left);
      h = float(lower - upper);
    };
    const auto flush = [&] {
      std::vector<Word> kept;
      for (Word& w : line.line.words) {
        const cv::Point middle(int(w.x + w.width / 2), int(w.y + w.height / 2));
        if (keep(middle)) kept.push_back(std::move(w));
      }
      if (!kept.empty()) {
        float left = 1e30f, upper = 1e30f, right = -1e30f, lower = -1e30f;
        for (const Word& w : kept) {
          if (!InLineOfPrint(kept, w)) continue;
          left = std::min(left, w.x);
          upper = std::min(upper, w.y);
          right = std::max(right, w.x + w.width);
          lower = std::max(lower, w.y + w.height);
        }
        float x = left - originX, y = upper - originY, wd = right - left, ht = lower - upper;
        WidenOverInk(ink, x, y, wd, ht);
        line.line.words = std::move(kept);
        line.line.x = x + originX;
        line.line.y = y + originY;
        line.line.width = wd;
        line.line.height = ht;
        found.push_back(std::move(line));
      }
      line = ReadLine{};
      line.inverted = inverted;
    };
    if (!it) return;
    bool skipped = false;  // the word at hand is left out
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) flush();
      if (it->IsAtBeginningOf(tesseract::RIL_WORD)) skipped = false;
      if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !it->Empty(tesseract::RIL_WORD)) {
        Word word;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        word.text = text ? text.get() : "";
        bool blank = true;
        for (char c : word.text) blank = blank && (c == ' ' || c == '\n');
        int left = 0, upper = 0, right = 0, lower = 0;
        if (!blank && it->BoundingBox(tesseract::RIL_WORD, &left, &upper, &right, &lower)) {
          word.confidence = it->Confidence(tesseract::RIL_WORD) / 100.0f;
          // Read again, a row holds what the first reading took for no
          // print: only what is read surely, with a letter or digit, is.
          if (again && (word.confidence < kSureAgain || !HasLetters(word.text))) {
            skipped = true;
            continue;
          }
          // Screens hold no texture; a tile that looks flat may be a
          // photo enlarged, whose words have no screen's background.
          const cv::Rect box(left, upper, right - left, lower - upper);
          // A row read again is judged on the tile: its own picture is
          // painted flat around the glyphs.
          if (!flat || (word.confidence < kSureOnScreen && !ScreenAround(gray, box + at))) {
            word.strokes = PhotoWordIsPrint(gray, box + at, word.text, word.confidence);
          }
          // A glyph or two read surely enough to pass, but whose strokes
          // run on beyond the box: a button's rounded corner, a panel's
          // edge.
          if (flat && word.strokes && word.confidence < kSureOnScreen && Codepoints(word.text) <= 2 &&
              PartOfEdge(ink, box + at)) {
            word.strokes = false;
          }
          // What blocks reading a row again is print, not a lone mark
          // (a toggle read as "@").
          if (HasLetters(word.text)) read.push_back(box + at);
          toGrid(left, upper, right, lower, word.x, word.y, word.width, word.height);
          line.line.words.push_back(std::move(word));
        }
      }
      if (skipped || line.line.words.empty() || it->Empty(tesseract::RIL_SYMBOL)) continue;
      const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      int left = 0, upper = 0, right = 0, lower = 0;
      if (!text || !it->BoundingBox(tesseract::RIL_SYMBOL, &left, &upper, &right, &lower)) continue;
      Glyph glyph;
      glyph.text = text.get();
      toGrid(left, upper, right, lower, glyph.x, glyph.y, glyph.width, glyph.height);
      line.line.words.back().glyphs.push_back(std::move(glyph));
    } while (it->Next(tesseract::RIL_SYMBOL));
    flush();
  };
  collect(cv::Point(0, 0), false);
  if (flat) {
    // The sparse layout drops glyphs that stand alone (a table's column
    // letters, an editor's line numbers), print too faint for its
    // threshold and light print on a small dark part of a light page (a
    // toggle's "On"): each row of glyphs nothing was read on is read again
    // on its own, as one line, with its contrast stretched.
    // Their progress is no part of the tile's.
    tesseract::ETEXT_DESC again;
    again.cancel = &CancelRequested;
    again.cancel_this = &reading;
    std::vector<Leftover> rows = LeftoverRows(gray, read, false);
    if (!inverted) {
      const cv::Mat light = 255 - gray;
      for (Leftover& l : LeftoverRows(light, read, true)) rows.push_back(std::move(l));
    }
    // Each row is read as a block of text; a glyph or two the block
    // layout finds nothing in (a lone digit) as one line. The engine's line
    // mode leaves something behind that changes how it reads the tiles
    // after (a key on a chat bubble went unread): it is the last resort.
    for (const Leftover& row : rows) {
      for (const tesseract::PageSegMode mode : {tesseract::PSM_SINGLE_BLOCK, tesseract::PSM_SINGLE_LINE}) {
        if (reading.givenUp.load() || (mode == tesseract::PSM_SINGLE_LINE && row.glyphs > 2)) break;
        api->SetPageSegMode(mode);
        api->SetImage(row.image.data, row.image.cols, row.image.rows, 1, int(row.image.step));
        api->SetSourceResolution(96);
        const size_t before = found.size();
        if (api->Recognize(&again) == 0) collect(row.at, true);
        if (found.size() > before) break;
      }
    }
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  }
  // The engine keeps no copy of the picture; it must not keep a pointer
  // to this one either.
  api->Clear();
}

// Reads as ReadNow does, on a thread of its own (see Reading), and adds
// what it found to `found`; nothing when the search was asked to stop,
// which it tells within a few milliseconds.
void ReadPart(Engine& engine, tesseract::TessBaseAPI* api, const cv::Mat& tile, bool flat, bool inverted,
              const cv::Rect& part, cv::Point2f origin, std::function<bool(cv::Point)> keep, const Monitor& m,
              std::vector<ReadLine>& found) {
  const Control& control = *m.progress->control;
  if (control.Cancelled()) return;
  auto reading = std::make_shared<Reading>();
  Readings& readings = TheReadings();
  {
    std::lock_guard<std::mutex> hold(readings.lock);
    ++readings.alive;
  }
  // The thread holds the tile (cv::Mat shares its pixels), the part and
  // the choice of words by value: none of them is the search's.
  std::thread([&engine, &readings, api, tile, flat, inverted, part, origin, keep = std::move(keep), reading] {
    {
      OneThreadPerRecogniser();
#ifdef VELMORA_SEARCH_HOLD
      if (holdTextReading) holdTextReading();
#endif
      std::lock_guard<std::mutex> use(engine.use);
      std::vector<ReadLine> lines;
      if (!reading->givenUp.load()) ReadNow(api, tile, flat, inverted, part, origin, keep, *reading, lines);
      std::lock_guard<std::mutex> hold(reading->lock);
      reading->lines = std::move(lines);
      reading->done = true;
    }
    reading->changed.notify_all();
    {
      std::lock_guard<std::mutex> hold(readings.lock);
      --readings.alive;
    }
    readings.ended.notify_all();
  }).detach();
  constexpr auto kPoll = std::chrono::milliseconds(5);
  std::unique_lock<std::mutex> hold(reading->lock);
  while (!reading->done) {
    reading->changed.wait_for(hold, kPoll);
    if (control.Cancelled()) {
      reading->givenUp.store(true);
      return;
    }
    ReportProgress(m, reading->percent.load(std::memory_order_relaxed));
  }
  for (ReadLine& l : reading->lines) found.push_back(std::move(l));
}

// Reads one tile and adds the lines whose words lie in its share.
void ReadTile(Engine& engine, const cv::Mat& source, float scale, const Job& job, const Monitor& m,
              std::vector<ReadLine>& found) {
  // The tile alone, in grey, at the grid's size: the picture is never
  // converted whole.
  const cv::Rect from(int(std::floor(job.grid.x / scale)), int(std::floor(job.grid.y / scale)),
                      int(std::ceil(job.grid.width / scale)), int(std::ceil(job.grid.height / scale)));
  const cv::Rect inPicture = from & cv::Rect(0, 0, source.cols, source.rows);
  if (inPicture.empty()) return;
  cv::Mat gray;
  cv::cvtColor(source(inPicture), gray, cv::COLOR_BGRA2GRAY);
  if (scale != 1.0f) cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_CUBIC);
  const float originX = float(inPicture.x) * scale, originY = float(inPicture.y) * scale;
  if (job.inverted) cv::bitwise_not(gray, gray);
  const cv::Rect keep = job.keep;
  ReadPart(engine, engine.api.get(), gray, Flat(gray), job.inverted, cv::Rect(0, 0, gray.cols, gray.rows),
           cv::Point2f(originX, originY), [keep](cv::Point p) { return keep.contains(p); }, m, found);
}

// Where the picture's background is dark, for the inverted reading: the
// median of each neighbourhood of a small copy (print covers less than
// half of any neighbourhood, so the median is its background), in picture
// pixels. Light print lies on such background; reading only there, and
// not the whole picture inverted, saves most of that reading's time on
// screens, which are mostly light.
std::vector<cv::Rect> DarkRegions(const cv::Mat& source) {
  const int f = std::max(4, int(std::ceil(std::max(source.cols, source.rows) / 1000.0)));
  cv::Mat small, gray, median;
  cv::resize(source, small, cv::Size(std::max(1, source.cols / f), std::max(1, source.rows / f)), 0, 0,
             cv::INTER_AREA);
  cv::cvtColor(small, gray, cv::COLOR_BGRA2GRAY);
  cv::medianBlur(gray, median, 9);
  const cv::Mat dark = median < kDarkBackground;
  // The dark parts as rectangles: runs of dark cells along each row of
  // cells, a run joined with the one below when they span the same
  // columns. The boxes of connected dark parts would not do: a sidebar, a
  // title bar and a dark panel touch, and their box is the whole screen.
  constexpr int kCell = 8;
  const int cellsX = (dark.cols + kCell - 1) / kCell, cellsY = (dark.rows + kCell - 1) / kCell;
  const cv::Rect picture(0, 0, source.cols, source.rows);
  std::vector<cv::Rect> rects;  // in cells
  std::vector<size_t> open;     // rects ending on the previous row of cells
  for (int cy = 0; cy < cellsY; ++cy) {
    const auto isDark = [&](int x) {
      const cv::Rect cell = cv::Rect(x * kCell, cy * kCell, kCell, kCell) & cv::Rect(0, 0, dark.cols, dark.rows);
      return cv::countNonZero(dark(cell)) * 2 >= cell.area();
    };
    std::vector<size_t> now;
    for (int cx = 0; cx < cellsX;) {
      if (!isDark(cx)) {
        ++cx;
        continue;
      }
      int end = cx + 1;
      while (end < cellsX && isDark(end)) ++end;
      bool joined = false;
      for (size_t i : open) {
        if (rects[i].x == cx && rects[i].x + rects[i].width == end) {
          ++rects[i].height;
          now.push_back(i);
          joined = true;
          break;
        }
      }
      if (!joined) {
        rects.emplace_back(cx, cy, end - cx, 1);
        now.push_back(rects.size() - 1);
      }
      cx = end;
    }
    open = std::move(now);
  }
  // In picture pixels, with a margin: print at a dark part's edge is read
  // whole.
  const int margin = kCell * f;
  for (cv::Rect& r : rects) {
    r = cv::Rect(r.x * kCell * f - margin, r.y * kCell * f - margin, r.width * kCell * f + 2 * margin,
                 r.height * kCell * f + 2 * margin) &
        picture;
  }
  // Where most of the picture is dark, it is read inverted whole.
  cv::Mat covered = cv::Mat::zeros(cellsY, cellsX, CV_8U);
  for (const cv::Rect& r : rects) {
    const cv::Rect cells(r.x / (kCell * f), r.y / (kCell * f), (r.width + kCell * f - 1) / (kCell * f),
                         (r.height + kCell * f - 1) / (kCell * f));
    covered(cells & cv::Rect(0, 0, cellsX, cellsY)).setTo(1);
  }
  if (cv::countNonZero(covered) >= int(0.6 * double(covered.total()))) return {picture};
  return rects;
}

// The enlargement that brings the picture's print to a size the engine
// reads: the median height of its glyph-like strokes. Screens at device
// scale 2 hold print twice as large, and enlarging them too only costs.
float EnlargementFor(const cv::Mat& source) {
  if (std::max(source.cols, source.rows) > kTextEnlargeUpTo) return 1.0f;
  cv::Mat gray;
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  cv::Mat ink;
  {
    cv::Mat mean, diff;
    cv::blur(gray, mean, cv::Size(31, 31));
    cv::absdiff(gray, mean, diff);
    cv::threshold(diff, ink, 24, 255, cv::THRESH_BINARY);
  }
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  std::vector<int> heights;
  for (int i = 1; i < n; ++i) {
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    if (h >= 4 && h <= 100 && w <= 2 * h + 2 && stats.at<int>(i, cv::CC_STAT_AREA) >= 6) heights.push_back(h);
  }
  if (heights.size() < 20) return kTextEnlarge;
  std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
  return heights[heights.size() / 2] >= kLargePrint ? 1.0f : kTextEnlarge;
}

// Splits `size` grid pixels into pieces of at most `most` with `overlap`
// on either side: {start, keepFrom, keepTo, end}.
std::vector<std::array<int, 4>> Split(int size, int most, int overlap) {
  const int pieces = std::max(1, (size + most - 1) / most);
  const int share = (size + pieces - 1) / pieces;
  std::vector<std::array<int, 4>> out;
  for (int i = 0; i < pieces; ++i) {
    const int keepFrom = i * share, keepTo = std::min(size, keepFrom + share);
    out.push_back({std::max(0, keepFrom - overlap / 2), i == 0 ? 0 : keepFrom, i + 1 == pieces ? size : keepTo,
                   std::min(size, keepTo + overlap / 2)});
  }
  return out;
}

float Area(float w, float h) { return std::max(0.0f, w) * std::max(0.0f, h); }

float Overlap(const Word& a, const Word& b) {
  const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0.0f;
}

// One reading of each word: where the plain and the inverted reading both
// read a word, the surer one stays; a line keeps the words it still has.
std::vector<TextLine> Merge(std::vector<ReadLine> lines) {
  struct Ref {
    size_t line, word;
    float confidence;
  };
  std::vector<Ref> refs;
  for (size_t l = 0; l < lines.size(); ++l) {
    for (size_t w = 0; w < lines[l].line.words.size(); ++w) refs.push_back({l, w, lines[l].line.words[w].confidence});
  }
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.confidence > b.confidence; });
  std::vector<std::vector<bool>> dropped(lines.size());
  for (size_t l = 0; l < lines.size(); ++l) dropped[l].assign(lines[l].line.words.size(), false);
  std::vector<const Word*> kept;
  for (const Ref& r : refs) {
    const Word& w = lines[r.line].line.words[r.word];
    const float area = Area(w.width, w.height);
    bool twice = false;
    for (const Word* k : kept) {
      const float smaller = std::min(area, Area(k->width, k->height));
      if (smaller > 0 && Overlap(w, *k) >= 0.5f * smaller) twice = true;
    }
    if (twice) {
      dropped[r.line][r.word] = true;
    } else {
      kept.push_back(&w);
    }
  }
  std::vector<TextLine> out;
  for (size_t l = 0; l < lines.size(); ++l) {
    TextLine line;
    line.x = lines[l].line.x;
    line.y = lines[l].line.y;
    line.width = lines[l].line.width;
    line.height = lines[l].line.height;
    for (size_t w = 0; w < lines[l].line.words.size(); ++w) {
      if (!dropped[l][w]) line.words.push_back(std::move(lines[l].line.words[w]));
    }
    if (!line.words.empty()) out.push_back(std::move(line));
  }
  return out;
}

void ToPicture(TextLine& line, float scale) {
  const auto map = [scale](float& x, float& y, float& w, float& h) {
    x /= scale;
    y /= scale;
    w /= scale;
    h /= scale;
  };
  map(line.x, line.y, line.width, line.height);
  for (Word& w : line.words) {
    map(w.x, w.y, w.width, w.height);
    for (Glyph& g : w.glyphs) map(g.x, g.y, g.width, g.height);
  }
}

}  // namespace

std::vector<TextLine> ReadText(const PictureView& picture, const Control& control) {
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return {};
  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  // A photo of camera size holds its print larger than a screen.
  const float scale = EnlargementFor(source);
  const int gridW = int(std::lround(picture.width * scale)), gridH = int(std::lround(picture.height * scale));

  std::vector<Job> jobs;
  const auto addJobs = [&](const cv::Rect& area, bool inverted) {
    // The area in grid pixels, split into tiles.
    const cv::Rect grid(int(std::floor(area.x * scale)), int(std::floor(area.y * scale)),
                        std::min(gridW, int(std::ceil((area.x + area.width) * scale))) - int(std::floor(area.x * scale)),
                        std::min(gridH, int(std::ceil((area.y + area.height) * scale))) - int(std::floor(area.y * scale)));
    for (const auto& rows : Split(grid.height, kTileRows, kTileOverlap)) {
      for (const auto& cols : Split(grid.width, kTileCols, kTileOverlapX)) {
        Job j;
        j.grid = cv::Rect(grid.x + cols[0], grid.y + rows[0], cols[3] - cols[0], rows[3] - rows[0]);
        j.keep = cv::Rect(grid.x + cols[1], grid.y + rows[1], cols[2] - cols[1], rows[2] - rows[1]);
        j.inverted = inverted;
        jobs.push_back(j);
      }
    }
  };
  addJobs(cv::Rect(0, 0, picture.width, picture.height), false);
  for (const cv::Rect& dark : DarkRegions(source)) addJobs(dark, true);
  if (control.Cancelled()) return {};

  Progress progress;
  progress.control = &control;
  progress.jobs = int(jobs.size());
  std::atomic<size_t> next{0};
  std::array<std::vector<ReadLine>, kEngines> lines;
  const auto work = [&](int n) {
    OneThreadPerRecogniser();
    Engine& engine = TheEngine(n);
    std::lock_guard<std::mutex> hold(engine.lock);
    if (!Ready(engine)) return;
    const Monitor m{&progress, n};
    for (size_t j = next++; j < jobs.size() && !control.Cancelled(); j = next++) {
      ReadTile(engine, source, scale, jobs[j], m, lines[size_t(n)]);
      progress.current[size_t(n)].store(0, std::memory_order_relaxed);
      progress.done.fetch_add(100, std::memory_order_relaxed);
    }
  };
  const unsigned cores = unsigned(imaging::UsableProcessors());
  std::thread other;
  if (cores >= 2 && jobs.size() > 1) other = std::thread(work, 1);
  work(0);
  if (other.joinable()) other.join();
  if (control.Cancelled()) return {};

  std::vector<ReadLine> all;
  for (auto& l : lines) {
    for (ReadLine& r : l) all.push_back(std::move(r));
  }
  std::vector<TextLine> found = Merge(std::move(all));
  for (TextLine& l : found) ToPicture(l, scale);
  control.Report(1.0f);
  return found;
}

namespace {

// The least height of a word anybody reads, in picture pixels: print
// from 8 px has letters of 4 px and more.
constexpr float kReadableHeight = 4.0f;

// Whether `line` holds nothing but lone marks (">", "|", ".") and rules:
// what the recogniser reads into a button's corner, a JPEG's ringing or
// the edge of a bar, and no text anybody hides.
bool OnlyMarks(const TextLine& line) {
  for (const Word& w : line.words) {
    const bool mark = w.text.size() == 1 && !std::isalnum(static_cast<unsigned char>(w.text[0]));
    if (!mark && !RuleLike(w.text)) return false;
  }
  return true;
}

}  // namespace

std::vector<Box> FindText(const PictureView& picture, const Control& control) {
  std::vector<Box> found;
  for (const TextLine& line : ReadText(picture, control)) {
    if (OnlyMarks(line)) continue;
    // A line's words go out together: a word read with little certainty
    // beside one read surely is part of the same line of text.
    float surest = 0;
    bool any = false;
    for (const Word& w : line.words) {
      if (w.strokes) surest = std::max(surest, w.confidence);
      any = any || w.strokes;
    }
    if (!any) continue;
    std::vector<Box> words;
    for (const Word& w : line.words) {
      // Under kReadableHeight no print is read by anybody: these are a
      // button's edge or a rule read as dashes.
      if (!w.strokes || w.height < kReadableHeight) continue;
      Box box;
      box.kind = Kind::Text;
      box.x = w.x;
      box.y = w.y;
      box.width = w.width;
      box.height = w.height;
      box.confidence = w.confidence;
      if (surest >= kTextMinConfidence && w.confidence >= kTextLineConfidence) {
        box.confidence = std::max(w.confidence, kTextMinConfidence);
      }
      // What people hide is seldom in a dictionary: the recogniser is
      // unsure of exactly the addresses, numbers and keys.
      if (LooksPrivate(w.text)) box.confidence = std::max(box.confidence, kTextMinConfidence);
      words.push_back(box);
    }
    // The words worth a frame reach over the line's ink, from its first
    // glyph to its last and from its tops to its descenders, each up to
    // the next one worth a frame: the frame over the line then covers what
    // the recogniser left out at its ends and the unsure words between.
    // Each word stays one box, as callers count words.
    std::vector<size_t> framed;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].confidence >= kTextMinConfidence) framed.push_back(i);
    }
    for (size_t k = 0; k < framed.size(); ++k) {
      Box& b = words[framed[k]];
      const float right = k + 1 == framed.size() ? std::max(b.x + b.width, line.x + line.width)
                                                 : std::max(b.x + b.width, words[framed[k + 1]].x);
      const float bottom = std::max(b.y + b.height, line.y + line.height);
      if (k == 0) b.x = std::min(b.x, line.x);
      b.y = std::min(b.y, line.y);
      b.width = right - b.x;
      b.height = bottom - b.y;
    }
    found.insert(found.end(), words.begin(), words.end());
  }
  return found;
}

}  // namespace detect
